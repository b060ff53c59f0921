#pragma once
// TWorker, the background worker of a connection tab. It runs that tab's work
// in queue order on its own thread: the editors' statements, and every other
// use of the tab's connection (commit, rollback, the auto-commit switch,
// writing edited rows back), so a connection is never used by two threads at
// once. The queue is shared under a mutex and the thread sleeps on a
// condition variable until work arrives. Everything that touches the window
// runs as a main-thread step while the worker waits.

#include "platform/ui/result_grid.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace pelmar
{

namespace db
{
class Connection;
class Query;
class Statement;
class Command;
} // namespace db

class EditorTab;

// A statement run of an editor tab. Exactly one of Query and SQL is set.
struct TWorkerTask {
    QPointer<pelmar::EditorTab> EditorTab;
    db::Query* Query = nullptr;
    db::Statement* SQL = nullptr;
    QPointer<ResultGrid> GridView;
    // Steps taken on the worker before the statement, as part of its run (so
    // that their failure is the run's error line, never a message of its own).
    bool reconnectFirst = false;   // after a cancel: a fresh session, unless a transaction is open
    bool startTransaction = false; // manual commit: open one when none is
    // Error lines to show before the run's own line (a transaction that the
    // server or a lost connection rolled back).
    QStringList notices;
};

// Any other use of the connection: `work` runs on the worker thread with the
// connected connection; `done` runs on the main thread with the error text
// (empty on success). `waiting` is told on the main thread when the job has
// to wait behind a running item.
struct ConnectionJob {
    QString description;
    std::function<void(db::Connection&)> work;
    std::function<void(const QString& error)> done;
};

// What the worker calls on the main thread (the main window).
class WorkerHost
{
public:
    virtual ~WorkerHost() = default;
    // Locks the item's grid before it runs (main thread).
    virtual void WorkerTaskStarting(const TWorkerTask& task) = 0;
    // The hand-off after every statement item, also when it failed.
    virtual void ExecuteSQLCallback(const TWorkerTask& task, const QString& error) = 0;
    virtual void ShowError(const QString& message) = 0;
};

class TWorker : public QThread
{
    Q_OBJECT
public:
    TWorker(db::Connection* session, WorkerHost& host, QObject* parent = nullptr);
    ~TWorker() override; // stops and joins the thread

    db::Connection* Session() const { return session_; }

    // Main thread: queue a statement run / a connection job.
    void AddWork(TWorkerTask task);
    void AddJob(ConnectionJob job);
    // The first queued statement item of an editor tab, or an empty task.
    TWorkerTask GetWorkerTask(EditorTab* editorTab);

    // True while an item runs (read on any thread).
    bool busy() const;
    // Describes the running item for status messages ("a statement", ...).
    QString runningDescription() const;
    // Number of items waiting (not counting the running one).
    int queued() const;
    // Whether the connection held an open transaction after the last item
    // (read on any thread; the worker keeps it up to date).
    bool transactionOpen() const { return transactionOpen_.load(std::memory_order_acquire); }
    // Drops the queued (not yet running) statement item of an editor tab;
    // true when there was one.
    bool dropQueued(EditorTab* editorTab);
    // How long stopAndJoin() waits for a running item after its break before
    // it closes the connection from outside (a driver that cannot break).
    void setAbortAfter(int ms) { abortAfterMs_ = ms; }

    // Asks the worker to end after its current item; does not wait.
    void Terminate();
    // Breaks the running statement (if any), drops queued items, ends the
    // thread and waits for it while serving its main-thread steps.
    void stopAndJoin();
    // Drops queued statement items of one editor tab (the tab is closing).
    void forgetEditorTab(EditorTab* editorTab);
    // True while an item of this editor tab is queued or runs.
    bool hasWorkFor(EditorTab* editorTab) const;
    bool isRunning(EditorTab* editorTab) const;
    // Waits (serving main-thread steps) until no item of the tab runs.
    void waitForEditorTab(EditorTab* editorTab);

protected:
    void run() override;

private:
    struct Item {
        bool isJob = false;
        TWorkerTask task;
        ConnectionJob job;
    };
    bool takeNext(Item& item); // false when terminating
    void failQueued(const QString& error);
    void runStatement(Item& item);
    void runJob(Item& item);
    void finishItem(); // the running item is over
    void noteTransactionState() noexcept;

    db::Connection* session_;
    WorkerHost& host_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<Item> queue_;
    bool terminated_ = false;
    bool busy_ = false;
    QString running_;
    EditorTab* runningTab_ = nullptr;
    db::Command* runningCommand_ = nullptr;
    std::atomic<bool> transactionOpen_{false};
    bool transactionLost_ = false; // worker thread only
    int abortAfterMs_ = 3000;
};

} // namespace pelmar
