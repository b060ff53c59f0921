// Running a whole script with Ctrl+Shift+F9 or the toolbar button on
// PostgreSQL, MariaDB and SQLite: a status line per statement, the stop at
// the first error (or not, by preference), the grid of the last rows, block
// forms that run as one statement, the selection alone, Cancel.
#include "server_db_support.h"

#include "app/windows/history_controller.h"
#include "app/windows/script_runner.h"
#include "core/ini_file.h"

#include <QPushButton>
#include <QToolButton>

using namespace pelmar;
using namespace pelmar::test;

// Each test opens a fresh window. cleanup drops every object the tests create, on the servers,
// using if exists so a test that made none still cleans up without error.
class ScriptRunServerTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void anErrorInTheMiddleStopsTheScript_data();
    void anErrorInTheMiddleStopsTheScript();
    void aPostgreSqlFunctionWithADollarBodyIsOneStatement();
    void aMariaDbProcedureBetweenDelimiterLinesIsOneStatement();
    void theButtonRunsTheSelectionOnly();
    void cancelStopsTheRunningStatementAndTheRest();

private:
    // Presses Ctrl+Shift+F9 in the editor and waits for the script's end.
    bool runScript(EditorTab* tab, const QString& script);
    // Waits up to 20 s for the script runner to stop listing the tab, and then for the tab's
    // worker to go idle. Both must hold before results are checked.
    bool waitScript(EditorTab* tab);
    QStringList messages(EditorTab* tab, int from);

    std::unique_ptr<Harness> h;
    std::unique_ptr<TestMain> main;
    // The directory handed to sideOf and openProvider together with the provider name.
    QTemporaryDir dir;
};

void ScriptRunServerTest::initTestCase()
{
    // Both server ports must be set. SQLite needs no server.
    QVERIFY2(!serverEnv("PELMAR_PG_PORT").isEmpty() && !serverEnv("PELMAR_MYSQL_PORT").isEmpty(),
             "PELMAR_PG_* / PELMAR_MYSQL_* not set: run through scripts/test");
}

void ScriptRunServerTest::init()
{
    openWindow(h, main);
}

void ScriptRunServerTest::cleanup()
{
    closeWindow(h, main);
    dropOnServers({"drop table if exists script18_t", "drop function if exists script18_f()",
                   "drop procedure if exists script18_p"});
}

bool ScriptRunServerTest::waitScript(EditorTab* tab)
{
    return waitUntil([&] { return !main->scripts().isRunning(tab); }, 20000) && waitWorkerIdle(*main, tab);
}

bool ScriptRunServerTest::runScript(EditorTab* tab, const QString& script)
{
    // setText replaces the whole text and leaves no selection, so the script is everything typed
    // here.
    tab->seSQL->setText(script);
    tab->seSQL->setFocus();
    QTest::keyClick(tab->seSQL, Qt::Key_F9, Qt::ControlModifier | Qt::ShiftModifier);
    // If the key did not start a script there is nothing to wait for, so false comes back at once.
    if (!main->scripts().isRunning(tab))
        return false;
    return waitScript(tab);
}

// Each status line from `from` on: "ok: message (duration)" or "error: ...".
QStringList ScriptRunServerTest::messages(EditorTab* tab, int from)
{
    QStringList out;
    for (int i = from; i < statusLines(tab); ++i) {
        const StatusLine& line = tab->cxStatusGrid->statusModel()->line(i);
        // Messages are cut to 40 characters, and any duration becomes " (time)", so lines compare
        // equal across runs. For example, "1 rows inserted" with any duration gives "ok: 1 rows
        // inserted (time)".
        out << (line.error ? "error: " : "ok: ") + line.message.left(40) +
                   (line.duration.isEmpty() ? QString() : " (time)");
    }
    return out;
}

