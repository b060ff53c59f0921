// Drivers run in a helper process: a driver that crashes gives an error line
// and leaves the window and its tabs alone, the next statement on the same
// tab works; a driver that ignores its cancel is ended within 3 s. Uses the
// Access test file with the MDB Tools driver (whose crash on a condition on
// a Memo column is real) and a tiny faulty ODBC driver of the test suite,
// registered in this test's own odbcinst.ini.
#include "editor_tools_support.h"
#include "run_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>

using namespace pelmar;
using namespace pelmar::test;

namespace
{

} // namespace

// The slots share one temporary folder, set up once by initTestCase with a copy of the Access file
// and an odbcinst.ini, while init and cleanup give each test function its own harness and window.
class DriverProcessServerTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void aCrashingDriverGivesAnErrorLineAndTheTabGoesOn_data();
    void aCrashingDriverGivesAnErrorLineAndTheTabGoesOn();
    void cancelEndsADriverThatIgnoresIt();
    void aCutMemoIsNamedInTheStatusLineAndTheExport();
    void anAccessCountIsANumber();
    void aServerMessageKeepsEveryLine();
    void manualCommitRowWritesNeedNoSavepoints_data();
    void manualCommitRowWritesNeedNoSavepoints();

private:
    // Kept for the whole run of the class: holds test.mdb, this class's odbcinst.ini and
    // per-function files such as cut.csv and row-write.sqlite3.
    QTemporaryDir dir_;
    QString mdb_;
    std::unique_ptr<Harness> h;
    std::unique_ptr<TestMain> main;
    // Stores a profile named after the provider and opens it; returns the active editor tab, or
    // nullptr when opening gave no tab.
    EditorTab* open(const QString& provider);
};

void DriverProcessServerTest::initTestCase()
{
    const QString fixture = serverEnv("PELMAR_ACCESS_MDB");
    QVERIFY2(!fixture.isEmpty(), "PELMAR_ACCESS_MDB not set: run through scripts/test");
    QVERIFY(dir_.isValid());
    mdb_ = dir_.filePath("test.mdb");
    // Copied so that writes from the manual-commit rows land in the temporary copy; owner read and
    // write are then set whatever the fixture's permissions are.
    QVERIFY(QFile::copy(fixture, mdb_));
    QFile(mdb_).setPermissions(QFile::ReadOwner | QFile::WriteOwner);

    // This test's odbcinst.ini: the test servers' drivers plus the faulty one.
    QString ini;
    // The shared driver list is read first so the test servers' drivers stay registered; if it
    // cannot be opened, the written file lists only the faulty driver.
    QFile shared(qEnvironmentVariable("ODBCSYSINI") + "/" + qEnvironmentVariable("ODBCINSTINI", "odbcinst.ini"));
    if (shared.open(QIODevice::ReadOnly))
        ini = QString::fromUtf8(shared.readAll()) + "\n";
    // The section name is what DRIVER={Pelmar Faulty} in open() refers to; the library path comes
    // from a macro, so it is fixed when the tests are compiled.
    ini += QStringLiteral("[Pelmar Faulty]\nDescription=Crashes or hangs on purpose\nDriver=%1\nUsageCount=1\n")
               .arg(PELMAR_FAULTY_ODBC_DRIVER);
    QFile own(dir_.filePath("odbcinst.ini"));
    QVERIFY(own.open(QIODevice::WriteOnly));
    own.write(ini.toUtf8());
    own.close();
    // Pointing ODBCSYSINI at the temporary folder makes the ODBC driver manager read this copy;
    // initTestCase runs before every init, so no connection opens earlier.
    qputenv("ODBCSYSINI", dir_.path().toLocal8Bit());
    qputenv("ODBCINSTINI", "odbcinst.ini");
}

void DriverProcessServerTest::init()
{
    openWindow(h, main);
}

void DriverProcessServerTest::cleanup()
{
    closeWindow(h, main);
}

