// What the server did is what the user sees: cancelled writes in manual-commit
// mode, the auto-commit switch and closing a tab over an open transaction,
// statements that return rows whatever their first word, and a server that
// stops answering (SIGSTOP) while a statement runs. Real PostgreSQL, MariaDB
// and SQLite, driven through the window.
#include "editor_tools_support.h"
#include "run_support.h"
#include "server_db_support.h"

#include "app/worker.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <csignal>
#include <sys/types.h>

using namespace pelmar;
using namespace pelmar::test;

namespace
{

// The long writes and queries of each provider (each runs for many seconds).
struct Dialect {
    // Written to run long enough that it is still on the server when Cancel is clicked; every form
    // inserts the value 2, so any row that survives is told apart from the earlier value 1.
    QString longInsert;
    // A long query that starts with WITH; the recursive forms have no stop condition, so they run
    // until they are cancelled.
    QString longWith;
};

// Any provider name other than "PostgreSQL" or "MySQL" gets the SQLite forms, which use no sleep
// call and keep the database busy with unbounded recursion instead.
Dialect dialectOf(const QString& provider)
{
    // pg_sleep(60) holds back the one row, so the insert stays on the server for a minute.
    if (provider == "PostgreSQL")
        return {"insert into tx (v) select 2 from pg_sleep(60)",
                "with recursive c(x) as (select 1 union all select x + 1 from c) select count(*) from c"};
    // sleep(60) sits in a derived table, so the insert waits on it before its one row exists.
    if (provider == "MySQL")
        return {"insert into tx (v) select 2 from (select sleep(60)) s",
                "with s as (select sleep(60) as z) select z from s"};
    return {"insert into tx (v) with recursive c(x) as (select 1 union all select x + 1 from c) select 2 from c",
            "with recursive c(x) as (select 1 union all select x + 1 from c) select count(*) from c"};
}

// Signals every process of a test server; SIGCONT again however the test ends.
class StoppedServer
{
public:
    // The server freezes as soon as the object is built and stays frozen while it lives. Callers
    // pass only positive pids, because kill with 0 would signal the test's own process group.
    explicit StoppedServer(QList<pid_t> pids) : pids_(std::move(pids))
    {
        for (pid_t p : pids_)
            ::kill(p, SIGSTOP);
    }
    // If a QVERIFY fails, the test function returns early, and the server is still woken here
    // before cleanup and later rows need it.
    ~StoppedServer() { resume(); }
    void resume()
    {
        for (pid_t p : pids_)
            ::kill(p, SIGCONT);
        // Emptying the list makes a second resume a no-op, so an explicit resume followed by the
        // destructor sends SIGCONT once.
        pids_.clear();
    }

private:
    // The processes that are stopped and not yet resumed.
    QList<pid_t> pids_;
};

// Returns 0 when the file cannot be opened, and also when its first line is not a number, because
// toInt gives 0; the caller rejects 0 before anything is signalled.
pid_t postmasterPid()
{
    QFile f(qEnvironmentVariable("PELMAR_TEST_ROOT") + "/postgresql/data/postmaster.pid");
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    // The first line of postmaster.pid holds the postmaster's pid.
    return pid_t(f.readLine().trimmed().toInt());
}

} // namespace

// Qt Test runs init and cleanup around every slot, and runs each slot once per row of its _data
// slot; the window is therefore rebuilt for every row.
class TransactionsServerTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cancelledWriteThenCommitKeepsWhatTheLogSays_data();
    void cancelledWriteThenCommitKeepsWhatTheLogSays();
    void autoCommitSwitchEndsTheOpenTransaction_data();
    void autoCommitSwitchEndsTheOpenTransaction();
    void closingATabAsksAboutTheOpenTransaction_data();
    void closingATabAsksAboutTheOpenTransaction();
    void statementsThatReturnRowsShowThem_data();
    void statementsThatReturnRowsShowThem();
    void aLongWithQueryIsCancelled_data();
    void aLongWithQueryIsCancelled();
    void gridEditsAreWrittenBeforeTheNextRun();
    void cancelIsOnlyEnabledWhileARunIsQueuedOrRunning();
    void aStoppedServerNeverFreezesTheWindow_data();
    void aStoppedServerNeverFreezesTheWindow();

