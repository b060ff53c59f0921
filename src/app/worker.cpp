#include "app/worker.h"

#include "app/windows/editor_tab.h"
#include "core/error.h"
#include "core/statement_text.h"
#include "platform/db/command.h"
#include "platform/db/connection.h"
#include "platform/ui/main_thread.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace pelmar
{
namespace
{

// While the window waits for a worker, it still paints and runs its timers
// (keys and clicks wait: nothing may start in the middle of a close).
void keepWindowPainting()
{
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    QThread::msleep(5);
}

} // namespace

TWorker::TWorker(db::Connection* session, WorkerHost& host, QObject* parent)
    : QThread(parent), session_(session), host_(host)
{
    setObjectName(QStringLiteral("TWorker"));
    start();
}

TWorker::~TWorker()
{
    stopAndJoin();
}

void TWorker::AddWork(TWorkerTask task)
{
    Item item;
    item.task = std::move(task);
    {
        std::lock_guard lock(mutex_);
        if (terminated_)
            return;
        queue_.push_back(std::move(item));
    }
    cv_.notify_one();
}

void TWorker::AddJob(ConnectionJob job)
{
    Item item;
    item.isJob = true;
    item.job = std::move(job);
    {
        std::lock_guard lock(mutex_);
        if (terminated_)
            return;
        queue_.push_back(std::move(item));
    }
    cv_.notify_one();
}

TWorkerTask TWorker::GetWorkerTask(EditorTab* editorTab)
{
    std::lock_guard lock(mutex_);
    for (const Item& i : queue_)
        if (!i.isJob && i.task.EditorTab == editorTab)
            return i.task;
    return {};
}

bool TWorker::hasWorkFor(EditorTab* editorTab) const
{
    std::lock_guard lock(mutex_);
    if (runningTab_ == editorTab)
        return true;
    for (const Item& i : queue_)
        if (!i.isJob && i.task.EditorTab == editorTab)
            return true;
    return false;
}

bool TWorker::isRunning(EditorTab* editorTab) const
{
    std::lock_guard lock(mutex_);
    return runningTab_ == editorTab;
}

void TWorker::waitForEditorTab(EditorTab* editorTab)
{
    QElapsedTimer waited;
    waited.start();
    bool aborted = false;
    while (isRunning(editorTab)) {
        serveMainThreadSteps();
        keepWindowPainting();
        // A server that never answers the break: the session is closed
        // from outside rather than the window waiting for ever.
        if (!aborted && waited.elapsed() > abortAfterMs_) {
            session_->abort();
            aborted = true;
        }
    }
    serveMainThreadSteps();
}

bool TWorker::busy() const
{
    std::lock_guard lock(mutex_);
    return busy_;
}

QString TWorker::runningDescription() const
{
    std::lock_guard lock(mutex_);
    return running_;
}

int TWorker::queued() const
{
    std::lock_guard lock(mutex_);
    return int(queue_.size());
}

void TWorker::Terminate()
{
    {
        std::lock_guard lock(mutex_);
        terminated_ = true;
    }
    cv_.notify_all();
}

void TWorker::forgetEditorTab(EditorTab* editorTab)
{
    std::lock_guard lock(mutex_);
    std::erase_if(queue_, [&](const Item& i) { return !i.isJob && i.task.EditorTab == editorTab; });
}

void TWorker::stopAndJoin()
{
    {
        std::lock_guard lock(mutex_);
        terminated_ = true;
        queue_.clear();
    }
    cv_.notify_all();
    // Break what runs until the thread ends: a break that arrives just before
    // the execution starts is repeated. Serve the worker's main-thread steps
    // meanwhile, or it could never finish its hand-off.
    QElapsedTimer waited;
    waited.start();
    bool aborted = false;
    while (!wait(20)) {
        {
            std::lock_guard lock(mutex_);
            if (runningCommand_)
                runningCommand_->breakExecution();
        }
        // A driver that cannot break (a server that does not answer): the
        // session is closed from outside, so the wait has an end.
        if (!aborted && waited.elapsed() > abortAfterMs_) {
            session_->abort();
            aborted = true;
        }
        serveMainThreadSteps();
        keepWindowPainting();
    }
    serveMainThreadSteps();
}

bool TWorker::takeNext(Item& item)
{
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            cv_.wait(lock, [&] { return terminated_ || !queue_.empty(); });
            if (terminated_)
                return false;
        }
        // Reconnect before the next item when the connection was lost.
        if (!session_->connected()) {
            noteTransactionState(); // a transaction open on the lost session is gone
            try {
                session_->connect();
            } catch (...) {
                failQueued(errorMessage(std::current_exception()));
                continue; // idle until the next run tries again
            }
        }
        std::lock_guard lock(mutex_);
        if (terminated_)
            return false;
        if (queue_.empty())
            continue;
        item = std::move(queue_.front());
        queue_.pop_front();
        busy_ = true;
        running_ = item.isJob ? item.job.description : QStringLiteral("a statement");
        runningTab_ = item.isJob ? nullptr : item.task.EditorTab.data();
        return true;
    }
}

