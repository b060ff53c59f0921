// SQL files: opening into a new editor, saving through the dialog with the
// line-ending preference, re-saving the way a file was read, failures.
#include "run_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QToolButton>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace pelmar;
using namespace pelmar::test;

namespace
{

// Creates or truncates the file and writes the bytes, returning the path so the call can nest
// inside openFile; an empty array gives a zero-length file, which connect uses as a new SQLite
// database.
QString writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
    return path;
}

// Returns the raw bytes on disk, so the comparisons see the exact line breaks and encoding marks
// rather than decoded text.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

} // namespace

// QTest runs every test function on one object, so the files folder is shared by all of them,
// while init and cleanup give each function, and each data row, a fresh harness and window.
class SqlFilesTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void resavingKeepsEncodingMarkAndLineBreaks_data();
    void resavingKeepsEncodingMarkAndLineBreaks();
    void dialogSaveUsesTheLineEndingPreference_data();
    void dialogSaveUsesTheLineEndingPreference();
    void textTestEmptyFileAndNoConnection();
    void saveDialogStartsInTheSqlOrDocumentsFolder_data();
    void saveDialogStartsInTheSqlOrDocumentsFolder();
    void savedFilesFollowTheUmask_data();
    void savedFilesFollowTheUmask();
    void failedSaveKeepsTheOldFileAndTheMark();
    void closePromptSavesThatTab();

private:
    std::unique_ptr<Harness> h;
    std::unique_ptr<TestMain> main;
    QTemporaryDir files;
    // Stays null until a test calls connect; openFile and caption dereference it, so they need
    // connect first.
    SessionTab* session = nullptr;
    void connect();
    EditorTab* openFile(const QString& path);
    QString caption(EditorTab* tab) const;
};

// The open timer is stopped before and again after showing, so its step cannot fire in the middle
// of a test even if showing starts it again.
void SqlFilesTest::init()
{
    h = std::make_unique<Harness>();
    main = h->makeMain<TestMain>();
    tiOpenOf(*main)->stop();
    main->show();
    QVERIFY(QTest::qWaitForWindowExposed(main.get()));
    tiOpenOf(*main)->stop();
    session = nullptr;
}

// Answering No to every save question lets the close finish with modified editors. Unexpected
// prompts are checked after the close, so prompts raised by the close itself count too.
void SqlFilesTest::cleanup()
{
    if (main) {
        h->prompts.setDefaultAnswer("saveChanges", Answer::No);
        main->FormClose();
        const auto& unexpected = h->prompts.unexpected();
        QVERIFY2(unexpected.isEmpty(),
                 qPrintable(unexpected.isEmpty() ? QString() : unexpected.first().id + ": " + unexpected.first().text));
    }
    main.reset();
    h.reset();
}

// The database file is named after the test function, so each function gets its own; the rows of a
// data-driven test reuse the name, and writeFile truncates it each time.
void SqlFilesTest::connect()
{
    const QString db = files.filePath(QString::fromLatin1(QTest::currentTestFunction()) + ".sqlite");
    writeFile(db, {});
    storeConnection(*h->dm, "f", sqliteConnection(db));
    session = openConnection(*main, "f");
    QVERIFY(session);
}

// The path is queued as the answer to the open dialog before the action runs. The result is null
// unless exactly one editor tab was added, so a refused or unreadable file yields null.
EditorTab* SqlFilesTest::openFile(const QString& path)
{
    h->prompts.expectFile("odSQL", path);
    const int before = session->pcEditors->count();
    main->acOpenSQLExecute();
    if (session->pcEditors->count() != before + 1)
        return nullptr;
    return activeEditor(*main);
}

// The caption ends in " *" while the tab has unsaved changes, as the comparisons below rely on.
QString SqlFilesTest::caption(EditorTab* tab) const
{
    return session->pcEditors->caption(session->pcEditors->indexOf(tab));
}

// In the Windows-1252 row the single byte E9 is shown as é and written back as the single byte E9
// after the typed x, so the file keeps its encoding.
void SqlFilesTest::resavingKeepsEncodingMarkAndLineBreaks_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");     // what the editor shows
    QTest::addColumn<QByteArray>("saved"); // after typing "x" at the start
    QTest::newRow("LF") << QByteArray("select 1\nfrom t\n") << QString("select 1\nfrom t\n")
                        << QByteArray("xselect 1\nfrom t\n");
    QTest::newRow("CR") << QByteArray("a\rb") << QString("a\rb") << QByteArray("xa\rb");
    QTest::newRow("CR LF, no break at the end") << QByteArray("a\r\nb") << QString("a\r\nb") << QByteArray("xa\r\nb");
    QTest::newRow("UTF-8 mark") << QByteArray("\xEF\xBB\xBF"
                                              "caf\xC3\xA9\n")
                                << QString::fromUtf8("caf\xC3\xA9\n") << QByteArray("\xEF\xBB\xBFxcaf\xC3\xA9\n");
    QTest::newRow("Windows-1252") << QByteArray("caf\xE9\r\n") << QString::fromUtf8("caf\xC3\xA9\r\n")
                                  << QByteArray("xcaf\xE9\r\n");
}

