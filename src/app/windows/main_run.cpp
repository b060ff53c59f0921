// Running statements: the dispatch of the run key, cancelling, the worker's
// hand-off, the status log, commit and rollback.
#include "app/dm.h"
#include "app/windows/editor_tab.h"
#include "app/windows/main_window.h"
#include "app/windows/session_tab.h"
#include "app/worker.h"
#include "core/statement_text.h"
#include "platform/db/command.h"
#include "platform/db/connection.h"
#include "platform/ui/result_grid.h"
#include "platform/ui/sql_editor.h"
#include "platform/ui/status_model.h"

#include <QDateTime>
#include <QLocale>
#include <QPushButton>
#include <QTabWidget>

namespace pelmar {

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
    if (!tab->sSQL->connection())
        tab->sSQL->setConnection(con);
    if (tab->sSQL->executing())
        return;
    if (tab->qSQL->executing() || tab->qSQL->fetching())
        return;
    TWorker* worker = session ? dm_.GetTabWorker(session) : nullptr;
    // The components of a queued item are not touched until it has run.
    if (worker && worker->hasWorkFor(tab))
        return;

    if (tab->queryTag == 1 && worker) {
        // After a cancel the connection is opened anew, in queue order.
        runOnConnection(session, QStringLiteral("reconnecting"), [](db::Connection& c) {
            c.disconnect();
            c.connect();
        });
        tab->queryTag = 0;
    }
    if (!tab->qSQL->connection())
        tab->qSQL->setConnection(con);
    tab->qSQL->unprepare();

    tab->buCancelExec->setEnabled(true);
    tab->cxDataGrid->clear();
    TParams params = EditorParams.GetEditorParams(tab->seSQL);

    const QString statement = GetCurrentStatement(tab->seSQL->textCrLf(), tab->seSQL->caretOffsetCrLf());
    if (statement.trimmed().isEmpty())
        return;
    const bool rows = returnsResultSet(statement);
    tab->qSQL->setSql(statement);
    tab->sSQL->setSql(statement);

    if (!rows && session && !session->autoCommit && worker) {
        runOnConnection(session, QStringLiteral("starting a transaction"), [](db::Connection& c) {
            if (!c.autoCommit() && !c.inTransaction())
                c.startTransaction();
        });
    }

    db::Command* command = rows ? static_cast<db::Command*>(tab->qSQL.get()) : tab->sSQL.get();
    if (!CollectStatementParameters(tab, command, rows, params))
        return;

    if (!worker)
        return;
    worker->AddWork(tab, rows ? tab->qSQL.get() : nullptr, rows ? nullptr : tab->sSQL.get(), tab->cxDataGrid);
}

void Tmain::buCancelExecClick(TEditorTab* tab)
{
    if (!tab || !tab->cxDataGrid)
        return;
    tab->buCancelExec->setEnabled(false);
    tab->queryTag = 1;
    tab->qSQL->breakExecution();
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

    QString message;
    QString sqlText;
    QString connectionName;
    if (task.SQL) {
        sqlText = task.SQL->sql();
        connectionName = connectionNameOf(tab);
        message = statementMessage(sqlText, task.SQL->rowsAffected());
    } else {
        message = QStringLiteral("Query successfully executed");
    }
    if (task.Query) {
        // A failed query is logged under its connection too, so its status
        // line finds it in the history.
        sqlText = task.Query->sql();
        connectionName = connectionNameOf(tab);
        if (task.Query->isOpen() && error.isEmpty())
            task.GridView->setResult(task.Query->result());
    }
    const qint64 historyId = LogStatement(connectionName, sqlText);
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
        tab->pcResults->setTabText(page, tab->Hint.isEmpty() ? QStringLiteral("Status")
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

void Tmain::runOnConnection(TSessionTab* session, const QString& description,
                            std::function<void(db::Connection&)> work, std::function<void(const QString&)> done)
{
    if (!session || !session->worker)
        return;
    TWorker* worker = session->worker.get();
    if (worker->busy()) {
        // Say why nothing happens yet: the job waits behind the running item.
        if (TEditorTab* tab = activeEditorTab())
            AddStatusRow(tab, QStringLiteral("Waiting for the running statement to finish before ") + description,
                         0, QString());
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