EditorTab* DriverProcessServerTest::open(const QString& provider)
{
    StoredConnection c;
    c.provider = provider;
    // Three kinds of profile: Access uses the copied file, "PostgreSQL over ODBC" builds a
    // connection string from environment values, and any other provider, the "ODBC" rows, uses the
    // faulty driver.
    if (provider == "Access") {
        c.database = mdb_;
    } else if (provider == "PostgreSQL over ODBC") {
        // The profile keeps the name "PostgreSQL over ODBC" while its provider becomes plain ODBC.
        c.provider = "ODBC";
        c.server = QString("DSN=%1;Port=%2;UID=%3;PWD=%4")
                       .arg(serverEnv("PELMAR_ODBC_PG_DSN"), serverEnv("PELMAR_PG_PORT"), serverEnv("PELMAR_PG_USER"),
                            serverEnv("PELMAR_PG_PASSWORD"));
    } else {
        // Only this profile sets driverProcess.
        c.server = "DRIVER={Pelmar Faulty}";
        c.driverProcess = true; // saved with the profile, read back by the opening
    }
    // The provider text doubles as the profile name that openConnection looks up.
    storeConnection(*h->dm, provider, c);
    SessionTab* tab = openConnection(*main, provider);
    return tab ? main->activeEditorTab() : nullptr;
}

void DriverProcessServerTest::aCrashingDriverGivesAnErrorLineAndTheTabGoesOn_data()
{
    // Each row gives a statement that kills the driver, the exact error line expected, and a
    // harmless statement with its first cell, run both before and after the crash.
    QTest::addColumn<QString>("provider");
    QTest::addColumn<QString>("crash");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("next");
    QTest::addColumn<QString>("firstCell");
    QTest::newRow("Access, condition on a Memo column")
        << "Access"
        << "select ID from Tabelle1 where f2 is null"
        << "The Access driver stopped unexpectedly (signal 11) while running this statement"
        << "select ID from Tabelle1 where ID > 6"
        << "7";
    // The row is named "ODBC" so that open() picks the faulty driver; the expected line names the
    // driver library and the signal it died of.
    QTest::newRow("ODBC driver that aborts")
        << "ODBC"
        << "select crash"
        << "The ODBC driver libpelmar_faulty_odbc.so stopped unexpectedly (signal 6) while running this statement"
        << "select 1"
        << "1";
}

void DriverProcessServerTest::aCrashingDriverGivesAnErrorLineAndTheTabGoesOn()
{
    QFETCH(QString, provider);
    QFETCH(QString, crash);
    QFETCH(QString, error);
    QFETCH(QString, next);
    QFETCH(QString, firstCell);
    EditorTab* ed = open(provider);
    QVERIFY(ed);
    // A working first run shows the connection is sound, so the later error can only come from the
    // crash statement.
    QVERIFY(run(ed, next));
    QVERIFY2(!lastStatus(ed).error, qPrintable(lastStatus(ed).message));

    QVERIFY(run(ed, crash));
    QVERIFY(lastStatus(ed).error);
    QCOMPARE(lastStatus(ed).message, error);
    QCOMPARE(statusCaption(ed), QString("Status (Error)"));
    // The window is still visible, so only the driver's process ended.
    QVERIFY(main->isVisible());

    // Same tab, same profile: this run must succeed and give firstCell, showing the tab
    // reconnected to a working driver.
    QVERIFY(run(ed, next));
    QVERIFY2(!lastStatus(ed).error, qPrintable(lastStatus(ed).message));
    QCOMPARE(cell(ed, 0, 0), firstCell);
}

void DriverProcessServerTest::cancelEndsADriverThatIgnoresIt()
{
    EditorTab* ed = open("ODBC");
    QVERIFY(ed);
    pressRun(ed, "select sleep");
    // Polls until the tab reports the statement executing, since pressRun does not wait for the
    // result.
    QVERIFY(waitUntil([&] { return ed->qSQL->executing(); }, 5000));
    QTest::qWait(200); // the driver is inside its sleep
    QVERIFY(ed->buCancelExec->isEnabled());
    // The timer starts right before the click, so elapsed covers only the cancel up to the status
    // line, and it must stay under 3000 ms.
    QElapsedTimer t;
    t.start();
    QTest::mouseClick(ed->buCancelExec, Qt::LeftButton);
    // A single status line means the cancelled statement has finished with its entry, which must
    // be an error.
    QVERIFY(waitUntil([&] { return statusLines(ed) == 1; }, 10000));
    QVERIFY2(t.elapsed() < 3000, qPrintable(QString("the cancel took %1 ms").arg(t.elapsed())));
    QVERIFY(lastStatus(ed).error);

    // After the forced end, the same tab runs a new statement and reads its cell.
    QVERIFY(run(ed, "select 1"));
    QVERIFY2(!lastStatus(ed).error, qPrintable(lastStatus(ed).message));
    QCOMPARE(cell(ed, 0, 0), QString("1"));
}