void ScriptRunServerTest::anErrorInTheMiddleStopsTheScript_data()
{
    QTest::addColumn<QString>("provider");
    QTest::addColumn<bool>("goOn");
    // Each provider runs twice: once stopping at the error, once with ScriptContinueOnError set to
    // "1".
    for (const char* p : {"PostgreSQL", "MySQL", "SQLite"}) {
        QTest::newRow(p) << QString(p) << false;
        QTest::newRow(qPrintable(QString(p) + " going on")) << QString(p) << true;
    }
}

void ScriptRunServerTest::anErrorInTheMiddleStopsTheScript()
{
    QFETCH(QString, provider);
    QFETCH(bool, goOn);
    {
        auto side = sideOf(provider, dir);
        execOn(*side, "drop table if exists script18_t");
        execOn(*side, "create table script18_t (v int)");
    }
    if (goOn)
        h->dm->GetConfigIniFile()->WriteString("Editor", "ScriptContinueOnError", "1");
    EditorTab* tab = openProvider(*main, *h, provider, dir);
    QVERIFY(tab);
    const int before = statusLines(tab);
    // The 'a;b' literal checks that the split ignores a semicolon inside quotes. The middle
    // statement fails on a table that does not exist.
    QVERIFY(runScript(tab, "select 1 as one, 'a;b' as two;\r\n"
                           "insert into script18_nosuch values (1);\r\n"
                           "insert into script18_t values (3);"));
    const QStringList lines = messages(tab, before);
    // Stopping gives 2 lines, the select and the error. Going on adds the insert's line, for 3.
    QCOMPARE(lines.size(), goOn ? 3 : 2);
    QCOMPARE(lines[0], QString("ok: Query successfully executed (time)"));
    QVERIFY2(lines[1].startsWith("error: ") && lines[1].contains("script18_nosuch"), qPrintable(lines[1]));
    if (goOn)
        QCOMPARE(lines[2], QString("ok: 1 rows inserted (time)"));
    // The row exists only when the script went on past the error.
    QCOMPARE(readRows(*sideOf(provider, dir), "select count(*) from script18_t"), QStringList({goOn ? "1" : "0"}));
    // The grid holds the rows of the first statement; the log is in front.
    QCOMPARE(cell(tab, 0, 0), QString("1"));
    QCOMPARE(cell(tab, 0, 1), QString("a;b"));
    QVERIFY(!tab->cxDataGrid->isLocked());
    QCOMPARE(tab->pcResults->currentWidget(), tab->statusPage);
    QCOMPARE(statusCaption(tab), QString("Status (Error)"));
    QVERIFY(!tab->buCancelExec->isEnabled());
    // Every statement that ran is in the history.
    QCOMPARE(int(main->historyLog().store().latest(provider, "").size()), goOn ? 3 : 2);
}

void ScriptRunServerTest::aPostgreSqlFunctionWithADollarBodyIsOneStatement()
{
    EditorTab* tab = openProvider(*main, *h, "PostgreSQL", dir);
    QVERIFY(tab);
    // The blank line and the semicolon inside the $$ body must not split it. The function and the
    // select make exactly two statements.
    QVERIFY(runScript(tab, "create or replace function script18_f() returns int as $$\r\n"
                           "begin\r\n"
                           "\r\n"
                           "  return 42;\r\n"
                           "end;\r\n"
                           "$$ language plpgsql;\r\n"
                           "select script18_f() as answer;\r\n"));
    QCOMPARE(messages(tab, 0),
             QStringList({"ok: Object successfully created (time)", "ok: Query successfully executed (time)"}));
    QCOMPARE(cell(tab, 0, 0), QString("42"));
    // Without an error the data page stays in front, unlike the log shown after a failed script.
    QCOMPARE(tab->pcResults->currentWidget(), tab->dataPage);
}