void SqlFilesTest::resavingKeepsEncodingMarkAndLineBreaks()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(QByteArray, saved);
    connect();
    // The preference must not matter for a file that was read.
    IniFile(h->dm->AppDataFolder + "Config.ini").WriteInteger("General", "LineEnding", 2);
    h->dm->LoadGridPreferences();
    const QString path = writeFile(files.filePath("read.sql"), bytes);
    EditorTab* tab = openFile(path);
    QVERIFY(tab);
    QCOMPARE(caption(tab), QString("read.sql"));
    QCOMPARE(tab->seSQL->text(), text);
    QCOMPARE(main->EditorParams().GetEditorFileName(tab->seSQL), path);
    // Right after opening nothing is changed, so Save is disabled.
    QVERIFY(!buttonOf(*main, "buSaveSQL")->isEnabled());

    tab->seSQL->setCursorPosition(0, 0);
    QTest::keyClicks(tab->seSQL, "x");
    QCOMPARE(caption(tab), QString("read.sql *"));
    QTest::keyClick(tab->seSQL, Qt::Key_S, Qt::ControlModifier); // no dialog
    QCOMPARE(readFile(path), saved);
    QCOMPARE(caption(tab), QString("read.sql"));

    // "Save As..." on a tab with a file writes that file, again without asking.
    QTest::keyClicks(tab->seSQL, "y");
    main->pmSaveAsClick();
    // The y goes right after the x. In the UTF-8 mark row the x sits at byte 3, behind the three
    // mark bytes, so y lands at byte 4 and the mark stays first.
    QByteArray again = saved;
    again.insert(saved.indexOf('x') + 1, 'y');
    QCOMPARE(readFile(path), again);
    // Neither save asked for a file name, because the tab is bound to its path.
    QVERIFY(h->prompts.askedIds().filter("sdSQL").isEmpty());
}

void SqlFilesTest::dialogSaveUsesTheLineEndingPreference_data()
{
    QTest::addColumn<int>("lineEnding");
    QTest::addColumn<QByteArray>("firstSave");
    QTest::addColumn<QByteArray>("secondSave"); // after typing "x" at the end
    QTest::newRow("Windows") << 0 << QByteArray("select 1\r\nfrom t\r\n") << QByteArray("select 1\r\nfrom t\r\nx");
    QTest::newRow("Unix") << 1 << QByteArray("select 1\nfrom t\n") << QByteArray("select 1\nfrom t\nx");
    QTest::newRow("Mac OS") << 2 << QByteArray("select 1\rfrom t\r") << QByteArray("select 1\rfrom t\rx");
    // An unknown value such as -1 falls back to CR LF, the same as Windows.
    QTest::newRow("unknown") << -1 << QByteArray("select 1\r\nfrom t\r\n") << QByteArray("select 1\r\nfrom t\r\nx");
}

void SqlFilesTest::dialogSaveUsesTheLineEndingPreference()
{
    QFETCH(int, lineEnding);
    QFETCH(QByteArray, firstSave);
    QFETCH(QByteArray, secondSave);
    connect();
    IniFile(h->dm->AppDataFolder + "Config.ini").WriteInteger("General", "LineEnding", lineEnding);
    h->dm->LoadGridPreferences(); // as at start-up
    EditorTab* tab = activeEditor(*main);
    // The typed breaks are written with the preferred ending at save time; for example, the Unix
    // row expects "select 1\nfrom t\n".
    QTest::keyClicks(tab->seSQL, QString::fromUtf8("select 1\rfrom t\r"));
    QCOMPARE(caption(tab), QString("Editor 1 *"));

    // An existing file is replaced (the dialog asked about overwriting).
    const QString path = writeFile(files.filePath("new.sql"), "old text that is longer than the new one\n");
    h->prompts.expectFile("sdSQL", path);
    main->performClick("buSaveSQL");
    QCOMPARE(readFile(path), firstSave);
    QCOMPARE(caption(tab), QString("new.sql"));
    QVERIFY(tab->isFileBound());
    QCOMPARE(main->EditorParams().GetEditorFileName(tab->seSQL), path);
    QVERIFY(!buttonOf(*main, "buSaveSQL")->isEnabled());
    QVERIFY(QFileInfo(path).isFile());

    // Saved again, now without a dialog: the line ending it was written with.
    QTest::keyClicks(tab->seSQL, "x");
    QTest::keyClick(tab->seSQL, Qt::Key_S, Qt::ControlModifier);
    // The resave keeps the ending of the first save; in the Mac OS row the x follows the final CR.
    QCOMPARE(readFile(path), secondSave);

    // A cancelled dialog writes nothing and keeps the mark.
    main->performClick("buNewEditor");
    EditorTab* other = activeEditor(*main);
    QTest::keyClicks(other->seSQL, "y");
    // An empty path stands for a cancelled dialog.
    h->prompts.expectFile("sdSQL", QString());
    main->acSaveSQLExecute();
    QCOMPARE(caption(other), QString("Editor 2 *"));
    QVERIFY(!other->isFileBound());
}