void DriverProcessServerTest::aCutMemoIsNamedInTheStatusLineAndTheExport()
{
    EditorTab* ed = open("Access");
    QVERIFY(ed);
    // Row 6 holds 63,377 characters; the driver hands over 16,383.
    QVERIFY(run(ed, "select ID, f2 from Tabelle1"));
    QVERIFY2(!lastStatus(ed).error, qPrintable(lastStatus(ed).message));
    const QString warning = "Cut at the driver's limit: column f2 (1 cell at 16383 characters)";
    // The cut warning follows the success text after one space.
    QCOMPARE(lastStatus(ed).message, "Query successfully executed. " + warning);

    const QString path = dir_.filePath("cut.csv");
    // Scripted answers: the export path, the cut-values notice, and No to opening the file.
    h->prompts.expectFile("sdExport", path);
    h->prompts.expect("exportCutValues");
    h->prompts.expect("exportOpen", Answer::No);
    main->performClick("buExportCSV");
    QVERIFY(QFileInfo::exists(path));
    // The notice is shown once; the loop keeps the text of the last exportCutValues prompt, which
    // must equal the status-line warning word for word.
    QCOMPARE(h->prompts.count("exportCutValues"), 1);
    QString said;
    for (const auto& a : h->prompts.asked())
        if (a.id == "exportCutValues")
            said = a.text;
    QCOMPARE(said, warning);
}

