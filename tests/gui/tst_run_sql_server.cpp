// Running statements against the real PostgreSQL test server: cancel,
// lost sessions, a stopped server, closing during a long query, and commit
// waiting behind a running statement.
#include "run_support.h"

#include "app/worker.h"
#include "platform/db/command.h"
#include "platform/db/connection.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>

using namespace pelmar;
using namespace pelmar::test;

namespace
{

// The statements a long query of each provider shows in the server's list.
QString runningCount(db::Connection& side, const QString& provider, const QString& marker)
{
    // The server's activity list holds each backend's query text. The marker is embedded in the
    // long statement so it can be found there. Excluding pg_backend_pid() keeps this counting
    // query, whose text also holds the marker, out of the count.
    if (provider == "PostgreSQL")
        return scalar(side, "select count(*) from pg_stat_activity where query like '%" + marker +
                                "%' and pid <> pg_backend_pid()");
    // Every other provider goes to the processlist table, excluding connection_id() for the same
    // reason. The count comes back as text, so callers compare it with "1" or "0".
    return scalar(side, "select count(*) from information_schema.processlist where info like '%" + marker +
                            "%' and id <> connection_id()");
}

// Stops or starts the test server (pg_ctl as the postgres user).
bool pgCtl(const QString& action)
{
    // Data directory, socket directory and log all sit under PELMAR_TEST_ROOT.
    const QString root = qEnvironmentVariable("PELMAR_TEST_ROOT") + "/postgresql";
    const QString bin = "/usr/lib/postgresql/15/bin/pg_ctl";
    // -w makes pg_ctl wait for the stop or start to finish, so a true result means the server is
    // already down or accepting connections.
    QStringList args{"-u", "postgres", "--", bin, "-D", root + "/data", "-w"};
    // Fast mode ends open sessions instead of waiting for them, which is how a running query sees
    // the server vanish.
    if (action == "stop")
        args << "-m"
             << "fast"
             << "stop";
    else
        args << "-l" << root + "/server.log"
             << "-o"
             << QString("-c listen_addresses=127.0.0.1 -p %1 -k %2 -c fsync=off").arg(serverEnv("PELMAR_PG_PORT"), root)
             << "start";
    // QProcess::execute blocks until runuser exits. Only exit code 0 counts as success; a crash or
    // failed start gives a negative code and so false.
    return QProcess::execute("runuser", args) == 0;
}

} // namespace

// init opens a fresh window for each test and cleanup closes it, so h and main hold valid objects
// only inside a test function.
class RunSqlServerTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cancelEndsTheQueryAndTheNextRunReconnects();
    void aKilledSessionGivesAnErrorLineAndTheNextRunWorks();
    void aStoppedServerGivesErrorLinesUntilItIsBack();
    void commitWaitsForTheRunningStatement();
    void closingATabDuringALongQueryEndsIt_data();
    void closingATabDuringALongQueryEndsIt();
    void closingTheWindowDuringALongQueryEndsIt_data();
    void closingTheWindowDuringALongQueryEndsIt();

private:
    std::unique_ptr<Harness> h;
    std::unique_ptr<TestMain> main;
    SessionTab* open(bool autoCommit = true);
};

void RunSqlServerTest::initTestCase()
{
    // Fails the whole run at once when the PostgreSQL port is missing, instead of every test
    // failing on its own connect.
    QVERIFY2(!serverEnv("PELMAR_PG_PORT").isEmpty(), "PELMAR_PG_* not set: run through scripts/test");
}

void RunSqlServerTest::init()
{
    openWindow(h, main);
}

void RunSqlServerTest::cleanup()
{
    closeWindow(h, main);
}

// Stores the PostgreSQL test connection under "pg" and opens it. Passing false turns auto-commit
// off, which commitWaitsForTheRunningStatement relies on.
SessionTab* RunSqlServerTest::open(bool autoCommit)
{
    storeConnection(*h->dm, "pg", postgresConnection(autoCommit));
    return openConnection(*main, "pg");
}