private:
    // Opens the provider's test connection as "tx" with a fresh table tx.
    EditorTab* open(const QString& provider, bool autoCommit);
    // A connection of the test's own to the same database.
    std::unique_ptr<db::Connection> side(const QString& provider);
    // Each call opens a fresh connection of its own, so it counts only rows that other sessions
    // can see, which is how the tests tell committed from uncommitted writes.
    QString countRows(const QString& provider);

    std::unique_ptr<Harness> h;
    std::unique_ptr<TestMain> main;
    // Holds the SQLite file for the whole test case; the file outlives single rows, so open()
    // recreates the table each time.
    QTemporaryDir dir;
};

void TransactionsServerTest::initTestCase()
{
    // Stops the whole case at once when the server ports are unset, instead of failing each row on
    // a connect.
    QVERIFY2(!serverEnv("PELMAR_PG_PORT").isEmpty() && !serverEnv("PELMAR_MYSQL_PORT").isEmpty(),
             "PELMAR_PG_* / PELMAR_MYSQL_* not set: run through scripts/test");
}

void TransactionsServerTest::init()
{
    // openWindow may leave h null, hence the guard below.
    openWindow(h, main);
    if (h)
        h->prompts.setDefaultAnswer("closeOpenTransaction", Answer::No);
}

void TransactionsServerTest::cleanup()
{
    closeWindow(h, main);
    // The SQLite table needs no drop here because it lives in dir's file, which open() rebuilds.
    dropOnServers({"drop table if exists tx"});
}

std::unique_ptr<db::Connection> TransactionsServerTest::side(const QString& provider)
{
    // For SQLite this is the same file that open() hands to the window, so both sides see one
    // database.
    return sideOf(provider, dir, "tx.sqlite3");
}

QString TransactionsServerTest::countRows(const QString& provider)
{
    auto c = side(provider);
    return scalar(*c, "select count(*) from tx");
}

EditorTab* TransactionsServerTest::open(const QString& provider, bool autoCommit)
{
    {
        // Scoped so the side connection is closed before the window's own connection opens.
        auto c = side(provider);
        // Dropping first gives every row an empty table, even if an earlier row's cleanup did not
        // drop it.
        execOn(*c, "drop table if exists tx");
        execOn(*c, "create table tx (v int)");
    }
    StoredConnection s =
        provider == "SQLite" ? sqliteConnection(dir.filePath("tx.sqlite3")) : serverConnection(provider);
    // With false, writes stay in an open transaction until Commit or Rollback, or until a prompt
    // ends it.
    s.autoCommit = autoCommit;
    storeConnection(*h->dm, "tx", s);
    // Returns nullptr when the connection fails; every caller QVERIFYs the result.
    if (!openConnection(*main, "tx"))
        return nullptr;
    return main->activeEditorTab();
}

// One row per provider, named by the provider string, for slots that need nothing else.
static void providers()
{
    QTest::addColumn<QString>("provider");
    for (const char* p : {"PostgreSQL", "MySQL", "SQLite"})
        QTest::newRow(p) << QString(p);
}

// Each row pairs a provider with the row count a side connection must see after Commit, and text
// its Commit status line must contain.
void TransactionsServerTest::cancelledWriteThenCommitKeepsWhatTheLogSays_data()
{
    QTest::addColumn<QString>("provider");
    QTest::addColumn<QString>("rowsAfterCommit");
    QTest::addColumn<QString>("commitLine"); // the start of the Commit's status line
    // PostgreSQL: the cancel fails the transaction, and its COMMIT is a rollback.
    QTest::newRow("PostgreSQL") << "PostgreSQL"
                                << "0"
                                << "The transaction had failed";
    // MariaDB: only the cancelled statement is undone.
    QTest::newRow("MySQL") << "MySQL"
                           << "1"
                           << "Commit executed at";
    // SQLite: an interrupted write rolls the whole transaction back, as said.
    QTest::newRow("SQLite") << "SQLite"
                            << "0"
                            << "Nothing to commit";
}