void DriverProcessServerTest::anAccessCountIsANumber()
{
    EditorTab* ed = open("Access");
    QVERIFY(ed);
    QVERIFY(run(ed, "select count(*) from Tabelle1"));
    QVERIFY2(!lastStatus(ed).error, qPrintable(lastStatus(ed).message));
    // Eight rows; the count shows as the text "8" but is typed Decimal, so it is right-aligned.
    QCOMPARE(cell(ed, 0, 0), QString("8"));
    auto* model = ed->cxDataGrid->model();
    const auto align = model->data(model->index(0, 0), Qt::TextAlignmentRole).value<Qt::Alignment>();
    QVERIFY(align & Qt::AlignRight);
    QCOMPARE(ed->cxDataGrid->result()->field(0).type, db::FieldType::Decimal);
    // Text stays text.
    QVERIFY(run(ed, "select f1 from Tabelle1"));
    // A text column in the same model is left-aligned, so alignment follows the field type.
    QVERIFY(model->data(model->index(0, 0), Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignLeft);
}

void DriverProcessServerTest::aServerMessageKeepsEveryLine()
{
    // Stops early when no DSN is configured, before open() builds a connection string from empty
    // values.
    QVERIFY2(!serverEnv("PELMAR_ODBC_PG_DSN").isEmpty(), "PELMAR_ODBC_PG_DSN not set: run through scripts/test");
    EditorTab* ed = open("PostgreSQL over ODBC");
    QVERIFY(ed);
    // The misspelt keyword draws a syntax error from the server, whose message spans several
    // lines.
    QVERIFY(run(ed, "select * fromm x"));
    QVERIFY(lastStatus(ed).error);
    const QString full = lastStatus(ed).message;
    QVERIFY2(full.contains("syntax error at or near \"fromm\"") && full.contains('\n'), qPrintable(full));
    // section('\n', 1) is everything after the first line; it must hold non-blank text, so the
    // message keeps its later lines.
    QVERIFY2(full.section('\n', 1).trimmed().size() > 0, qPrintable(full));
    // The cell shows every line on one; the tooltip shows the message as it came.
    auto* model = ed->cxStatusGrid->model();
    // The last row of the status grid holds the newest entry.
    const QModelIndex index = model->index(model->rowCount() - 1, StatusModel::StatusColumn);
    const QString shown = model->data(index, Qt::DisplayRole).toString();
    QVERIFY2(!shown.contains('\n') && shown.contains(full.section('\n', 1).trimmed()), qPrintable(shown));
    QCOMPARE(model->data(index, Qt::ToolTipRole).toString(), full);
}

void DriverProcessServerTest::manualCommitRowWritesNeedNoSavepoints_data()
{
    // The SQLite row builds its own table through a set-up; the Access row has no set-up and edits
    // the fixture table.
    QTest::addColumn<QString>("provider");
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("query");
    QTest::newRow("SQLite over ODBC") << "ODBC"
                                      << "create table if not exists sp_write (id integer primary key, v text)"
                                      << "select id, v from sp_write";
    QTest::newRow("Access") << "Access"
                            << ""
                            << "select ID, f1 from Tabelle1";
}

void DriverProcessServerTest::manualCommitRowWritesNeedNoSavepoints()
{
    QFETCH(QString, provider);
    QFETCH(QString, setup);
    QFETCH(QString, query);
    StoredConnection c;
    c.provider = provider;
    // With auto-commit off, row writes stay inside a transaction that only buCommit ends.
    c.autoCommit = false;
    if (provider == "Access")
        c.database = mdb_;
    else // a database of the test's own: other tests list the shared one's tables
        c.server = "DRIVER={Pelmar SQLite3};Database=" + dir_.filePath("row-write.sqlite3");
    storeConnection(*h->dm, "write", c);
    h->prompts.setDefaultAnswer("closeOpenTransaction", Answer::No); // ODBC opens one for any statement
    h->prompts.setDefaultAnswer("unfilteredWrite", Answer::Yes);     // the set-up empties the table
    QVERIFY(openConnection(*main, "write"));
    EditorTab* ed = main->activeEditorTab();
    // The database file lives as long as dir_, so the table is created if missing, emptied and
    // refilled with one row (1, 'a'), then committed, giving the same start each time.
    if (!setup.isEmpty()) {
        QVERIFY(run(ed, setup));
        QVERIFY(run(ed, "delete from sp_write"));
        QVERIFY(run(ed, "insert into sp_write (id, v) values (1, 'a')"));
        main->performClick("buCommit");
        QVERIFY(waitWorkerIdle(*main, ed));
    }
    QVERIFY(run(ed, query));
    QVERIFY2(!lastStatus(ed).error, qPrintable(lastStatus(ed).message));
    // Editing is switched on before the first setCell.
    clickSelectForUpdate(*main, ed);
    h->prompts.setDefaultAnswer("editWriteError", Answer::Ok);
    h->prompts.setDefaultAnswer("editRefused", Answer::Ok);
    // setCell fails when the edit is refused, and then an editRefused prompt must have been shown
    // once.
    if (!setCell(ed, 0, 1, "written")) {
        // The MDB Tools driver names no base tables: the edit is refused,
        // with the reason.
        QCOMPARE(h->prompts.count("editRefused"), 1);
        return;
    }
    // Posting writes the changed row; waitWorkerIdle waits for that write to finish.
    ed->editing->post();
    QVERIFY(waitWorkerIdle(*main, ed));
    // Written, or refused with the driver's own message: never a savepoint
    // the database does not have.
    for (const auto& asked : h->prompts.asked())
        QVERIFY2(!asked.text.contains("savepoint", Qt::CaseInsensitive), qPrintable(asked.text));
    // Only when no write error was reported is the change committed and read back through a new
    // run.
    if (h->prompts.count("editWriteError") == 0) {
        main->performClick("buCommit");
        QVERIFY(waitWorkerIdle(*main, ed));
        QVERIFY(run(ed, query));
        QCOMPARE(cell(ed, 0, 1), QString("written"));
    }
}

QTEST_MAIN(DriverProcessServerTest)
#include "tst_driver_process_server.moc"
