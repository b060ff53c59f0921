// Running statements: the dispatch of the run key, cancelling, the worker's
// hand-off, the status log, jobs on a connection and statement parameters.
#include "app/windows/run_controller.h"

#include "app/dm.h"
#include "app/windows/editor_tab.h"
#include "app/windows/editor_tools.h"
#include "app/windows/main_window.h"
#include "app/windows/param_form.h"
#include "app/windows/production_guard.h"
#include "app/windows/script_runner.h"
#include "app/windows/session_tab.h"
#include "app/windows/window_tabs.h"
#include "core/scope_exit.h"
#include "core/statement_params.h"
#include "core/statement_text.h"
#include "platform/db/command.h"
#include "platform/db/connection.h"
#include "platform/db/cut_values.h"
#include "platform/ui/guard.h"
#include "platform/ui/image_list.h"
#include "platform/ui/result_grid.h"
#include "platform/ui/sql_editor.h"
#include "platform/ui/status_model.h"

#include <QDateTime>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

namespace pelmar
{

QString RunController::nowText()
{
    return formatStatusTimestamp(QDateTime::currentDateTime());
}

void RunController::ExecuteSQL(EditorTab* tab)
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

    SessionTab* session = tabs_.activeSessionTab();
    db::Connection* con = session ? session->con.get() : nullptr;
    TWorker* worker = session ? dm_.GetTabWorker(session) : nullptr;
    // The components of a queued or running item are not touched until it
    // has run; the key is not lost without a word either.
    if (tab->qSQL->executing() || tab->qSQL->fetching() || (worker && worker->hasWorkFor(tab)) ||
        window_.scripts().isRunning(tab)) {
        addNoteLine(tab, QStringLiteral("This editor is still busy with its previous statement; press Cancel "
                                        "to stop it, or run again when it is done."));
        return;
    }
    // Edits left in the grid are written before the next statement runs.
    if (tab->editing && !window_.editorTools().postGridEdits(tab, [this, tab] { ExecuteSQL(tab); }))
        return;
    if (!tab->qSQL->connection())
        tab->qSQL->setConnection(con);
    tab->qSQL->unprepare();

    tab->cxDataGrid->clear();
    TParams params = window_.EditorParams().GetEditorParams(tab->seSQL);

    const QString statement = GetCurrentStatement(tab->seSQL->textCrLf(), tab->seSQL->caretOffsetCrLf());
    if (statement.trimmed().isEmpty())
        return;
    // The kind test only guesses; every statement runs as a query, and the
    // hand-off shows rows whenever the server returned columns.
    const bool rows = returnsResultSet(statement);
    tab->qSQL->setSql(statement);

    if (!window_.CollectStatementParameters(tab, tab->qSQL.get(), rows, params))
        return;
    if (!confirmStatement(prompts(), session, statement))
        return;
    if (!worker)
        return;
    TWorkerTask task;
    task.EditorTab = tab;
    task.Query = tab->qSQL.get();
    task.GridView = tab->cxDataGrid;
    task.reconnectFirst = tab->reconnectBeforeRun();
    task.startTransaction = !rows && session && !session->autoCommit;
    tab->setReconnectBeforeRun(false);
    tab->buCancelExec->setEnabled(true);
    worker->AddWork(task);
}

void RunController::buCancelExecClick(EditorTab* tab)
{
    if (!tab || !tab->cxDataGrid)
        return;
    tab->buCancelExec->setEnabled(false);
    SessionTab* session = tabs_.sessionOf(tab);
    TWorker* worker = session ? session->worker.get() : nullptr;
    if (worker && worker->dropQueued(tab)) {
        // It had not started: nothing reached the server.
        AddStatusRow(tab, QString(), 0, QStringLiteral("Cancelled before it ran"));
        return;
    }
    tab->setReconnectBeforeRun(true);
    // Only a flag is set here and a request sent from another thread: the
    // window never waits for the server.
    tab->qSQL->breakExecution();
    // A server that does not answer the request: say so, and let the user
    // try again or close the tab.
    QPointer<EditorTab> guard(tab);
    QTimer::singleShot(cancelAnswerMs_, this, [this, guard, worker = QPointer<TWorker>(worker)] {
        if (!guard || !worker || !worker->isRunning(guard))
            return;
        AddStatusRow(guard, QString(), 0,
                     QStringLiteral("Cancel: the server did not answer the cancel request; the statement may still "
                                    "be running. Press Cancel to try again, or close the tab."));
        guard->buCancelExec->setEnabled(true);
    });
}