void RunSqlServerTest::cancelEndsTheQueryAndTheNextRunReconnects()
{
    SessionTab* tab = open();
    QVERIFY(tab);
    EditorTab* ed = main->activeEditorTab();
    QVERIFY(run(ed, "select pg_backend_pid()"));
    // The backend pid from before the cancel. After the cancel a different pid shows the session
    // was replaced rather than reused.
    const QString pid = cell(ed, 0, 0);

    pressRun(ed, "select pg_sleep(30)");
    // pressRun does not wait for the statement, so this polls until the sleep is actually running
    // before the busy and cancel checks.
    QVERIFY(waitUntil([&] { return ed->qSQL->executing(); }, 5000));
    QVERIFY(ed->buCancelExec->isEnabled());
    // Another run key in the same editor queues nothing while it runs, and
    // says why.
    QTest::keyClick(ed->seSQL, Qt::Key_F9);
    // Two lines so far: one from the pid select and one for the refused second F9. The sleep has
    // not produced its own line yet.
    QCOMPARE(statusLines(ed), 2);
    QVERIFY(lastStatus(ed).message.contains("still busy"));
    QCOMPARE(statusCaption(ed).left(6), QString("Status")); // a note, not an outcome
    QElapsedTimer t;
    t.start();
    ed->buCancelExec->click();
    QVERIFY(!ed->buCancelExec->isEnabled());
    // The cancelled sleep writes the third line. Checking against a 30 s sleep within 5 s shows
    // the query ended on the server and did not simply run out.
    QVERIFY(waitUntil([&] { return statusLines(ed) == 3; }, 5000));
    QVERIFY2(t.elapsed() < 5000, "the cancel did not end the query");
    QVERIFY(lastStatus(ed).error);
    QCOMPARE(statusCaption(ed), QString("Status (Error)"));
    // Gives a wrongly queued second run time to show up as a fourth line before the count is
    // checked again.
    QTest::qWait(200);
    QCOMPARE(statusLines(ed), 3); // the second key press queued nothing

    QVERIFY(run(ed, "select pg_backend_pid()"));
    QVERIFY2(!lastStatus(ed).error, qPrintable(lastStatus(ed).message));
    QVERIFY(cell(ed, 0, 0) != pid); // a new session after the cancel
}

void RunSqlServerTest::aKilledSessionGivesAnErrorLineAndTheNextRunWorks()
{
    open();
    EditorTab* ed = main->activeEditorTab();
    QVERIFY(run(ed, "select pg_backend_pid()"));
    const QString pid = cell(ed, 0, 0);
    auto side = sideConnection();
    // Ends the editor's backend from a separate connection. pg_terminate_backend returns a
    // boolean, which scalar gives back as "True".
    QCOMPARE(scalar(*side, "select pg_terminate_backend(" + pid + ")"), QString("True"));

    // The first run after the kill meets the dead session and reports it as an error line. The
    // next run must then work without any reconnect step from the user.
    QVERIFY(run(ed, "select 1"));
    QVERIFY(lastStatus(ed).error);
    QVERIFY(run(ed, "select 2 as two"));
    QVERIFY2(!lastStatus(ed).error, qPrintable(lastStatus(ed).message));
    QCOMPARE(cell(ed, 0, 0), QString("2"));
}

void RunSqlServerTest::aStoppedServerGivesErrorLinesUntilItIsBack()
{
    open();
    EditorTab* ed = main->activeEditorTab();
    QVERIFY(run(ed, "select 1"));

    // Stopped while a query runs.
    pressRun(ed, "select pg_sleep(20)");
    QVERIFY(waitUntil([&] { return ed->qSQL->executing(); }, 5000));
    // Stops the server while the 20 s sleep is on it. A fast stop ends client sessions, so the
    // sleep's error line should come well within the 10 s wait.
    QVERIFY(pgCtl("stop"));
    QVERIFY(waitUntil([&] { return statusLines(ed) == 2; }, 10000));
    QVERIFY(lastStatus(ed).error);

    // Stopped while idle: every run gets an error line, no message boxes.
    for (int i = 0; i < 2; ++i) {
        // With the server down, each attempt must end as an error line on the status page rather
        // than as a dialog.
        QVERIFY(run(ed, "select 1", 0, 20000));
        QVERIFY(lastStatus(ed).error);
        QCOMPARE(statusCaption(ed), QString("Status (Error)"));
        QCOMPARE(ed->pcResults->currentWidget(), ed->statusPage);
    }
    // No prompt was asked through all these failures.
    QVERIFY(h->prompts.asked().isEmpty());
    main->performClick("buNewEditor"); // the window stays usable
    // The original editor plus the one just added.
    QCOMPARE(main->GetEditorPageControl()->count(), 2);

    QVERIFY(pgCtl("start"));
    // The new editor is the active one, so the run after the restart goes through it.
    EditorTab* second = main->activeEditorTab();
    QVERIFY(run(second, "select 3 as three", 0, 20000));
    QVERIFY2(!lastStatus(second).error, qPrintable(lastStatus(second).message));
    QCOMPARE(cell(second, 0, 0), QString("3"));
}