void SqlFilesTest::textTestEmptyFileAndNoConnection()
{
    // No connection tab: opening asks nothing.
    main->acOpenSQLExecute();
    QVERIFY(h->prompts.asked().isEmpty());

    connect();
    QByteArray zeroAt1000(1200, 'a');
    // The NUL at index 999 lies within the first 1000 bytes and is refused; the one at index 1000
    // lies just past them and the file opens, which pins the size of the window that is checked.
    zeroAt1000[999] = '\0';
    QByteArray zeroAt1001(1200, 'a');
    zeroAt1001[1000] = '\0';
    h->prompts.expect("notTextFile");
    QVERIFY(!openFile(writeFile(files.filePath("binary.sql"), zeroAt1000)));
    QCOMPARE(h->prompts.asked().last().text, QString("Not a text file!"));
    QVERIFY(openFile(writeFile(files.filePath("late.sql"), zeroAt1001)));

    EditorTab* empty = openFile(writeFile(files.filePath("empty.sql"), {}));
    QVERIFY(empty);
    QCOMPARE(empty->seSQL->text(), QString());
    QCOMPARE(caption(empty), QString("empty.sql"));
    QCOMPARE(session->pcEditors->currentWidget(), empty);

    // A file that cannot be read: the error, no new tab.
    const int tabs = session->pcEditors->count();
    // missing.sql is never written, so the dialog succeeds but the read fails.
    h->prompts.expectFile("odSQL", files.filePath("missing.sql"));
    h->prompts.expect("error");
    main->performClick("buOpenSQL");
    QCOMPARE(session->pcEditors->count(), tabs);
}

void SqlFilesTest::saveDialogStartsInTheSqlOrDocumentsFolder_data()
{
    QTest::addColumn<QString>("documents"); // made under the home folder; empty: none
    QTest::addColumn<QString>("sqlFolder"); // "General" "SqlDirectory"; "<files>": the test's folder
    QTest::addColumn<QString>("expected");  // "<home>", "<home>/...", "<files>"
    QTest::newRow("fresh profile") << "Documents" << QString() << "<home>/Documents";
    QTest::newRow("no documents folder") << QString() << QString() << "<home>";
    QTest::newRow("chosen folder") << "Documents"
                                   << "<files>"
                                   << "<files>";
    // A configured folder that no longer exists falls back to Documents silently; the test checks
    // that no invalidSqlDirectory prompt appears.
    QTest::newRow("chosen folder gone") << "Documents"
                                        << "<files>/gone"
                                        << "<home>/Documents";
}

void SqlFilesTest::saveDialogStartsInTheSqlOrDocumentsFolder()
{
    QFETCH(QString, documents);
    QFETCH(QString, sqlFolder);
    QFETCH(QString, expected);
    const QString home = QDir::homePath();
    // The placeholders are filled in at run time, because the home and temporary paths are not
    // known when the rows are built.
    const auto expand = [&](QString s) { return s.replace("<home>", home).replace("<files>", files.path()); };
    if (!documents.isEmpty())
        QVERIFY(QDir(home).mkpath(documents));
    if (!sqlFolder.isEmpty()) {
        IniFile(h->dm->AppDataFolder + "Config.ini").WriteString("General", "SqlDirectory", expand(sqlFolder));
        h->dm->LoadGridPreferences();
    }
    connect();
    EditorTab* tab = activeEditor(*main);
    QTest::keyClicks(tab->seSQL, "select 1");
    const QString path = files.filePath("first.sql");
    h->prompts.expectFile("sdSQL", path);
    QTest::keyClick(tab->seSQL, Qt::Key_S, Qt::ControlModifier);
    QVERIFY(h->prompts.askedIds().filter("invalidSqlDirectory").isEmpty());
    QCOMPARE(h->prompts.lastFileRequest().directory, expand(expected));
    QCOMPARE(h->prompts.lastFileRequest().fileName, QString("Editor 1"));
    QCOMPARE(readFile(path), QByteArray("select 1"));
    // Removing Documents matters to the next row, "no documents folder", which expects the home
    // folder and runs after "fresh profile".
    if (!documents.isEmpty())
        QDir(home + "/" + documents).removeRecursively();
}

