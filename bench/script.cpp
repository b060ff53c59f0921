// Script benchmark: 1,000 small inserts into a PostgreSQL table in the real
// main window (offscreen), once as one script (Ctrl+Shift+F9) and once
// statement by statement with F9, as fast as the window hands each run back.
// Prints: script statements=<n> one_by_one_seconds=<s> script_seconds=<s> speedup=<x>

#include "app/dm.h"
#include "app/windows/editor_tab.h"
#include "app/windows/main_window.h"
#include "app/windows/script_runner.h"
#include "app/windows/session_tab.h"
#include "core/ini_file.h"
#include "core/scrambler.h"
#include "platform/db/command.h"
#include "platform/db/connection.h"
#include "platform/ui/sql_editor.h"
#include "platform/ui/status_model.h"
#include "window_bench.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

namespace
{

// Each pass runs this many inserts; the script pass numbers its rows from kStatements on, so its
// ids (1000 to 1999) follow those of the one-by-one pass (0 to 999).
constexpr int kStatements = 1000;

using bench::BenchMain;
using bench::env;

// Opens a connection of its own on each call, apart from the window's session, with auto-commit so
// the drop and create are done before the window connects.
void exec(const QString& sql)
{
    pelmar::db::Connection c;
    c.setProviderName("PostgreSQL");
    c.setServer(env("PELMAR_PG_HOST"));
    c.setPort(env("PELMAR_PG_PORT").toInt());
    c.setUserName(env("PELMAR_PG_USER"));
    c.setPassword(env("PELMAR_PG_PASSWORD"));
    c.setDatabase(env("PELMAR_PG_DB"));
    c.setAutoCommit(true);
    c.connect();
    pelmar::db::Statement s(&c);
    s.setSql(sql);
    s.execute();
}

// sendEvent delivers press and release before it returns, but the query the key starts may finish
// later, so callers wait on the status model or the script runner.
void press(QWidget* w, Qt::Key key, Qt::KeyboardModifiers mods)
{
    QKeyEvent down(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(w, &down);
    QKeyEvent up(QEvent::KeyRelease, key, mods);
    QApplication::sendEvent(w, &up);
}

// Both %1 take the same number: insert(7) gives "insert into bench_script18 values (7, 'row 7')".
QString insert(int i)
{
    return QString("insert into bench_script18 values (%1, 'row %1')").arg(i);
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    bench::useOffscreenDataFolder(home);
    QApplication app(argc, argv);
    if (!bench::postgresGiven("script"))
        return 1;
    // Dropping first means every benchmark run starts from an empty table.
    exec("drop table if exists bench_script18");
    exec("create table bench_script18 (id int, name text)");

    pelmar::ScriptedPrompts prompts;
    prompts.setDefaultAnswer("saveChanges", pelmar::Answer::No);
    pelmar::Tdm dm(prompts);
    BenchMain main(dm);
    main.findChild<QTimer*>("tiOpen")->stop();
    main.resize(1280, 800);
    main.show();
    main.findChild<QTimer*>("tiOpen")->stop();
    bench::openPostgres(main, dm, QStringLiteral("bench"));
    pelmar::EditorTab* tab = main.activeEditorTab();
    if (!tab) {
        std::fprintf(stderr, "script: the connection did not open\n");
        return 1;
    }
    pelmar::StatusModel* status = tab->cxStatusGrid->statusModel();
    QApplication::processEvents();

    // One by one: each insert is typed into the editor and run with F9; the
    // next follows as soon as its status line is there.
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < kStatements; ++i) {
        // A new status line marks that this F9 run has been handed back; the loop waits at most 5
        // ms per processEvents call, so it checks often.
        const int before = status->rowCount();
        tab->seSQL->setText(insert(i));
        press(tab->seSQL, Qt::Key_F9, Qt::NoModifier);
        while (status->rowCount() == before)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    const double oneByOne = double(t.nsecsElapsed()) / 1e9;

    QString script;
    for (int i = 0; i < kStatements; ++i)
        script += insert(kStatements + i) + ";\r\n";
    tab->seSQL->setText(script);
    const int before = status->rowCount();
    t.restart();
    // Ctrl+Shift+F9 runs the whole editor text as a script; the loop below waits until the script
    // runner no longer reports this tab as running.
    press(tab->seSQL, Qt::Key_F9, Qt::ControlModifier | Qt::ShiftModifier);
    while (main.scripts().isRunning(tab))
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    const double whole = double(t.nsecsElapsed()) / 1e9;
    // The status lines the script added are printed as a count beside the times.
    const int lines = status->rowCount() - before;

    // speedup is one-by-one time over script time: 20 s against 2 s prints 10.0x.
    std::printf("script statements=%d one_by_one_seconds=%.3f script_seconds=%.3f speedup=%.1fx (status lines %d)\n",
                kStatements, oneByOne, whole, oneByOne / whole, lines);
    std::fflush(stdout);
    for (const auto& a : prompts.unexpected())
        std::fprintf(stderr, "prompt %s: %s\n", qPrintable(a.id), qPrintable(a.text));
    main.FormClose();
    // The table is dropped only after the window has closed.
    exec("drop table bench_script18");
    return 0;
}