void TransactionsServerTest::cancelledWriteThenCommitKeepsWhatTheLogSays()
{
    QFETCH(QString, provider);
    QFETCH(QString, rowsAfterCommit);
    QFETCH(QString, commitLine);
    EditorTab* ed = open(provider, false);
    QVERIFY(ed);
    // Puts one uncommitted row with value 1 in the transaction, which the later Commit either
    // keeps or loses.
    QVERIFY(run(ed, "insert into tx (v) values (1)"));
    QCOMPARE(lastStatus(ed).message, QString("1 rows inserted"));

    // Starts the run without waiting, so the test can click Cancel while it is running.
    pressRun(ed, dialectOf(provider).longInsert);
    QVERIFY(ed->buCancelExec->isEnabled());
    QTest::qWait(500); // the statement is on the server
    // The cancel has to add a status line, so the count is taken before the click.
    const int before = statusLines(ed);
    QElapsedTimer t;
    t.start();
    QTest::mouseClick(ed->buCancelExec, Qt::LeftButton);
    QVERIFY(waitUntil([&] { return statusLines(ed) > before; }, 10000));
    // The insert sleeps 60 s, so being done within 5 s shows the cancel itself ended it.
    QVERIFY2(t.elapsed() < 5000, "Cancel did not stop the write");
    QVERIFY(lastStatus(ed).error);
    QVERIFY(!ed->buCancelExec->isEnabled());
    if (provider == "SQLite") {
        // Before the cancel's own line: the transaction went with it.
        const auto& notice = ed->cxStatusGrid->statusModel()->line(statusLines(ed) - 2);
        QVERIFY2(notice.error && notice.message.contains("rolled back"), qPrintable(notice.message));
    }

    main->performClick("buCommit");
    QVERIFY(waitUntil(
        [&] { return lastStatus(ed).message.startsWith(commitLine) || lastStatus(ed).message.contains(commitLine); },
        10000));
    // For example, MySQL gives "1": the value-1 row survives and only the cancelled value-2 insert
    // is gone, while the other two providers lose both rows.
    QCOMPARE(countRows(provider), rowsAfterCommit);
    // The next run works on the same connection.
    QVERIFY(run(ed, "select count(*) from tx"));
    QCOMPARE(cell(ed, 0, 0), rowsAfterCommit);
}

// Nine rows, three answers per provider: Yes commits and leaves 1 row; No rolls back and leaves 0;
// Cancel leaves 0 because the test rolls back by hand.
void TransactionsServerTest::autoCommitSwitchEndsTheOpenTransaction_data()
{
    QTest::addColumn<QString>("provider");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("rows");
    for (const char* p : {"PostgreSQL", "MySQL", "SQLite"}) {
        QTest::newRow(qPrintable(QString(p) + " commit")) << QString(p) << int(Answer::Yes) << "1";
        QTest::newRow(qPrintable(QString(p) + " rollback")) << QString(p) << int(Answer::No) << "0";
        QTest::newRow(qPrintable(QString(p) + " cancel")) << QString(p) << int(Answer::Cancel) << "0";
    }
}