void ScriptRunServerTest::aMariaDbProcedureBetweenDelimiterLinesIsOneStatement()
{
    execOn(*sideConnection("MySQL"), "drop table if exists script18_t");
    execOn(*sideConnection("MySQL"), "create table script18_t (v int)");
    EditorTab* tab = openProvider(*main, *h, "MySQL", dir);
    QVERIFY(tab);
    // Between DELIMITER // and DELIMITER ; a statement ends at //, so the procedure with its inner
    // semicolons and blank line is one statement.
    QVERIFY(runScript(tab, "drop procedure if exists script18_p;\r\n"
                           "DELIMITER //\r\n"
                           "create procedure script18_p()\r\n"
                           "begin\r\n"
                           "  insert into script18_t values (7);\r\n"
                           "\r\n"
                           "  insert into script18_t values (8);\r\n"
                           "end//\r\n"
                           "DELIMITER ;\r\n"
                           "call script18_p();\r\n"
                           "select sum(v) as total from script18_t;\r\n"));
    const QStringList lines = messages(tab, 0);
    // Four lines: drop, create, call and select. The DELIMITER lines add none.
    QCOMPARE(lines.size(), 4);
    for (const QString& line : lines)
        QVERIFY2(line.startsWith("ok: "), qPrintable(line));
    // 7 + 8 = 15 shows the call ran both inserts inside the procedure.
    QCOMPARE(cell(tab, 0, 0), QString("15"));
}

void ScriptRunServerTest::theButtonRunsTheSelectionOnly()
{
    EditorTab* tab = openProvider(*main, *h, "SQLite", dir);
    QVERIFY(tab);
    auto* button = paTopOf(*main)->findChild<QToolButton*>("buExecuteScript");
    QVERIFY(button);
    QCOMPARE(button->toolTip(), QString("Execute script"));
    tab->seSQL->setText("select 1 as a;\r\nselect 2 as b;\r\nselect 3 as c;\r\n");
    // Rows are 0-based: from row 1 column 0 to row 3 column 0 covers the second and third lines,
    // so exactly two statements run.
    tab->seSQL->setSelection(1, 0, 3, 0); // the second and third lines
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(waitScript(tab));
    QCOMPARE(statusLines(tab), 2);
    // The grid shows the last statement's rows, whose only column is "c".
    QCOMPARE(tab->cxDataGrid->model()->headerData(0, Qt::Horizontal).toString(), QString("c"));
}

void ScriptRunServerTest::cancelStopsTheRunningStatementAndTheRest()
{
    EditorTab* tab = openProvider(*main, *h, "PostgreSQL", dir);
    QVERIFY(tab);
    tab->seSQL->setText("select 1 as one;\r\nselect pg_sleep(30);\r\nselect 2;\r\nselect 3;\r\n");
    tab->seSQL->setFocus();
    QTest::keyClick(tab->seSQL, Qt::Key_F9, Qt::ControlModifier | Qt::ShiftModifier);
    // One line means "select 1" has finished and the sleep comes next.
    QVERIFY(waitUntil([&] { return statusLines(tab) == 1; }, 10000));
    QTest::qWait(300); // the sleep is on the server
    QElapsedTimer t;
    t.start();
    QTest::mouseClick(tab->buCancelExec, Qt::LeftButton);
    QVERIFY(waitScript(tab));
    QVERIFY2(t.elapsed() < 10000, "the cancel did not end the script");
    const QStringList lines = messages(tab, 0);
    // Three lines: the first select, the cancelled sleep as an error, and a summary counting the
    // two statements never sent.
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines[1].startsWith("error: "));
    QCOMPARE(lines[2], QString("error: Script cancelled: 2 statement(s) not run"));
    // The grid keeps the rows of the one select that finished.
    QCOMPARE(cell(tab, 0, 0), QString("1"));
    // The tab runs again afterwards.
    QVERIFY(runSql(*main, tab, "select 5"));
    QVERIFY2(!lastStatus(tab).error, qPrintable(lastStatus(tab).message));
}

QTEST_MAIN(ScriptRunServerTest)
#include "tst_script_run_server.moc"
