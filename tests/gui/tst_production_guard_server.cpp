// The guard of production connections, through the window against the real
// servers: the question before a change on a Production connection (and
// none before a query), No leaving the table as it was, UPDATE or DELETE
// without WHERE asking everywhere, and read-only connections refused by the
// server itself.
#include "editor_tools_support.h"
#include "run_support.h"
#include "server_db_support.h"

#include "app/windows/production_guard.h"

#include <QTemporaryDir>

using namespace pelmar;
using namespace pelmar::test;

class ProductionGuardServerTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void productionAsksBeforeAChangeOnly_data();
    void productionAsksBeforeAChangeOnly();
    void updateWithoutWhereAsksOnEveryConnection();
    void readOnlyConnectionIsRefusedByTheServer_data();
    void readOnlyConnectionIsRefusedByTheServer();

private:
    // Opens the provider's test connection as "guard" with a table g holding
    // the one row v = 1.
    EditorTab* open(const QString& provider, int environment, bool readOnly = false);
    std::unique_ptr<db::Connection> side(const QString& provider);
    QString rowsOf(const QString& provider);

    std::unique_ptr<Harness> h;
    std::unique_ptr<TestMain> main;
    QTemporaryDir dir;
};

void ProductionGuardServerTest::initTestCase()
{
    QVERIFY2(!serverEnv("PELMAR_PG_PORT").isEmpty() && !serverEnv("PELMAR_MYSQL_PORT").isEmpty(),
             "PELMAR_PG_* / PELMAR_MYSQL_* not set: run through scripts/test");
}

void ProductionGuardServerTest::init()
{
    openWindow(h, main);
}

void ProductionGuardServerTest::cleanup()
{
    closeWindow(h, main);
    dropOnServers({"drop table if exists g"});
}

std::unique_ptr<db::Connection> ProductionGuardServerTest::side(const QString& provider)
{
    return sideOf(provider, dir, "guard.sqlite3");
}

QString ProductionGuardServerTest::rowsOf(const QString& provider)
{
    return readRows(*side(provider), "select v from g order by v").join(",");
}

EditorTab* ProductionGuardServerTest::open(const QString& provider, int environment, bool readOnly)
{
    {
        auto c = side(provider);
        execOn(*c, "drop table if exists g");
        execOn(*c, "create table g (v int)");
        execOn(*c, "insert into g (v) values (1)");
    }
    StoredConnection s =
        provider == "SQLite" ? sqliteConnection(dir.filePath("guard.sqlite3")) : serverConnection(provider);
    s.environment = environment;
    ConnectionProfile p = profileOf("guard", s);
    p.readOnly = readOnly;
    storeProfile(*h->dm, p);
    if (!openConnection(*main, "guard"))
        return nullptr;
    return main->activeEditorTab();
}

static void providers()
{
    QTest::addColumn<QString>("provider");
    for (const char* p : {"PostgreSQL", "MySQL", "SQLite"})
        QTest::newRow(p) << QString(p);
}

void ProductionGuardServerTest::productionAsksBeforeAChangeOnly_data()
{
    providers();
}

