// Edited, inserted and deleted result rows written back to PostgreSQL and
// MariaDB, in auto-commit and in manual-commit mode (Commit and Rollback).
#include "editor_tools_support.h"

#include <QTableView>
#include <QToolButton>

using namespace pelmar;
using namespace pelmar::test;

namespace
{

// A provider of "PostgreSQL" takes postgresConnection; any other name builds a MySQL-provider
// connection whose server, port, user, password and database come from the PELMAR_MYSQL_* values
// read through serverEnv, so the MariaDB rows run against whatever those values name.
StoredConnection serverConnection(const QString& provider, bool autoCommit)
{
    if (provider == "PostgreSQL")
        return postgresConnection(autoCommit);
    StoredConnection c;
    c.provider = "MySQL";
    c.server = serverEnv("PELMAR_MYSQL_HOST");
    c.port = serverEnv("PELMAR_MYSQL_PORT");
    c.user = serverEnv("PELMAR_MYSQL_USER");
    c.password = serverEnv("PELMAR_MYSQL_PASSWORD");
    c.database = serverEnv("PELMAR_MYSQL_DB");
    c.autoCommit = autoCommit;
    return c;
}

} // namespace

class EditorToolsServerTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void rowsReachTheServer_data();
    void rowsReachTheServer();
    void manualCommitAndRollback_data();
    void manualCommitAndRollback();

private:
    std::unique_ptr<Harness> h;
    std::unique_ptr<TestMain> main;
    std::unique_ptr<db::Connection> reader; // sees only what was committed
    // Active editor of the stored "server" connection, set by open().
    EditorTab* tab = nullptr;
    void open(const QString& provider, bool autoCommit);
    // Rows read through reader; as the expected lists below show, each row's fields are joined by
    // "|" and NULL is shown as "<null>".
    QStringList table(const QString& sql) { return readRows(*reader, sql); }
};

void EditorToolsServerTest::init()
{
    h = std::make_unique<Harness>();
    main = h->makeMain<TestMain>();
    tiOpenOf(*main)->stop();
    main->show();
    QVERIFY(QTest::qWaitForWindowExposed(main.get()));
    tiOpenOf(*main)->stop();
}

void EditorToolsServerTest::cleanup()
{
    // Answering No to saveChanges lets FormClose close the window without stopping on the
    // unsaved-edits question; any prompt the test did not announce then fails the test, reporting
    // the first one's id and text.
    if (main) {
        h->prompts.setDefaultAnswer("saveChanges", Answer::No);
        main->FormClose();
        const auto& unexpected = h->prompts.unexpected();
        QVERIFY2(unexpected.isEmpty(),
                 qPrintable(unexpected.isEmpty() ? QString() : unexpected.first().id + ": " + unexpected.first().text));
    }
    main.reset();
    h.reset();
    reader.reset();
}

void EditorToolsServerTest::open(const QString& provider, bool autoCommit)
{
    // The reader takes the same settings as the stored connection but always auto-commits, and it
    // recreates pelmar_edit with ids 1 to 3 before the editor connects, so each test starts from
    // the same table. QFAIL leaves only this function, which is why callers check
    // QTest::currentTestFailed before going on.
    const StoredConnection c = serverConnection(provider, autoCommit);
    reader = std::make_unique<db::Connection>();
    reader->setProviderName(provider);
    reader->setServer(c.server);
    reader->setPort(c.port.toInt());
    reader->setUserName(c.user);
    reader->setPassword(c.password);
    reader->setDatabase(c.database);
    reader->setAutoCommit(true);
    try {
        reader->connect();
        execOn(*reader, "DROP TABLE IF EXISTS pelmar_edit");
        execOn(*reader, "CREATE TABLE pelmar_edit (id INTEGER PRIMARY KEY, name VARCHAR(40), "
                        "amount NUMERIC(10,2), flag BOOLEAN)");
        execOn(*reader, "INSERT INTO pelmar_edit VALUES (1, 'a', 1.50, true), (2, 'b', NULL, false), "
                        "(3, 'c', 3.00, true)");
    } catch (const Error& e) {
        QFAIL(qPrintable(e.message()));
    }
    storeConnection(*h->dm, "server", c);
    openConnection(*main, "server");
    tab = activeEditor(*main);
    QVERIFY(tab);
}

void EditorToolsServerTest::rowsReachTheServer_data()
{
    QTest::addColumn<QString>("provider");
    QTest::addColumn<QString>("falseText");
    // falseText is how the reader renders a stored false: PostgreSQL's boolean reads back as
    // False, while MariaDB's BOOLEAN is a TINYINT and reads back as 0.
    QTest::newRow("PostgreSQL") << "PostgreSQL"
                                << "False";
    QTest::newRow("MariaDB") << "MySQL"
                             << "0";
}

