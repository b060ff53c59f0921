/*
 * Runs a callable on the Qt main thread and waits for it. runOnMainThread queues a pointer to a
 * Step on its own stack, posts serveMainThreadSteps to the application object and blocks until the
 * step is done. Any exception is carried back and rethrown in the caller. One posted call drains
 * every queued step, so later posts may find the queue empty.
 */
#include "platform/ui/main_thread.h"

#include <QCoreApplication>
#include <QThread>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>

namespace pelmar
{
namespace
{

// Lives on the waiting caller's stack and is valid only until `done` is set.
struct Step {
    const std::function<void()>* block = nullptr;
    std::exception_ptr error;
    bool done = false;
};

std::mutex g_mutex;
std::condition_variable g_doneCv;
std::deque<Step*> g_steps;

} // namespace

bool isMainThread()
{
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void runOnMainThread(const std::function<void()>& block)
{
    // With no application, or when already on the main thread, the block runs in place.
    if (isMainThread() || !QCoreApplication::instance()) {
        block();
        return;
    }
    Step step;
    step.block = &block;
    {
        std::lock_guard lock(g_mutex);
        g_steps.push_back(&step);
    }
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { serveMainThreadSteps(); }, Qt::QueuedConnection);
    std::unique_lock lock(g_mutex);
    g_doneCv.wait(lock, [&] { return step.done; });
    if (step.error)
        std::rethrow_exception(step.error);
}

int serveMainThreadSteps()
{
    int ran = 0;
    for (;;) {
        Step* step = nullptr;
        {
            std::lock_guard lock(g_mutex);
            if (g_steps.empty())
                return ran;
            step = g_steps.front();
            g_steps.pop_front();
        }
        // The block runs outside the mutex, so other threads can queue steps meanwhile.
        try {
            (*step->block)();
        } catch (...) {
            step->error = std::current_exception();
        }
        ++ran;
        {
            std::lock_guard lock(g_mutex);
            // `done` is set under the lock so the waiter sees it. After this the waiter may return
            // and destroy the Step, so it is not touched again.
            step->done = true;
        }
        g_doneCv.notify_all();
    }
}

} // namespace pelmar