void ProductionGuardServerTest::productionAsksBeforeAChangeOnly()
{
    QFETCH(QString, provider);
    EditorTab* ed = open(provider, kProductionEnvironment);
    QVERIFY(ed);
    // The band on the connection tab and on its editor.
    QVERIFY(productionBand(main->activeSessionTab()));
    QTRY_VERIFY(productionBand(main->activeSessionTab())->isVisible());
    QVERIFY(productionBand(ed));
    QTRY_VERIFY(productionBand(ed)->isVisible());

    // A query runs without a question (one would be unexpected and fail the test).
    QVERIFY(run(ed, "select v from g"));
    QVERIFY(!lastStatus(ed).error);
    QCOMPARE(h->prompts.count("productionChange"), 0);

    // No: nothing is queued, nothing reaches the server.
    h->prompts.expect("productionChange", Answer::No);
    const int before = statusLines(ed);
    pressRun(ed, "/* add one */ insert into g (v) values (2)");
    QVERIFY(waitWorkerIdle(*main, ed));
    QTest::qWait(200);
    QCOMPARE(statusLines(ed), before);
    QVERIFY(h->prompts.allAnswered());
    QVERIFY2(h->prompts.asked().last().text.contains("\"guard\""), qPrintable(h->prompts.asked().last().text));
    QCOMPARE(rowsOf(provider), QString("1"));

    // Yes: it runs.
    h->prompts.expect("productionChange", Answer::Yes);
    QVERIFY(run(ed, "insert into g (v) values (2)"));
    QVERIFY2(!lastStatus(ed).error, qPrintable(lastStatus(ed).message));
    QCOMPARE(rowsOf(provider), QString("1,2"));

    // A second editor of the connection carries the band too.
    QTest::keyClick(ed->seSQL, Qt::Key_T, Qt::ControlModifier);
    EditorTab* second = main->activeEditorTab();
    QVERIFY(second && second != ed);
    QVERIFY(productionBand(second));
}

void ProductionGuardServerTest::updateWithoutWhereAsksOnEveryConnection()
{
    EditorTab* ed = open("PostgreSQL", 0);
    QVERIFY(ed);
    QVERIFY(!productionBand(main->activeSessionTab()));
    QVERIFY(!productionBand(ed));
    // A change with WHERE on a development connection: no question.
    QVERIFY(run(ed, "update g set v = 3 where v = 1"));
    QCOMPARE(rowsOf("PostgreSQL"), QString("3"));

    h->prompts.expect("unfilteredWrite", Answer::No);
    const int before = statusLines(ed);
    pressRun(ed, "delete from g");
    QVERIFY(waitWorkerIdle(*main, ed));
    QCOMPARE(statusLines(ed), before);
    QVERIFY(h->prompts.allAnswered());
    QCOMPARE(rowsOf("PostgreSQL"), QString("3"));

    h->prompts.expect("unfilteredWrite", Answer::Yes);
    QVERIFY(run(ed, "update g set v = 4"));
    QCOMPARE(rowsOf("PostgreSQL"), QString("4"));
}

void ProductionGuardServerTest::readOnlyConnectionIsRefusedByTheServer_data()
{
    QTest::addColumn<QString>("provider");
    QTest::addColumn<QString>("serverMessage");
    QTest::newRow("PostgreSQL") << "PostgreSQL"
                                << "read-only transaction";
    QTest::newRow("MySQL") << "MySQL"
                           << "READ ONLY transaction";
    QTest::newRow("SQLite") << "SQLite"
                            << "readonly database";
}

void ProductionGuardServerTest::readOnlyConnectionIsRefusedByTheServer()
{
    QFETCH(QString, provider);
    QFETCH(QString, serverMessage);
    EditorTab* ed = open(provider, 0, true);
    QVERIFY(ed);
    QVERIFY(run(ed, "select v from g"));
    QVERIFY(!lastStatus(ed).error);
    QCOMPARE(cell(ed, 0, 0), QString("1"));

    QVERIFY(run(ed, "update g set v = 2 where v = 1"));
    QVERIFY(lastStatus(ed).error);
    QVERIFY2(lastStatus(ed).message.contains(serverMessage, Qt::CaseInsensitive), qPrintable(lastStatus(ed).message));
    QCOMPARE(rowsOf(provider), QString("1"));

    // The grid's editing is refused with a word, not switched on.
    h->prompts.expect("readOnlyConnection");
    clickSelectForUpdate(*main, ed);
    QVERIFY(h->prompts.allAnswered());
    QVERIFY(!ed->editing || !ed->editing->isOn());
}

QTEST_MAIN(ProductionGuardServerTest)
#include "tst_production_guard_server.moc"
