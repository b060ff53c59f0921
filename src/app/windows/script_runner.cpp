/*
 * Runs an editor's text, or its selection, as a script of separate statements when Ctrl+Shift+F9
 * is pressed. run splits the text by the connection's dialect, builds a shared State and queues
 * one connection job. The job's work executes the statements in order on the worker thread and
 * posts each outcome to the main thread. There statementDone batches the lines and flushLines
 * writes them to the history and the status log. When the job ends, finished flushes the rest,
 * gives the last row result to the grid, reports cancel and errors, and picks the results page.
 */
#include "app/windows/script_runner.h"

#include "app/windows/editor_tools.h"
#include "app/windows/history_controller.h"
#include "app/windows/run_controller.h"
#include "app/windows/window_tabs.h"

#include "app/dm.h"
#include "app/windows/editor_tab.h"
#include "app/windows/main_window.h"
#include "app/windows/session_tab.h"
#include "core/error.h"
#include "core/ini_file.h"
#include "core/preference_keys.h"
#include "core/script_split.h"
#include "core/statement_text.h"
#include "platform/db/command.h"
#include "platform/db/connection.h"
#include "platform/ui/guard.h"
#include "platform/ui/result_grid.h"
#include "platform/ui/sql_editor.h"

#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <atomic>
#include <mutex>
#include <utility>

namespace pelmar
{

// Shared by the window and the worker for the length of one script.
struct ScriptRunner::State {
    // A guarded pointer, so main-thread code sees a closed tab as null.
    QPointer<EditorTab> tab;
    QPointer<ResultGrid> grid;
    QString connection; // the connection's name, for the history
    QList<ScriptStatement> statements;
    bool continueOnError = false;
    // Atomic because the main thread sets it and the worker reads it.
    std::atomic<bool> cancelled{false};
    std::mutex mutex;             // guards `running`
    // Points at a Query on the worker's stack, so it is valid only while that statement's Clear is
    // alive; cancel reads it under the mutex and never reaches a destroyed query.
    db::Query* running = nullptr; // the statement on the server now
    db::ResultPtr rows;           // the last result with rows (worker, then main after the end)
    int ran = 0;                  // statements started (worker)
    std::atomic<int> failed{0};   // statements that ended in an error

    // The flag is set before the lock, so a statement that registers after this call still sees it
    // at the check after registration.
    void cancel()
    {
        cancelled = true;
        std::lock_guard lock(mutex);
        if (running)
            running->breakExecution();
    }
};

namespace
{

// Copies the dialect's quoting and comment rules into the splitter's options.
ScriptSyntax syntaxOf(const db::SqlDialect& d)
{
    ScriptSyntax s;
    s.dollarQuotes = d.dollarQuotes;
    s.backtickQuotes = d.backtickQuotes;
    s.bracketQuotes = d.bracketQuotes;
    s.hashComments = d.hashComments;
    s.backslashEscapes = d.backslashEscapes;
    s.delimiterLines = d.hashComments; // MySQL and MariaDB
    return s;
}

} // namespace

ScriptRunner::ScriptRunner(Tmain& window) : WindowPart(window)
{
    setObjectName(QStringLiteral("scriptRunner"));
}

bool ScriptRunner::keyDown(SqlEditor* editor, QKeyEvent* event)
{
    // Only Ctrl and Shift are compared, so the key also matches with Alt held.
    const Qt::KeyboardModifiers mods = event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier);
    if (event->key() != Qt::Key_F9 || mods != (Qt::ControlModifier | Qt::ShiftModifier))
        return false;
    EditorTab* tab = WindowTabs::editorOf(editor->parentWidget());
    if (tab)
        run(tab);
    // The key counts as handled only when the editor belongs to an editor tab.
    return tab != nullptr;
}

bool ScriptRunner::isRunning(EditorTab* tab) const
{
    return running_.contains(QPointer<EditorTab>(tab));
}