void RunController::WorkerTaskStarting(const TWorkerTask& task)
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

void RunController::ExecuteSQLCallback(const TWorkerTask& task, const QString& error)
{
    EditorTab* tab = task.EditorTab;
    const auto always = onScopeExit([&task, tab] {
        if (task.GridView) {
            if (auto* timer = task.GridView->findChild<QTimer*>(QStringLiteral("progressTimer")))
                delete timer;
            task.GridView->endUpdate();
        }
        if (tab && tab->buCancelExec)
            tab->buCancelExec->setEnabled(false);
    });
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
    const qint64 historyId = window_.LogStatement(tabs_.connectionNameOf(tab), sqlText);
    AddStatusRow(tab, message, historyId, error);

    tab->pcResults->setCurrentWidget(error.isEmpty() ? tab->dataPage : tab->statusPage);
}

void RunController::addNoteLine(EditorTab* tab, const QString& message)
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

void RunController::AddStatusRow(EditorTab* tab, const QString& message, qint64 historyId, const QString& error)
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

void RunController::runOnConnection(SessionTab* session, const QString& description,
                                    std::function<void(db::Connection&)> work, std::function<void(const QString&)> done,
                                    EditorTab* about)
{
    if (!session || !session->worker)
        return;
    TWorker* worker = session->worker.get();
    if (worker->busy()) {
        // Say why nothing happens yet, in the editor the job is for (or the
        // tab's current one): the job waits behind the running item.
        if (!about && session->pcEditors)
            about = tabs_.editorTab(session->pcEditors->currentWidget());
        if (about)
            addNoteLine(about, QStringLiteral("Waiting for the running statement to finish before ") + description);
    }
    ConnectionJob job;
    job.description = description;
    job.work = std::move(work);
    job.done = [this, done = std::move(done)](const QString& error) {
        if (done)
            done(error);
        else if (!error.isEmpty())
            window_.ShowError(error);
        window_.UpdateCommitButtons();
    };
    worker->AddJob(std::move(job));
}

TparamForm* RunController::paramForm()
{
    if (!paramForm_) {
        paramForm_ = new TparamForm(&window_);
        paramForm_->buOK->setIcon(dm_.imListSmall().icon(0));
        paramForm_->buCancel->setIcon(dm_.imListSmall().icon(1));
    }
    return paramForm_;
}

namespace
{

db::ParamType fieldTypeOf(const QString& typeName)
{
    switch (GetParamDataType(typeName)) {
    case ParamFieldType::Integer:
        return db::ParamType::Integer;
    case ParamFieldType::Float:
        return db::ParamType::Float;
    case ParamFieldType::Text:
        break;
    }
    return db::ParamType::Text;
}

} // namespace

bool RunController::collectParameters(EditorTab* tab, db::Command* command, bool, TParams& params)
{
    TparamForm* form = paramForm();
    form->clearRows();
    const std::vector<StatementName> names = collectStatementNames(command->paramNames(), command->macroNames());
    if (names.empty())
        return true;
    for (const TParam& row : paramRows(names, params))
        form->appendRow(row);
    if (form->rowCount() == 0)
        return true;
    if (form->exec() != QDialog::Accepted)
        return false;

    // Row k is remembered as entry k; rows beyond the editor's 20 entries
    // are applied but not remembered.
    TEditorParams::ResetParams(params);
    try {
        for (int k = 0; k < form->rowCount(); ++k) {
            const TParam entry = form->row(k);
            if (k < kParamsPerEditor) {
                params[size_t(k)] = entry;
                window_.EditorParams().SetEditorParams(tab->seSQL, QString(), params);
            }
            if (entry.ParamType != kTypeSubstitution) {
                db::Param& p = command->paramByName(entry.ParamName);
                p.setNull(); // a value of the old type must not block the change
                p.setDataType(fieldTypeOf(entry.ParamType));
                if (entry.Active == QLatin1String("1"))
                    p.setValue(GetParamValue(entry));
            } else {
                db::Macro& m = command->macroByName(entry.ParamName);
                m.setValue(entry.Active == QLatin1String("1") ? GetParamValue(entry).toString() : QString());
            }
        }
    } catch (const Error& e) {
        // Shown like any error of the run key; nothing is queued.
        showHandlerError(prompts(), e.message());
        return false;
    }
    return true;
}

void RunController::ShowError(const QString& message)
{
    window_.ShowError(message);
}

} // namespace pelmar
