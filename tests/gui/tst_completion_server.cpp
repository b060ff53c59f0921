// Completion in the SQL editor on PostgreSQL, MariaDB and SQLite, typed
// with real keys: tables after FROM, columns after "alias.", a name that
// needs quotes, Ctrl+Space after "sel", Esc, and the preference that turns
// the automatic list off.
#include "server_db_support.h"

#include "app/windows/sql_completion.h"
#include "core/ini_file.h"

#include <QScreen>

using namespace pelmar;
using namespace pelmar::test;

class CompletionServerTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void tablesColumnsAndQuotedNames_data() { serverProviders(); }
    void tablesColumnsAndQuotedNames();
    void ctrlSpaceAfterSelWithTheAutomaticListOff();

private:
    EditorTab* openWithTables(const QString& provider);
    // Types the keys and waits for the list; its entries (empty: none).
    QStringList typeAndWait(SqlEditor* editor, const QString& keys);
    bool listActive(SqlEditor* editor) const { return editor->SendScintilla(QsciScintillaBase::SCI_AUTOCACTIVE) != 0; }

    std::unique_ptr<Harness> h;
    std::unique_ptr<TestMain> main;
    QTemporaryDir dir;
};

namespace
{

QString quoted(const QString& provider, const QString& name)
{
    return provider == "PostgreSQL" ? "\"" + name + "\"" : "`" + name + "`";
}

void dropTables(db::Connection& c, const QString& provider)
{
    execOn(c, "drop table if exists completion18_customers");
    execOn(c, "drop table if exists " + quoted(provider, "Completion18 Mixed"));
}

} // namespace

void CompletionServerTest::initTestCase()
{
    QVERIFY2(!serverEnv("PELMAR_PG_PORT").isEmpty() && !serverEnv("PELMAR_MYSQL_PORT").isEmpty(),
             "PELMAR_PG_* / PELMAR_MYSQL_* not set: run through scripts/test");
}

void CompletionServerTest::init()
{
    openWindow(h, main);
    // The list opens on the screen under the caret: keep the window on it.
    if (main)
        main->setGeometry(QGuiApplication::primaryScreen()->availableGeometry().adjusted(20, 40, -20, -20));
}

void CompletionServerTest::cleanup()
{
    closeWindow(h, main);
    for (const char* provider : {"PostgreSQL", "MySQL"}) {
        try {
            dropTables(*sideConnection(provider), provider);
        } catch (const std::exception&) {
        }
    }
}

EditorTab* CompletionServerTest::openWithTables(const QString& provider)
{
    {
        auto c = sideOf(provider, dir);
        dropTables(*c, provider);
        execOn(*c, "create table completion18_customers (id int, name varchar(20))");
        execOn(*c, "create table " + quoted(provider, "Completion18 Mixed") + " (" + quoted(provider, "Order Total") +
                       " int, note varchar(20))");
    }
    return openProvider(*main, *h, provider, dir);
}

QStringList CompletionServerTest::typeAndWait(SqlEditor* editor, const QString& keys)
{
    QStringList shown;
    bool got = false;
    auto done = connect(&main->completion(), &SqlCompletion::listShown, this, [&](SqlEditor* e, const QStringList& l) {
        if (e == editor) {
            shown = l;
            got = true;
        }
    });
    editor->setFocus();
    QTest::keyClicks(editor, keys);
    // The list of the last key (columns may still be read meanwhile).
    waitUntil([&] { return got && listActive(editor); }, 5000);
    QTest::qWait(50);
    disconnect(done);
    return got && listActive(editor) ? shown : QStringList();
}

void CompletionServerTest::tablesColumnsAndQuotedNames()
{
    QFETCH(QString, provider);
    EditorTab* tab = openWithTables(provider);
    QVERIFY(tab);
    SqlEditor* editor = tab->seSQL;

    // A table after FROM: typing narrows the list; Enter takes the entry.
    QCOMPARE(typeAndWait(editor, "select * from completion18_c"), QStringList({"completion18_customers"}));
    QTest::keyClick(editor, Qt::Key_Return);
    QVERIFY(!listActive(editor));
    QCOMPARE(editor->text(), QString("select * from completion18_customers"));

    // Columns after an alias the FROM clause names; Tab takes the entry.
    QCOMPARE(typeAndWait(editor, " c where c."), QStringList({"id", "name"}));
    QCOMPARE(typeAndWait(editor, "na"), QStringList({"name"}));
    QTest::keyClick(editor, Qt::Key_Tab);
    QCOMPARE(editor->text(), QString("select * from completion18_customers c where c.name"));

    // A name with a blank and capitals comes quoted; so do its columns.
    editor->clear();
    const QString open = provider == "PostgreSQL" ? "\"" : "`";
    QCOMPARE(typeAndWait(editor, "select * from " + open + "Comp"),
             QStringList({quoted(provider, "Completion18 Mixed"), "completion18_customers"}));
    QTest::keyClick(editor, Qt::Key_Return);
    QCOMPARE(editor->text(), "select * from " + quoted(provider, "Completion18 Mixed"));
    QCOMPARE(typeAndWait(editor, " m where m."), QStringList({"note", quoted(provider, "Order Total")}));
    // Esc closes the list and leaves the text.
    QTest::keyClick(editor, Qt::Key_Escape);
    QVERIFY(!listActive(editor));
    QCOMPARE(editor->text(), "select * from " + quoted(provider, "Completion18 Mixed") + " m where m.");
}

void CompletionServerTest::ctrlSpaceAfterSelWithTheAutomaticListOff()
{
    h->dm->GetConfigIniFile()->WriteString("Editor", "AutoCompletion", "0");
    EditorTab* tab = openWithTables("SQLite");
    QVERIFY(tab);
    SqlEditor* editor = tab->seSQL;
    QCOMPARE(typeAndWait(editor, "sel"), QStringList()); // nothing pops up by itself
    bool got = false;
    QStringList shown;
    connect(&main->completion(), &SqlCompletion::listShown, this, [&](SqlEditor*, const QStringList& l) {
        shown = l;
        got = true;
    });
    QTest::keyClick(editor, Qt::Key_Space, Qt::ControlModifier);
    QVERIFY(waitUntil([&] { return got; }, 5000));
    QVERIFY(listActive(editor));
    QVERIFY2(shown.contains("SELECT"), qPrintable(shown.join(",")));
    for (const QString& entry : shown)
        QVERIFY2(entry.startsWith("sel", Qt::CaseInsensitive), qPrintable(entry));
    QTest::keyClick(editor, Qt::Key_Return);
    QCOMPARE(editor->text(), QString(shown.first()));
}

QTEST_MAIN(CompletionServerTest)
#include "tst_completion_server.moc"