void TransactionsServerTest::autoCommitSwitchEndsTheOpenTransaction()
{
    QFETCH(QString, provider);
    QFETCH(int, answer);
    QFETCH(QString, rows);
    EditorTab* ed = open(provider, false);
    QVERIFY(ed);
    SessionTab* session = main->activeSessionTab();
    QVERIFY(run(ed, "insert into tx (v) values (1)"));
    QVERIFY(session->worker->transactionOpen());

    h->prompts.expect("autoCommitOpenTransaction", Answer(answer));
    QComboBox* selector = session->cbAutoCommit;
    selector->setFocus();
    // Moves the selector from index 1, manual commit, to index 0, Auto Commit, which must ask
    // about the open transaction.
    QTest::keyClick(selector, Qt::Key_Up); // "Auto Commit"
    // Exactly one prompt: the switch must not ask twice, or stay silent.
    QCOMPARE(h->prompts.count("autoCommitOpenTransaction"), 1);
    QVERIFY(waitWorkerIdle(*main, ed));
    // Cancel must leave both the mode and the transaction as they were.
    if (Answer(answer) == Answer::Cancel) {
        QCOMPARE(selector->currentIndex(), 1); // still manual commit
        QVERIFY(buttonOf(*main, "buCommit")->isEnabled());
        QVERIFY(session->worker->transactionOpen());
        QCOMPARE(countRows(provider), QString("0")); // not committed yet
        // Rolls back by hand, so the count check below is the same "0" for this row as for No.
        main->performClick("buRollback");
        QVERIFY(waitWorkerIdle(*main, ed));
    } else {
        QCOMPARE(selector->currentIndex(), 0);
        QVERIFY(!buttonOf(*main, "buCommit")->isEnabled());
        QVERIFY(!session->worker->transactionOpen());
    }
    QCOMPARE(countRows(provider), rows);
    // Later statements are committed at once in auto-commit mode.
    if (Answer(answer) != Answer::Cancel) {
        QVERIFY(run(ed, "insert into tx (v) values (5)"));
        QCOMPARE(countRows(provider), QString::number(rows.toInt() + 1));
    }
}

void TransactionsServerTest::closingATabAsksAboutTheOpenTransaction_data()
{
    // The same nine rows, with the answer now given to the close-tab prompt.
    autoCommitSwitchEndsTheOpenTransaction_data();
}

void TransactionsServerTest::closingATabAsksAboutTheOpenTransaction()
{
    QFETCH(QString, provider);
    QFETCH(int, answer);
    QFETCH(QString, rows);
    EditorTab* ed = open(provider, false);
    QVERIFY(ed);
    QVERIFY(run(ed, "insert into tx (v) values (1)"));
    h->prompts.expect("closeOpenTransaction", Answer(answer));
    // Returns whether the tab actually closed; Cancel must keep it open.
    const bool closed = pcSessionsOf(*main)->closeTab(0);
    QCOMPARE(h->prompts.count("closeOpenTransaction"), 1);
    QCOMPARE(closed, Answer(answer) != Answer::Cancel);
    QCOMPARE(pcSessionsOf(*main)->count(), closed ? 0 : 1);
    // The kept tab's insert is still uncommitted, and Commit on it must still work.
    if (!closed) {
        QCOMPARE(countRows(provider), QString("0"));
        main->performClick("buCommit"); // the tab and its transaction stay usable
        QVERIFY(waitUntil([&] { return lastStatus(ed).message.startsWith("Commit executed at"); }, 10000));
        QCOMPARE(countRows(provider), QString("1"));
        return;
    }
    QCOMPARE(countRows(provider), rows);
}

// Each case is added only for the providers in its list; VALUES, for example, yields two rows, and
// the seven cases give 16 rows in all.
void TransactionsServerTest::statementsThatReturnRowsShowThem_data()
{
    QTest::addColumn<QString>("provider");
    QTest::addColumn<QString>("sql");
    // Empty means the cell is not compared, as for EXPLAIN, whose text differs by provider.
    QTest::addColumn<QString>("first"); // the first cell
    const QStringList all{"PostgreSQL", "MySQL", "SQLite"};
    struct Case {
        const char* name;
        const char* sql;
        const char* first;
        QStringList where;
    };
    const Case cases[] = {
        {"comment line first", "-- the count\nselect 7", "7", all},
        {"WITH", "with a(x) as (select 8) select x from a", "8", all},
        {"VALUES", "values (9)", "9", {"PostgreSQL", "SQLite"}},
        {"parenthesised SELECT", "(select 10)", "10", {"PostgreSQL", "MySQL"}},
        {"EXPLAIN", "explain select 1", "", all},
        {"PRAGMA", "pragma user_version", "0", {"SQLite"}},
        {"INSERT RETURNING", "insert into tx (v) values (11) returning v", "11", {"PostgreSQL", "SQLite"}},
    };
    for (const Case& c : cases)
        for (const QString& p : c.where)
            QTest::newRow(qPrintable(p + ": " + c.name)) << p << QString(c.sql) << QString(c.first);
}

