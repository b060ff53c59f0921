#pragma once
// Helpers for the editor-tools window tests: running statements once the
// worker is free, the editor menu, cell edits and reading a table back over
// a separate connection (to see what was committed).

#include "run_support.h"

#include "app/windows/grid_editing.h"
#include "app/worker.h"
#include "platform/db/connection.h"

#include <QAction>
#include <QElapsedTimer>
#include <QMenu>

namespace pelmar::test
{

// Runs a statement once the worker has let go of the editor's last item.
inline bool runSql(Tmain& main, EditorTab* tab, const QString& sql, int timeoutMs = 20000)
{
    TWorker* worker = main.dm().GetTabWorker(main.activeSessionTab());
    QElapsedTimer t;
    t.start();
    while (worker && (worker->hasWorkFor(tab) || worker->busy()) && t.elapsed() < timeoutMs)
        QTest::qWait(5);
    return run(tab, sql, 0, timeoutMs);
}

// Waits until the worker of the active connection tab has nothing queued.
inline bool waitWorkerIdle(Tmain& main, EditorTab* tab, int timeoutMs = 20000)
{
    TWorker* worker = main.dm().GetTabWorker(main.activeSessionTab());
    QElapsedTimer t;
    t.start();
    do
        QTest::qWait(5);
    // Queued jobs count too: a commit or rollback belongs to no editor and
    // may not have started yet.
    while (worker &&
           (worker->busy() || worker->queued() > 0 || worker->hasWorkFor(tab) ||
            (tab->editing && tab->editing->writesInFlight() > 0)) &&
           t.elapsed() < timeoutMs);
    return t.elapsed() < timeoutMs;
}

struct MenuState {
    bool checked = false;
    bool hasIcon = false;
    QString quoteCaption;
};

// Opens the editor's context menu (as a right click would) and reads it.
inline MenuState openEditorMenu(Tmain& main, EditorTab* tab)
{
    MenuState state;
    scriptedPrompts(main).onMenu("pmEditor", [&](QMenu&) {
        state.checked = actionOf(main, "miSelectForUpdate")->isChecked();
        state.hasIcon = !actionOf(main, "miSelectForUpdate")->icon().isNull();
        state.quoteCaption = actionOf(main, "miChangeQuote")->text();
    });
    emit tab->seSQL->customContextMenuRequested(QPoint(5, 5));
    scriptedPrompts(main).onMenu("pmEditor", nullptr);
    return state;
}

inline void clickSelectForUpdate(Tmain& main, EditorTab* tab)
{
    openEditorMenu(main, tab);
    actionOf(main, "miSelectForUpdate")->trigger();
}

inline bool setCell(EditorTab* tab, int row, int column, const QVariant& value)
{
    ResultModel* m = tab->cxDataGrid->model();
    return m->setData(m->index(row, column), value, Qt::EditRole);
}

inline void execOn(db::Connection& con, const QString& sql)
{
    db::Statement s(&con);
    s.setSql(sql);
    s.execute();
}

// Rows of a query over its own connection, each as "v1|v2|..." (NULL: "<null>").
inline QStringList readRows(db::Connection& con, const QString& sql)
{
    db::Query q(&con);
    q.setSql(sql);
    q.execute();
    QStringList rows;
    const db::ResultPtr r = q.result();
    for (std::int64_t row = 0; r && row < r->rowCount(); ++row) {
        QStringList cells;
        for (int c = 0; c < r->columnCount(); ++c)
            cells << (r->isNull(row, c) ? QStringLiteral("<null>") : r->text(row, c));
        rows << cells.join('|');
    }
    return rows;
}

} // namespace pelmar::test
