// Running statements: the dispatch of the run key, cancelling, the worker's
// hand-off, the status log, commit and rollback.
#include "app/dm.h"
#include "app/windows/editor_tab.h"
#include "app/windows/main_window.h"
#include "app/windows/production_guard.h"
#include "app/windows/session_tab.h"
#include "app/worker.h"
#include "core/statement_text.h"
#include "platform/db/command.h"
#include "platform/db/connection.h"
#include "platform/db/cut_values.h"
#include "platform/ui/result_grid.h"
#include "platform/ui/sql_editor.h"
#include "platform/ui/status_model.h"

#include <QDateTime>
#include <QLocale>
#include <QPushButton>
#include <QTabWidget>

namespace pelmar
{

QString Tmain::nowText()
{
    return formatStatusTimestamp(QDateTime::currentDateTime());
}

TSessionTab* Tmain::sessionOf(QWidget* w) const
{
    for (; w; w = w->parentWidget())
        if (TSessionTab* s = sessionTab(w))
            return s;
    return nullptr;
}

void Tmain::ExecuteSQL(TEditorTab* tab)
{
    if (!tab->cxDataGrid) {
        prompts().message(QStringLiteral("noDataGrid"), QStringLiteral("ERROR! Data Grid not found!!!"));
        return;
    }
    if (!tab->seSQL) {
        prompts().message(QStringLiteral("noEditor"), QStringLiteral("ERROR! SQL Editor not found!!!"));
        return;
    }
    tab->seSQL->stripTrailingBlanks();

    TSessionTab* session = activeSessionTab();
    db::Connection* con = session ? session->con.get() : nullptr;
    TWorker* worker = session ? dm_.GetTabWorker(session) : nullptr;
    // The components of a queued or running item are not touched until it
    // has run; the key is not lost without a word either.
    if (tab->qSQL->executing() || tab->qSQL->fetching() || (worker && worker->hasWorkFor(tab))) {
        addNoteLine(tab, QStringLiteral("This editor is still busy with its previous statement; press Cancel "
                                        "to stop it, or run again when it is done."));
        return;
    }
    // Edits left in the grid are written before the next statement runs.
    if (tab->editing && !postGridEdits(tab, [this, tab] { ExecuteSQL(tab); }))
        return;
    if (!tab->qSQL->connection())
        tab->qSQL->setConnection(con);
    tab->qSQL->unprepare();

    tab->cxDataGrid->clear();
    TParams params = EditorParams.GetEditorParams(tab->seSQL);

    const QString statement = GetCurrentStatement(tab->seSQL->textCrLf(), tab->seSQL->caretOffsetCrLf());
    if (statement.trimmed().isEmpty())
        return;
    // The kind test only guesses; every statement runs as a query, and the
    // hand-off shows rows whenever the server returned columns.
    const bool rows = returnsResultSet(statement);
    tab->qSQL->setSql(statement);

    if (!CollectStatementParameters(tab, tab->qSQL.get(), rows, params))
        return;
    if (!confirmStatement(prompts(), session, statement))
        return;
    if (!worker)
        return;
    TWorkerTask task;
    task.EditorTab = tab;
    task.Query = tab->qSQL.get();
    task.GridView = tab->cxDataGrid;
    task.reconnectFirst = tab->queryTag == 1;
    task.startTransaction = !rows && session && !session->autoCommit;
    tab->queryTag = 0;
    tab->buCancelExec->setEnabled(true);
    worker->AddWork(task);
}

void Tmain::buCancelExecClick(TEditorTab* tab)
{
    if (!tab || !tab->cxDataGrid)
        return;
    tab->buCancelExec->setEnabled(false);
    TSessionTab* session = sessionOf(tab);
    TWorker* worker = session ? session->worker.get() : nullptr;
    if (worker && worker->dropQueued(tab)) {
        // It had not started: nothing reached the server.
        AddStatusRow(tab, QString(), 0, QStringLiteral("Cancelled before it ran"));
        return;
    }
    tab->queryTag = 1;
    // Only a flag is set here and a request sent from another thread: the
    // window never waits for the server.
    tab->qSQL->breakExecution();
    // A server that does not answer the request: say so, and let the user
    // try again or close the tab.
    QPointer<TEditorTab> guard(tab);
    QTimer::singleShot(cancelAnswerMs_, this, [this, guard, worker = QPointer<TWorker>(worker)] {
        if (!guard || !worker || !worker->isRunning(guard))
            return;
        AddStatusRow(guard, QString(), 0,
                     QStringLiteral("Cancel: the server did not answer the cancel request; the statement may still "
                                    "be running. Press Cancel to try again, or close the tab."));
        guard->buCancelExec->setEnabled(true);
    });
}

void Tmain::WorkerTaskStarting(const TWorkerTask& task)
{
    if (!task.GridView)
        return;
    task.GridView->beginUpdate();
    // While the rows arrive, the locked grid shows how many are in.
    if (task.Query && task.EditorTab) {
        QPointer<ResultGrid> grid = task.GridView;
        db::Query* query = task.Query;
        auto* timer = new QTimer(task.GridView);
        timer->setObjectName(QStringLiteral("progressTimer"));
        timer->setInterval(100);
        connect(timer, &QTimer::timeout, grid, [grid, query] {
            if (grid)
                grid->setProgress(query->rowsFetched());
        });
        timer->start();
    }
}

void Tmain::ExecuteSQLCallback(const TWorkerTask& task, const QString& error)
{
    TEditorTab* tab = task.EditorTab;
    struct Always {
        const TWorkerTask& task;
        TEditorTab* tab;
        ~Always()
        {
            if (task.GridView) {
                if (auto* timer = task.GridView->findChild<QTimer*>(QStringLiteral("progressTimer")))
                    delete timer;
                task.GridView->endUpdate();
            }
            if (tab && tab->buCancelExec)
                tab->buCancelExec->setEnabled(false);
        }
    } always{task, tab};
    if (!tab)
        return;

    for (const QString& notice : task.notices)
        AddStatusRow(tab, QString(), 0, notice);

    // Rows are shown whenever the server returned columns, whatever the
    // statement's first word; a statement without them gets its message.
    db::Command* command = task.Query ? static_cast<db::Command*>(task.Query) : task.SQL;
    const bool rows = task.Query && task.Query->isOpen();
    const QString sqlText = command ? command->sql() : QString();
    QString message;
    if (rows) {
        message = QStringLiteral("Query successfully executed");
        if (error.isEmpty() && task.GridView)
            task.GridView->setResult(task.Query->result());
        if (error.isEmpty()) {
            // Long values the driver cut are said, not hidden.
            const QString cut = db::cutValuesWarning(*task.Query->result());
            if (!cut.isEmpty())
                message += QStringLiteral(". ") + cut;
        }
    } else if (command) {
        message = statementMessage(sqlText, command->rowsAffected());
    }
    // Every run is in the history under its connection, failed ones too.
    const qint64 historyId = LogStatement(connectionNameOf(tab), sqlText);
    AddStatusRow(tab, message, historyId, error);

    for (int i = 0; i < tab->pcResults->count(); ++i) {
        const QString caption = tab->pcResults->tabText(i);
        if ((caption == QLatin1String("Data") && error.isEmpty()) ||
            (caption.left(6) == QLatin1String("Status") && !error.isEmpty())) {
            tab->pcResults->setCurrentIndex(i);
            break;
        }
    }
}

void Tmain::addNoteLine(TEditorTab* tab, const QString& message)
{
    // A line about the tab's work, not the outcome of a run: the Status
    // page's caption and picture stay as the last run left them.
    if (!tab || !tab->cxStatusGrid)
        return;
    StatusLine line;
    line.message = message;
    line.timestamp = nowText();
    tab->cxStatusGrid->statusModel()->append(std::move(line));
    tab->cxStatusGrid->scrollToBottom();
}

void Tmain::AddStatusRow(TEditorTab* tab, const QString& message, qint64 historyId, const QString& error)
{
    if (!tab || !tab->cxStatusGrid)
        return;
    const bool failed = !error.isEmpty();
    StatusLine line;
    line.historyId = historyId;
    line.error = failed;
    line.message = failed ? error.trimmed() : message.trimmed();
    line.timestamp = nowText();
    line.duration = tab->Hint;
    tab->cxStatusGrid->statusModel()->append(std::move(line));
    tab->cxStatusGrid->scrollToBottom();
    const int page = tab->pcResults->indexOf(tab->statusPage);
    if (failed) {
        tab->pcResults->setTabIcon(page, dm_.imListSmall().icon(1));
        tab->pcResults->setTabText(page, QStringLiteral("Status (Error)"));
    } else {
        tab->pcResults->setTabIcon(page, dm_.imListSmall().icon(0));
        tab->pcResults->setTabText(page, tab->Hint.isEmpty()
                                             ? QStringLiteral("Status")
                                             : QStringLiteral("Status (") + tab->Hint + QLatin1Char(')'));
    }
}

QString Tmain::connectionNameOf(QWidget* w) const
{
    TSessionTab* session = sessionOf(w);
    return session ? pcSessions->caption(pcSessions->indexOf(session)) : QString();
}

void Tmain::buCommitClick()
{
    endTransaction(true);
}

void Tmain::buRollbackClick()
{
    endTransaction(false);
}

void Tmain::endTransaction(bool commit)
{
    PageControl* pc = GetEditorPageControl();
    TSessionTab* session = activeSessionTab();
    if (!pc || !session || !session->con)
        return;
    QPointer<TEditorTab> target = activeEditorTab();
    auto ended = std::make_shared<bool>(false);
    runOnConnection(
        session, commit ? QStringLiteral("a commit") : QStringLiteral("a rollback"),
        [commit, ended](db::Connection& c) {
            if (!c.inTransaction())
                return;
            if (commit)
                c.commit();
            else
                c.rollback();
            *ended = true;
        },
        [this, commit, ended, target](const QString& error) {
            QString message;
            if (!error.isEmpty())
                message.clear();
            else if (*ended)
                message = (commit ? QStringLiteral("Commit executed at ") : QStringLiteral("Rollback executed at ")) +
                          nowText();
            else
                message = commit ? QStringLiteral("Nothing to commit") : QStringLiteral("Nothing to rollback");
            if (target) {
                AddStatusRow(target, message, 0, error);
            } else {
                // No editor tab left to log it: tell the user directly.
                prompts().message(QStringLiteral("transactionEnded"), error.isEmpty() ? message : error,
                                  error.isEmpty() ? MessageKind::Information : MessageKind::Error);
            }
        });
}

void Tmain::runOnConnection(TSessionTab* session, const QString& description, std::function<void(db::Connection&)> work,
                            std::function<void(const QString&)> done, TEditorTab* about)
{
    if (!session || !session->worker)
        return;
    TWorker* worker = session->worker.get();
    if (worker->busy()) {
        // Say why nothing happens yet, in the editor the job is for (or the
        // tab's current one): the job waits behind the running item.
        if (!about && session->pcEditors)
            about = editorTab(session->pcEditors->currentWidget());
        if (about)
            addNoteLine(about, QStringLiteral("Waiting for the running statement to finish before ") + description);
    }
    TConnectionJob job;
    job.description = description;
    job.work = std::move(work);
    job.done = [this, done = std::move(done)](const QString& error) {
        if (done)
            done(error);
        else if (!error.isEmpty())
            ShowError(error);
        UpdateCommitButtons();
    };
    worker->AddJob(std::move(job));
}

} // namespace pelmar