void ScriptRunner::run(EditorTab* tab)
{
    if (!tab || !tab->seSQL || !tab->cxDataGrid)
        return;
    SessionTab* session = WindowTabs::sessionOf(tab);
    TWorker* worker = session ? dm_.GetTabWorker(session) : nullptr;
    // Without a worker or an open connection nothing happens and nothing is said.
    if (!worker || !session->con)
        return;
    // The same busy test as the run key, plus a script already running on this tab.
    if (isRunning(tab) || tab->qSQL->executing() || tab->qSQL->fetching() || worker->hasWorkFor(tab)) {
        window_.runs().addNoteLine(tab,
                                   QStringLiteral("This editor is still busy with its previous statement; press Cancel "
                                                  "to stop it, or run again when it is done."));
        return;
    }
    // Edits left in the grid are written before the script runs.
    if (tab->editing && !window_.editorTools().postGridEdits(tab, [this, tab] { run(tab); }))
        return;

    // A selection wins over the whole text.
    const QString text = tab->seSQL->hasSelectedText() ? tab->seSQL->selectedText() : tab->seSQL->textCrLf();
    auto state = std::make_shared<State>();
    state->tab = tab;
    state->grid = tab->cxDataGrid;
    state->connection = tabs_.nameOf(session);
    state->statements = splitScript(text, syntaxOf(session->con->dialect()));
    // Returning before the tab is listed in running_ leaves nothing to undo.
    if (state->statements.isEmpty())
        return;
    state->continueOnError = prefs::readScriptContinueOnError(*dm_.GetConfigIniFile());
    // Read on the main thread; the worker uses this copy.
    const bool manualCommit = !session->autoCommit;

    running_ << QPointer<EditorTab>(tab);
    tab->cxDataGrid->clear();
    tab->cxDataGrid->beginUpdate();
    tab->cxDataGrid->setLockText(QStringLiteral("Running script..."));
    tab->buCancelExec->setEnabled(true);
    // Cancel ends the running statement and the rest (the tab's own handler
    // also runs and breaks its idle query, which does nothing).
    auto cancelled = connect(tab->buCancelExec, &QPushButton::clicked, this, [state] { state->cancel(); });
    // Closing the tab cancels the statements not yet run.
    connect(tab, &QObject::destroyed, this, [state] { state->cancel(); });

    // Posted lambdas check this, since the runner may be gone when they run.
    QPointer<ScriptRunner> self(this);
    ConnectionJob job;
    job.description = QStringLiteral("a script");
    job.work = [state, self, manualCommit](db::Connection& c) {
        for (const ScriptStatement& s : state->statements) {
            if (state->cancelled)
                break;
            // Counts started statements, a failed one included, so finished can compute the
            // skipped ones as size minus ran.
            ++state->ran;
            QString error, message;
            QElapsedTimer timer;
            timer.start();
            qint64 ms = 0;
            try {
                // With manual commit, a transaction is opened before any statement that finds none
                // open, so the script's changes wait for a commit.
                if (manualCommit && !c.autoCommit() && !c.inTransaction())
                    c.startTransaction();
                db::Query q(&c);
                q.setSql(s.text);
                {
                    std::lock_guard lock(state->mutex);
                    state->running = &q;
                }
                // Clear is declared after q, so it is destroyed first and unregisters the query on
                // every exit, throws included.
                struct Clear {
                    State& s;
                    ~Clear()
                    {
                        std::lock_guard lock(s.mutex);
                        s.running = nullptr;
                    }
                } clear{*state};
                // Catches a cancel that came before running was set, when cancel found nothing to
                // break.
                if (state->cancelled)
                    throw Error(QStringLiteral("Cancelled"));
                q.execute();
                // Set only on success, so a failed statement reports 0 ms.
                ms = timer.elapsed();
                if (q.isOpen()) {
                    // Each row result replaces the last; only the final one reaches the grid.
                    state->rows = q.result();
                    message = QStringLiteral("Query successfully executed");
                } else {
                    message = statementMessage(s.text, q.rowsAffected());
                }
            } catch (...) {
                error = errorMessage(std::current_exception());
            }
            // The line goes to the window without waiting for it.
            QMetaObject::invokeMethod(
                self,
                [self, tab = state->tab, connection = state->connection, sql = s.text, message, error, ms] {
                    if (self && tab)
                        self->statementDone(tab, connection, sql, message, error, ms);
                },
                Qt::QueuedConnection);
            // The comma expression counts every failure and stops the loop unless continueOnError
            // is set.
            if (!error.isEmpty() && (++state->failed, !state->continueOnError))
                break;
        }
    };
    job.done = [self, state, cancelled](const QString& error) {
        // Ends the cancel-button hook; the later clicks of the tab's own handler no longer reach
        // this State.
        disconnect(cancelled);
        if (self)
            self->finished(state, error);
    };
    // Queued through runOnConnection, so the script waits behind a running item; passing the tab
    // puts the waiting note in this editor.
    window_.runs().runOnConnection(session, job.description, std::move(job.work), std::move(job.done), tab);
}