void TWorker::failQueued(const QString& error)
{
    std::deque<Item> failed;
    {
        std::lock_guard lock(mutex_);
        failed.swap(queue_);
    }
    for (Item& item : failed) {
        try {
            runOnMainThread([&] {
                if (item.isJob) {
                    if (item.job.done)
                        item.job.done(error);
                } else if (item.task.EditorTab) {
                    host_.WorkerTaskStarting(item.task);
                    item.task.EditorTab->Hint.clear();
                    host_.ExecuteSQLCallback(item.task, error);
                }
            });
        } catch (...) {
            const QString message = errorMessage(std::current_exception());
            runOnMainThread([&] { host_.ShowError(message); });
        }
    }
}

void TWorker::runStatement(Item& item)
{
    TWorkerTask& task = item.task;
    bool alive = false;
    runOnMainThread([&] {
        alive = !task.EditorTab.isNull();
        if (alive) {
            task.EditorTab->Hint.clear();
            host_.WorkerTaskStarting(task);
        }
    });
    if (!alive)
        return;

    QString error;
    qint64 elapsed = 0;
    const bool hadTransaction = session_->connected() && session_->inTransaction();
    try {
        // After a cancel the session is opened anew, but never over an open
        // transaction: that would silently roll the user's changes back.
        if (task.reconnectFirst && !hadTransaction) {
            session_->disconnect();
            session_->connect();
        }
        if (task.startTransaction && !session_->autoCommit() && !session_->inTransaction())
            session_->startTransaction();
    } catch (...) {
        error = errorMessage(std::current_exception());
    }
    for (db::Command* command : {static_cast<db::Command*>(task.Query), static_cast<db::Command*>(task.SQL)}) {
        if (!command || !error.isEmpty())
            continue;
        {
            std::lock_guard lock(mutex_);
            runningCommand_ = command;
        }
        QElapsedTimer timer;
        timer.start();
        try {
            command->execute();
            elapsed = timer.elapsed();
        } catch (...) {
            error = errorMessage(std::current_exception());
        }
        {
            std::lock_guard lock(mutex_);
            runningCommand_ = nullptr;
        }
    }
    // A failed statement can take the open transaction with it (an
    // interrupted write on SQLite, a deadlock on MySQL): say so.
    if (!error.isEmpty() && hadTransaction && session_->connected() && !session_->inTransaction())
        task.notices << QStringLiteral("The server rolled back the open transaction: its changes are gone.");
    noteTransactionState();
    if (transactionLost_) {
        task.notices.prepend(QStringLiteral("The connection to the server was lost while a transaction was open: "
                                            "the server rolled it back, and its changes are gone."));
        transactionLost_ = false;
    }

    runOnMainThread([&] {
        // The item is over before its hand-off: a run key pressed right after
        // the hand-off must not find this tab still busy.
        finishItem();
        if (task.EditorTab)
            task.EditorTab->Hint = error.isEmpty() ? durationText(elapsed) : QString();
        host_.ExecuteSQLCallback(task, error);
    });
}

void TWorker::runJob(Item& item)
{
    QString error;
    try {
        item.job.work(*session_);
    } catch (...) {
        error = errorMessage(std::current_exception());
    }
    noteTransactionState();
    runOnMainThread([&] {
        finishItem();
        if (item.job.done)
            item.job.done(error);
    });
}

void TWorker::noteTransactionState() noexcept
{
    if (!session_->connected()) {
        if (transactionOpen_.exchange(false))
            transactionLost_ = true;
        return;
    }
    try {
        transactionOpen_ = session_->inTransaction();
    } catch (...) {
        transactionOpen_ = false;
    }
}

bool TWorker::dropQueued(EditorTab* editorTab)
{
    std::lock_guard lock(mutex_);
    const auto n = std::erase_if(queue_, [&](const Item& i) { return !i.isJob && i.task.EditorTab == editorTab; });
    return n > 0;
}

void TWorker::finishItem()
{
    std::lock_guard lock(mutex_);
    busy_ = false;
    running_.clear();
    runningTab_ = nullptr;
}

void TWorker::run()
{
    Item item;
    while (takeNext(item)) {
        try {
            if (item.isJob)
                runJob(item);
            else
                runStatement(item);
        } catch (...) {
            // An error outside the execution itself (in a hand-off).
            const QString message = errorMessage(std::current_exception());
            try {
                runOnMainThread([&] { host_.ShowError(message); });
            } catch (...) {
            }
        }
        finishItem();
        item = Item();
    }
}

} // namespace pelmar