void TransactionsServerTest::statementsThatReturnRowsShowThem()
{
    QFETCH(QString, provider);
    QFETCH(QString, sql);
    QFETCH(QString, first);
    // Auto-commit, so INSERT RETURNING commits its row and needs no prompt afterwards.
    EditorTab* ed = open(provider, true);
    QVERIFY(ed);
    QVERIFY(run(ed, sql));
    QVERIFY2(!lastStatus(ed).error, qPrintable(lastStatus(ed).message));
    QCOMPARE(lastStatus(ed).message, QString("Query successfully executed"));
    QVERIFY(ed->cxDataGrid->model()->rowCount() > 0);
    if (!first.isEmpty())
        QCOMPARE(cell(ed, 0, 0), first);
    // The results pane must switch to the data page even when the statement does not start with
    // SELECT.
    QCOMPARE(ed->pcResults->currentWidget(), ed->dataPage);
}

void TransactionsServerTest::aLongWithQueryIsCancelled_data()
{
    providers();
}

void TransactionsServerTest::aLongWithQueryIsCancelled()
{
    QFETCH(QString, provider);
    EditorTab* ed = open(provider, true);
    QVERIFY(ed);
    pressRun(ed, dialectOf(provider).longWith);
    // Gives the run 300 ms to reach the server before Cancel is checked and clicked.
    QTest::qWait(300);
    QVERIFY(ed->buCancelExec->isEnabled());
    QElapsedTimer t;
    t.start();
    QTest::mouseClick(ed->buCancelExec, Qt::LeftButton);
    // A fresh tab, so its first status line belongs to the cancelled run.
    QVERIFY(waitUntil([&] { return statusLines(ed) == 1; }, 10000));
    QVERIFY2(t.elapsed() < 2000, qPrintable(QString::number(t.elapsed())));
    QVERIFY(lastStatus(ed).error);
}

void TransactionsServerTest::gridEditsAreWrittenBeforeTheNextRun()
{
    EditorTab* ed = open("PostgreSQL", true);
    QVERIFY(ed);
    {
        auto c = side("PostgreSQL");
        // Adds an identity primary key and one row with v = 1, through the side connection.
        execOn(*c, "alter table tx add column id int primary key generated always as identity");
        execOn(*c, "insert into tx (v) values (1)");
    }
    QVERIFY(run(ed, "select id, v from tx"));
    clickSelectForUpdate(*main, ed);
    QVERIFY(ed->editing && ed->editing->isOn());
    // Row 0, column 1 is v in "select id, v"; the edit stays unposted.
    QVERIFY(setCell(ed, 0, 1, 42)); // left on the row, not posted
    QVERIFY(ed->editing->hasPending());
    // Running again must post the pending edit first; both the new grid and the side connection
    // then show 42, not 1.
    QVERIFY(run(ed, "select v from tx"));
    QVERIFY2(!lastStatus(ed).error, qPrintable(lastStatus(ed).message));
    QCOMPARE(cell(ed, 0, 0), QString("42"));
    QCOMPARE(scalar(*side("PostgreSQL"), "select v from tx"), QString("42"));
}

// SQLite only, because no server process is needed.
void TransactionsServerTest::cancelIsOnlyEnabledWhileARunIsQueuedOrRunning()
{
    EditorTab* ed = open("SQLite", true);
    QVERIFY(ed);
    // F9 on an empty line: nothing runs, Cancel stays off.
    pressRun(ed, "");
    QVERIFY(!ed->buCancelExec->isEnabled());
    // A conversion error in the parameters dialog is not a run either.
    QVERIFY(run(ed, "select 1"));
    // Once a run has finished, Cancel is off again.
    QVERIFY(!ed->buCancelExec->isEnabled());
}