void ScriptRunner::statementDone(EditorTab* tab, const QString& connection, const QString& sql, const QString& message,
                                 const QString& error, qint64 ms)
{
    // Only the first line of a batch schedules a flush on the next event-loop turn; later lines
    // just append.
    if (lines_.isEmpty())
        QTimer::singleShot(0, this, &ScriptRunner::flushLines);
    lines_.append({tab, connection, sql, message, error, ms});
}

void ScriptRunner::flushLines()
{
    // Emptying lines_ makes a line that arrives during the flush start a new batch.
    const QList<Line> lines = std::exchange(lines_, {});
    // Groups consecutive lines of one connection; lines for A, A, B, A make three history writes
    // of 2, 1 and 1 statements.
    for (qsizetype from = 0; from < lines.size();) {
        // The lines of one connection in a row: one history write.
        qsizetype to = from;
        QStringList statements;
        while (to < lines.size() && lines[to].connection == lines[from].connection)
            statements << lines[to++].sql;
        const std::vector<qint64> ids = window_.historyLog().store().logStatements(lines[from].connection, statements);
        for (qsizetype i = from; i < to; ++i) {
            const Line& l = lines[i];
            // A closed tab's lines are still in the history but are not shown.
            if (!l.tab)
                continue;
            // Hint is set before AddStatusRow, which takes the duration and caption from it.
            l.tab->Hint = l.error.isEmpty() ? durationText(l.ms) : QString();
            window_.runs().AddStatusRow(l.tab, l.message, ids[size_t(i - from)], l.error);
        }
        from = to;
    }
}

void ScriptRunner::finished(const std::shared_ptr<State>& state, const QString& error)
{
    flushLines(); // the lines posted before the end are shown first
    running_.removeAll(QPointer<EditorTab>(state->tab));
    // Also drops the entries of tabs already destroyed.
    running_.removeAll(QPointer<EditorTab>());
    EditorTab* tab = state->tab;
    if (state->grid) {
        if (state->rows)
            state->grid->setResult(state->rows);
        state->grid->endUpdate();
    }
    if (!tab)
        return;
    tab->buCancelExec->setEnabled(false);
    // The lines of the statements were posted before this: they are shown.
    if (!error.isEmpty())
        window_.runs().AddStatusRow(tab, QString(), 0, error);
    // Ten statements cancelled during the fourth give ran 4 and skipped 6.
    const int skipped = int(state->statements.size()) - state->ran;
    if (state->cancelled && skipped > 0)
        window_.runs().AddStatusRow(tab, QString(), 0,
                                    QStringLiteral("Script cancelled: %1 statement(s) not run").arg(skipped));
    // A script that went on after an error still says it had one.
    const bool failed = state->failed > 0 || !error.isEmpty();
    // Overrides the caption AddStatusRow set from the last line, which may have been a success.
    if (failed) {
        const int page = tab->pcResults->indexOf(tab->statusPage);
        tab->pcResults->setTabIcon(page, dm_.imListSmall().icon(1));
        tab->pcResults->setTabText(page, QStringLiteral("Status (Error)"));
    }
    // The data page is shown only for a script with rows and no error.
    tab->pcResults->setCurrentWidget(state->rows && !failed ? tab->dataPage : tab->statusPage);
}

} // namespace pelmar