void EditorToolsServerTest::rowsReachTheServer()
{
    QFETCH(QString, provider);
    QFETCH(QString, falseText);
    open(provider, true);
    if (QTest::currentTestFailed())
        return;
    // shifted is computed and has no table column behind it; the checks below read back only id,
    // name, amount and flag.
    QVERIFY(runSql(*main, tab, "SELECT id, name, amount, flag, id + 100 AS shifted FROM pelmar_edit ORDER BY id"));
    clickSelectForUpdate(*main, tab);
    QVERIFY(tab->editing->isOn());

    // The name holds a single quote, a double quote, a semicolon and a comment marker, so it
    // arrives unchanged only if the write keeps the value out of the SQL text or quotes it fully.
    QVERIFY(setCell(tab, 0, 1, "it's \"x\"; --"));
    QVERIFY(setCell(tab, 0, 2, "12.34"));
    QVERIFY(setCell(tab, 0, 3, "false"));
    tab->editing->buPost->click();
    QVERIFY(waitWorkerIdle(*main, tab));
    QCOMPARE(table("SELECT id, name, amount, flag FROM pelmar_edit WHERE id = 1"),
             QStringList{"1|it's \"x\"; --|12.34|" + falseText});

    QTableView* view = tab->cxDataGrid->view();
    // Row 1 is id 2; once it is deleted the grid holds ids 1 and 3, so the row Insert adds is row
    // 2, and its unset amount reaches the server as NULL.
    view->setCurrentIndex(view->model()->index(1, 0));
    tab->editing->buDelete->click();
    QVERIFY(waitWorkerIdle(*main, tab));
    tab->editing->buInsert->click();
    QVERIFY(setCell(tab, 2, 0, 7));
    QVERIFY(setCell(tab, 2, 1, "seven"));
    tab->editing->buPost->click();
    QVERIFY(waitWorkerIdle(*main, tab));
    QCOMPARE(table("SELECT id, name, amount FROM pelmar_edit ORDER BY id"),
             (QStringList{"1|it's \"x\"; --|12.34", "3|c|3.00", "7|seven|<null>"}));
    QCOMPARE(h->prompts.count("editWriteError"), 0);
}

void EditorToolsServerTest::manualCommitAndRollback_data()
{
    QTest::addColumn<QString>("provider");
    QTest::newRow("PostgreSQL") << "PostgreSQL";
    QTest::newRow("MariaDB") << "MySQL";
}

void EditorToolsServerTest::manualCommitAndRollback()
{
    QFETCH(QString, provider);
    open(provider, false);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(runSql(*main, tab, "SELECT id, name FROM pelmar_edit ORDER BY id"));
    clickSelectForUpdate(*main, tab);

    // With auto-commit off, post writes inside an open transaction: the reader still sees 'a'
    // until Commit and 'kept' after it.
    QVERIFY(setCell(tab, 0, 1, "kept"));
    tab->editing->post();
    QVERIFY(waitWorkerIdle(*main, tab));
    QCOMPARE(table("SELECT name FROM pelmar_edit WHERE id = 1"), QStringList{"a"});
    main->buCommitClick();
    QVERIFY(waitWorkerIdle(*main, tab));
    QCOMPARE(table("SELECT name FROM pelmar_edit WHERE id = 1"), QStringList{"kept"});

    // A failing write (a duplicate key) is undone alone; the transaction lives on.
    h->prompts.expect("editWriteError");
    // Id 3 already exists, so this insert fails on the server; cancel then drops the rejected new
    // row from the grid.
    tab->editing->insertRecord();
    QVERIFY(setCell(tab, 3, 0, 3));
    tab->editing->post();
    QVERIFY(waitWorkerIdle(*main, tab));
    tab->editing->cancel();
    // The same transaction still takes work after the failure: row 1 is renamed and row 2 (id 3)
    // deleted, leaving two grid rows; Rollback undoes both while the committed 'kept' stays.
    QVERIFY(setCell(tab, 1, 1, "gone"));
    tab->editing->post();
    tab->cxDataGrid->view()->setCurrentIndex(tab->cxDataGrid->model()->index(2, 0));
    tab->editing->deleteRecord();
    QVERIFY(waitWorkerIdle(*main, tab));
    QCOMPARE(tab->cxDataGrid->model()->rowCount(), 2);
    main->buRollbackClick();
    QVERIFY(waitWorkerIdle(*main, tab));
    QCOMPARE(table("SELECT id, name FROM pelmar_edit ORDER BY id"), (QStringList{"1|kept", "2|b", "3|c"}));
}

QTEST_MAIN(EditorToolsServerTest)
#include "tst_editor_tools_server.moc"