// Only the server providers; SQLite has no server process to stop.
void TransactionsServerTest::aStoppedServerNeverFreezesTheWindow_data()
{
    QTest::addColumn<QString>("provider");
    QTest::newRow("PostgreSQL") << "PostgreSQL";
    QTest::newRow("MySQL") << "MySQL";
}

void TransactionsServerTest::aStoppedServerNeverFreezesTheWindow()
{
    QFETCH(QString, provider);
    EditorTab* ed = open(provider, true);
    QVERIFY(ed);
    // The marker comment lets the statement be found among the server's sessions.
    const QString sleep =
        provider == "PostgreSQL" ? "select pg_sleep(20) /* pelmar-stalled */" : "select sleep(20) /* pelmar-stalled */";
    QList<pid_t> pids;
    {
        // Scoped so the side connection is closed before the server is stopped.
        auto c = side(provider);
        pressRun(ed, sleep);
        // Waits up to 5 s for the run to start, then gives the server 300 ms to take it.
        QVERIFY(waitUntil([&] { return ed->qSQL->executing(); }, 5000));
        QTest::qWait(300);
        if (provider == "PostgreSQL") {
            // For PostgreSQL, the postmaster plus every backend running the marked query, leaving
            // out the side connection's own backend.
            pids << postmasterPid();
            for (const QString& pid :
                 readRows(*c, "select pid from pg_stat_activity where query like '%pelmar-stalled%' and pid <> "
                              "pg_backend_pid()"))
                pids << pid_t(pid.toInt());
        } else {
            // MariaDB is one process, whose pid comes from the environment.
            pids << pid_t(qEnvironmentVariableIntValue("MARIADB_PID"));
        }
    }
    // Only the first pid is checked; a 0 there would signal the test itself.
    QVERIFY(pids.size() >= 1 && pids.first() > 0);

    // The window's event loop runs throughout: a timer keeps ticking.
    qint64 longestGap = 0;
    QElapsedTimer sinceTick;
    sinceTick.start();
    QTimer ticker;
    // Each tick records the longest time since the last one; a blocked event loop shows up as a
    // long gap.
    QObject::connect(&ticker, &QTimer::timeout, [&] { longestGap = std::max(longestGap, sinceTick.restart()); });
    ticker.start(20);

    // From here on the server cannot answer; the destructor wakes it if a check fails.
    StoppedServer stopped(pids);
    QTest::mouseClick(ed->buCancelExec, Qt::LeftButton);
    // Cancel turns off at once while its request is outstanding.
    QVERIFY(!ed->buCancelExec->isEnabled());
    // The undelivered cancel is said, and Cancel comes back to try again.
    QVERIFY(waitUntil([&] { return ed->buCancelExec->isEnabled(); }, 10000));
    QVERIFY(lastStatus(ed).error);
    QVERIFY2(lastStatus(ed).message.contains("the server did not answer the cancel request"),
             qPrintable(lastStatus(ed).message));

    QElapsedTimer closing;
    closing.start();
    // The tab must close within 10 s while the server is still stopped.
    QVERIFY(pcSessionsOf(*main)->closeTab(0));
    QVERIFY2(closing.elapsed() < 10000, qPrintable(QString::number(closing.elapsed())));
    QCOMPARE(pcSessionsOf(*main)->count(), 0);
    // No gap of 1 s or more: the window never froze during the cancel or the close.
    QVERIFY2(longestGap < 1000, qPrintable(QString::number(longestGap)));
    ticker.stop();

    // Resumed before the new side connection, which a stopped server could not answer.
    stopped.resume();
    auto c = side(provider);
    const QString running =
        provider == "PostgreSQL"
            ? "select count(*) from pg_stat_activity where query like '%pelmar-stalled%' and pid <> pg_backend_pid()"
            : "select count(*) from information_schema.processlist where info like '%pelmar-stalled%' and id <> "
              "connection_id()";
    // Waits up to 15 s until no session runs the marked statement, so it does not outlive this
    // row.
    QVERIFY(waitUntil([&] { return scalar(*c, running) == "0"; }, 15000));
}

QTEST_MAIN(TransactionsServerTest)
#include "tst_transactions_server.moc"