void SqlFilesTest::savedFilesFollowTheUmask_data()
{
    QTest::addColumn<int>("mask");
    QTest::addColumn<int>("mode");
    // The expected mode is 0666 with the mask bits cleared; for example, mask 077 gives 0600.
    QTest::newRow("022") << 022 << 0644;
    QTest::newRow("077") << 077 << 0600;
    QTest::newRow("002") << 002 << 0664;
}

void SqlFilesTest::savedFilesFollowTheUmask()
{
    QFETCH(int, mask);
    QFETCH(int, mode);
    connect();
    // The mask is set after connect, so the database file is not created under it, and it is
    // restored before the first QCOMPARE, so a failed comparison, which returns early, cannot
    // leave it changed.
    const mode_t old = ::umask(mode_t(mask));
    const auto modeOf = [](const QString& p) {
        struct stat st {
        };
        return ::stat(QFile::encodeName(p).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    };
    EditorTab* tab = activeEditor(*main);
    QTest::keyClicks(tab->seSQL, "select 1");
    // The mask appears as three octal digits in the name; for example, 077 gives "umask077.sql".
    const QString path = files.filePath(QString("umask%1.sql").arg(mask, 3, 8, QChar('0')));
    // Removing the file first means the dialog save creates it, so its mode comes from the umask
    // alone.
    QFile::remove(path);
    h->prompts.expectFile("sdSQL", path);
    QTest::keyClick(tab->seSQL, Qt::Key_S, Qt::ControlModifier);
    const int afterDialog = modeOf(path);
    // A file opened and saved again keeps its mode.
    ::chmod(QFile::encodeName(path).constData(), 0640);
    QTest::keyClicks(tab->seSQL, "2");
    QTest::keyClick(tab->seSQL, Qt::Key_S, Qt::ControlModifier);
    const int afterResave = modeOf(path);
    // The program's own files stay owner-only.
    IniFile(h->dm->AppDataFolder + "Config.ini").WriteInteger("General", "LineEnding", 1);
    // The config file is written under the test's mask and must still end up owner-only.
    const int config = modeOf(h->dm->AppDataFolder + "Config.ini");
    ::umask(old);
    QCOMPARE(afterDialog, mode);
    QCOMPARE(afterResave, 0640);
    QCOMPARE(readFile(path), QByteArray("select 12"));
    QCOMPARE(config, 0600);
}

void SqlFilesTest::failedSaveKeepsTheOldFileAndTheMark()
{
    connect();
    QTemporaryDir locked;
    const QString path = writeFile(locked.filePath("kept.sql"), "select 1\n");
    EditorTab* tab = openFile(path);
    QVERIFY(tab);
    QTest::keyClicks(tab->seSQL, "changed ");
    ::chmod(QFile::encodeName(locked.path()).constData(), 0555);
    // Root writes anywhere: drop the file-system identity for the save.
    const bool root = ::geteuid() == 0;
    if (root)
        ::setfsuid(65534);
    h->prompts.expect("error");
    QTest::keyClick(tab->seSQL, Qt::Key_S, Qt::ControlModifier);
    // The identity goes back to root right after the save, so the chmod that follows can restore
    // the folder and the temporary folder can be removed.
    if (root)
        ::setfsuid(0);
    ::chmod(QFile::encodeName(locked.path()).constData(), 0700);
    QCOMPARE(h->prompts.asked().last().id, QString("error"));
    QCOMPARE(readFile(path), QByteArray("select 1\n"));
    QCOMPARE(caption(tab), QString("kept.sql *"));
    QCOMPARE(QDir(locked.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"kept.sql"}));
}

void SqlFilesTest::closePromptSavesThatTab()
{
    connect();
    const QString first = writeFile(files.filePath("first.sql"), "one\n");
    const QString second = writeFile(files.filePath("second.sql"), "two\n");
    EditorTab* a = openFile(first);
    QTest::keyClicks(a->seSQL, "1");
    EditorTab* b = openFile(second);
    QTest::keyClicks(b->seSQL, "2");
    QCOMPARE(session->pcEditors->currentWidget(), b);

    h->prompts.expect("saveChanges", Answer::Yes);
    // Tab a is closed while b is current: the prompt must name a's caption, only first.sql is
    // written, and b keeps its mark. Cleanup later answers No for b.
    QVERIFY(session->pcEditors->closeTab(session->pcEditors->indexOf(a)));
    QCOMPARE(h->prompts.asked().last().text, QString("Save changes for \"first.sql *\"?"));
    QCOMPARE(readFile(first), QByteArray("1one\n"));
    QCOMPARE(readFile(second), QByteArray("two\n"));
    QCOMPARE(caption(b), QString("second.sql *"));
}

QTEST_MAIN(SqlFilesTest)
#include "tst_sql_files.moc"