void RunSqlServerTest::commitWaitsForTheRunningStatement()
{
    // With auto-commit off, the insert below reaches other sessions only through buCommit, which
    // is what makes the side count at the end meaningful.
    SessionTab* tab = open(false);
    EditorTab* ed = main->activeEditorTab();
    QVERIFY(run(ed, "drop table if exists commit_wait"));
    QVERIFY(run(ed, "create table commit_wait (a int)"));
    main->performClick("buCommit");
    // QTRY_VERIFY polls because the commit's status line arrives after the click returns.
    QTRY_VERIFY(lastStatus(ed).message.startsWith("Commit executed at"));
    QVERIFY(run(ed, "insert into commit_wait values (1)"));
    QCOMPARE(lastStatus(ed).message, QString("1 rows inserted"));

    main->performClick("buNewEditor");
    EditorTab* other = main->activeEditorTab();
    pressRun(other, "select pg_sleep(1.5)");
    QVERIFY(waitUntil([&] { return other->qSQL->executing(); }, 5000));
    // The commit is clicked while the other editor's 1.5 s sleep is running. It must wait behind
    // the sleep instead of failing or cutting it short.
    main->performClick("buCommit"); // waits behind the sleep
    QVERIFY(lastStatus(other).message.startsWith("Waiting for the running statement"));
    QVERIFY(waitUntil([&] { return lastStatus(other).message.startsWith("Commit executed at"); }, 10000));
    // Three lines in the new editor: the waiting note, the sleep's result, then the commit.
    QCOMPARE(statusLines(other), 3); // waiting, the sleep's line, then the commit
    // Once the commit line is in, the tab's worker has nothing left running.
    QVERIFY(!tab->worker->busy());
    auto side = sideConnection();
    // The side connection sees the row only if the delayed commit covered the insert made before
    // the sleep.
    QCOMPARE(scalar(*side, "select count(*) from commit_wait"), QString("1"));
}

void RunSqlServerTest::closingATabDuringALongQueryEndsIt_data()
{
    // Each row sleeps 60 s in its provider's own syntax, so a close that waited for the query
    // would overshoot the 5 s bounds by far.
    QTest::addColumn<QString>("provider");
    QTest::addColumn<QString>("sleep");
    QTest::newRow("PostgreSQL") << "PostgreSQL"
                                << "select pg_sleep(60)";
    QTest::newRow("MySQL") << "MySQL"
                           << "select sleep(60)";
}

void RunSqlServerTest::closingATabDuringALongQueryEndsIt()
{
    QFETCH(QString, provider);
    QFETCH(QString, sleep);
    storeConnection(*h->dm, "long", serverConnection(provider));
    QVERIFY(openConnection(*main, "long"));
    EditorTab* ed = main->activeEditorTab();
    // The marker sits in a SQL comment, so it travels to the server with the statement text, where
    // runningCount searches for it.
    pressRun(ed, sleep + " /* pelmar-close-tab */");
    QVERIFY(waitUntil([&] { return ed->qSQL->executing(); }, 5000));
    auto side = sideConnection(provider);
    // Waits until the server itself lists the statement, so the close really happens mid-query.
    QVERIFY(waitUntil([&] { return runningCount(*side, provider, "pelmar-close-tab") == "1"; }, 5000));
    QElapsedTimer t;
    t.start();
    QVERIFY(pcSessionsOf(*main)->closeTab(0));
    QVERIFY2(t.elapsed() < 5000, qPrintable(QString::number(t.elapsed())));
    QCOMPARE(pcSessionsOf(*main)->count(), 0);
    // Closing the tab also takes its worker out of dm's list.
    QVERIFY(h->dm->TabWorkers.isEmpty());
    // A count of "0" shows the close ended the statement on the server, not just in the window.
    QVERIFY(waitUntil([&] { return runningCount(*side, provider, "pelmar-close-tab") == "0"; }, 5000));
}

void RunSqlServerTest::closingTheWindowDuringALongQueryEndsIt_data()
{
    // Same providers and sleeps as the tab case.
    closingATabDuringALongQueryEndsIt_data();
}

void RunSqlServerTest::closingTheWindowDuringALongQueryEndsIt()
{
    QFETCH(QString, provider);
    QFETCH(QString, sleep);
    storeConnection(*h->dm, "long", serverConnection(provider));
    QVERIFY(openConnection(*main, "long"));
    EditorTab* ed = main->activeEditorTab();
    pressRun(ed, sleep + " /* pelmar-close-window */");
    QVERIFY(waitUntil([&] { return ed->qSQL->executing(); }, 5000));
    auto side = sideConnection(provider);
    QVERIFY(waitUntil([&] { return runningCount(*side, provider, "pelmar-close-window") == "1"; }, 5000));
    // Threads of this process as listed under /proc before the close. A lower count afterwards
    // shows that a worker thread ended.
    const uint threads = QDir("/proc/self/task").count();
    QElapsedTimer t;
    t.start();
    // close returns true, so the window did not refuse to close over the running query.
    QVERIFY(main->close());
    QVERIFY2(t.elapsed() < 5000, qPrintable(QString::number(t.elapsed())));
    QCOMPARE(pcSessionsOf(*main)->count(), 0);
    // The worker is gone (the kernel lists a thread a moment after it ended).
    QVERIFY(waitUntil([&] { return QDir("/proc/self/task").count() < threads; }, 5000));
    QVERIFY(waitUntil([&] { return runningCount(*side, provider, "pelmar-close-window") == "0"; }, 5000));
}

QTEST_MAIN(RunSqlServerTest)
#include "tst_run_sql_server.moc"
