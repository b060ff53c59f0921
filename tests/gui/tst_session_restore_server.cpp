// Nothing typed is lost: the editors of a session come back at the next
// start after a kill, after an orderly close, and not at all when the
// preferences say so; a damaged journal is set aside and the start goes on.
// The kill is real: a child process (this executable, started as a "typing
// child") opens the window, types, and is sent SIGKILL a second later.
#include "run_support.h"
#include "session_test_support.h"

#include "app/windows/session_journal.h"
#include "core/editor_journal.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <cstdio>

using namespace pelmar;
using namespace pelmar::test;

namespace
{

const char* const kChildVariable = "PELMAR_TEST_TYPING_CHILD";
const QString kPgText = "select 'typed in pg' as t";
const QString kLiteText = "select 'typed in lite' as t";

// A main window that counts the showings of the connection manager.
class StartingMain : public TestMain
{
public:
    using TestMain::TestMain;
    int managerShown = 0;
    void ShowSessionManager() override { ++managerShown; }
};

EditorTab* editorOf(Tmain& main, const QString& connection, int index = 0)
{
    SessionTab* s = WindowTabs::sessionTab(main.GetSessionTab(connection));
    return s && index < s->pcEditors->count() ? WindowTabs::editorTab(s->pcEditors->widget(index)) : nullptr;
}

QString captionOf(Tmain& main, const QString& connection, int index = 0)
{
    SessionTab* s = WindowTabs::sessionTab(main.GetSessionTab(connection));
    return s ? s->pcEditors->caption(index) : QString();
}

// Types into the connection's first editor with real key events.
bool typeInto(Tmain& main, const QString& connection, const QString& text)
{
    pcSessionsOf(main)->setCurrentWidget(main.GetSessionTab(connection));
    EditorTab* tab = editorOf(main, connection);
    if (!tab)
        return false;
    tab->seSQL->setFocus();
    QTest::keyClicks(tab->seSQL, text);
    return tab->seSQL->text() == text;
}

// The two stored connections of every test: the PostgreSQL test server and
// a SQLite file.
void storeConnections(Tdm& dm, const QString& sqliteFile)
{
    QFile(sqliteFile).open(QIODevice::WriteOnly);
    storeConnection(dm, "pg", postgresConnection());
    storeConnection(dm, "lite", sqliteConnection(sqliteFile));
}

// The typing child: opens both connections, types, says so, and waits to
// be killed.
int typingChild(int argc, char** argv)
{
    QApplication app(argc, argv);
    Harness h;
    qputenv("XDG_DATA_HOME", qgetenv(kChildVariable)); // the parent's data folder
    h.prompts.setDefaultAnswer("saveChanges", Answer::No);
    auto main = h.makeMain<TestMain>();
    tiOpenOf(*main)->stop();
    main->show();
    if (!QTest::qWaitForWindowActive(main.get()))
        return 2;
    tiOpenOf(*main)->stop();
    if (!openConnection(*main, "pg") || !openConnection(*main, "lite"))
        return 3;
    if (!typeInto(*main, "pg", kPgText) || !typeInto(*main, "lite", kLiteText))
        return 4;
    std::printf("TYPED\n");
    std::fflush(stdout);
    for (;;)
        QTest::qWait(100);
}

} // namespace

class SessionRestoreServerTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void killedWhileTypingBothEditorsComeBack();
    void orderlyCloseReopensTheSameEditors();
    void restoringTurnedOffOpensTheManager();
    void damagedJournalIsSetAsideAndTheStartGoesOn();

private:
    // A new window of the same harness, started as at a program start.
    void start();
    QString journalPath() const { return h->dataHome + "/Pelmar/" + kJournalFileName; }

    std::unique_ptr<Harness> h;
    std::unique_ptr<StartingMain> main;
    QTemporaryDir dir;
};

void SessionRestoreServerTest::initTestCase()
{
    QVERIFY2(!serverEnv("PELMAR_PG_PORT").isEmpty(), "PELMAR_PG_* not set: run through scripts/test");
}

void SessionRestoreServerTest::init()
{
    h = std::make_unique<Harness>();
    h->prompts.setDefaultAnswer("saveChanges", Answer::No);
    QDir().mkpath(h->dataHome + "/Pelmar");
    h->dm->AppDataFolder = h->dataHome + "/Pelmar/";
    storeConnections(*h->dm, dir.filePath("restore.sqlite3"));
}

void SessionRestoreServerTest::cleanup()
{
    if (main)
        main->FormClose();
    main.reset();
    const QString unexpected = h && !h->prompts.unexpected().isEmpty()
                                   ? h->prompts.unexpected().first().id + ": " + h->prompts.unexpected().first().text
                                   : QString();
    h.reset();
    QVERIFY2(unexpected.isEmpty(), qPrintable(unexpected));
}

void SessionRestoreServerTest::start()
{
    main = h->makeMain<StartingMain>();
    tiOpenOf(*main)->stop();
    main->show();
    QVERIFY(QTest::qWaitForWindowActive(main.get()));
    tiOpenOf(*main)->stop();
    main->tiOpenTimer(); // what the start does 500 ms after the window shows
}

void SessionRestoreServerTest::killedWhileTypingBothEditorsComeBack()
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kChildVariable, h->dataHome);
    env.insert("TMPDIR", dir.path()); // the child's own temporary home goes with the test
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForStarted());
    QByteArray out;
    QVERIFY2(waitUntil(
                 [&] {
                     out += child.readAllStandardOutput();
                     return out.contains("TYPED") || child.state() == QProcess::NotRunning;
                 },
                 60000),
             "the typing child did not type");
    QVERIFY2(out.contains("TYPED"), qPrintable("the typing child ended: " + QString::number(child.exitCode())));
    QTest::qWait(1000);
    ::kill(pid_t(child.processId()), SIGKILL);
    QVERIFY(child.waitForFinished(10000));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);

    start();
    QCOMPARE(pcSessionsOf(*main)->count(), 2);
    QCOMPARE(main->managerShown, 0);
    for (const auto& [connection, text] : {std::pair{QString("pg"), kPgText}, std::pair{QString("lite"), kLiteText}}) {
        EditorTab* tab = editorOf(*main, connection);
        QVERIFY2(tab, qPrintable(connection));
        QCOMPARE(tab->seSQL->text(), text);
        QVERIFY2(captionOf(*main, connection).endsWith(" *"), qPrintable(captionOf(*main, connection)));
        QVERIFY(statusLines(tab) > 0);
        QVERIFY2(lastStatus(tab).message.contains("restored"), qPrintable(lastStatus(tab).message));
        // On its own connection: it runs there.
        pcSessionsOf(*main)->setCurrentWidget(main->GetSessionTab(connection));
        QVERIFY(run(tab, text));
        QVERIFY2(!lastStatus(tab).error, qPrintable(lastStatus(tab).message));
        QCOMPARE(cell(tab, 0, 0), QString(connection == "pg" ? "typed in pg" : "typed in lite"));
    }
}

void SessionRestoreServerTest::orderlyCloseReopensTheSameEditors()
{
    start();
    QVERIFY(openConnection(*main, "pg"));
    QVERIFY(openConnection(*main, "lite"));
    QVERIFY(typeInto(*main, "pg", kPgText));
    // A second editor on pg (Ctrl+T), typed into, its caret in the middle.
    pcSessionsOf(*main)->setCurrentWidget(main->GetSessionTab("pg"));
    QTest::keyClick(editorOf(*main, "pg")->seSQL, Qt::Key_T, Qt::ControlModifier);
    EditorTab* second = editorOf(*main, "pg", 1);
    QVERIFY(second);
    QTest::keyClicks(second->seSQL, "select 2 from x");
    second->seSQL->setCursorPosition(0, 6);
    QVERIFY(typeInto(*main, "lite", kLiteText));
    // The orderly close answers No to every save question (init).
    QVERIFY(main->FormClose());
    QVERIFY(h->prompts.count("saveChanges") >= 3);
    main.reset();

    start();
    QCOMPARE(pcSessionsOf(*main)->count(), 2);
    QCOMPARE(main->managerShown, 0);
    QCOMPARE(editorOf(*main, "pg")->seSQL->text(), kPgText);
    QCOMPARE(editorOf(*main, "lite")->seSQL->text(), kLiteText);
    EditorTab* back = editorOf(*main, "pg", 1);
    QVERIFY(back);
    QCOMPARE(back->seSQL->text(), QString("select 2 from x"));
    int line = -1, index = -1;
    back->seSQL->getCursorPosition(&line, &index);
    QCOMPARE(line, 0);
    QCOMPARE(index, 6);
    for (const char* c : {"pg", "lite"})
        QVERIFY2(captionOf(*main, c).endsWith(" *"), c);
    QVERIFY(captionOf(*main, "pg", 1).endsWith(" *"));
    // No word of a crash after an orderly close.
    QCOMPARE(statusLines(editorOf(*main, "pg")), 0);
}

void SessionRestoreServerTest::restoringTurnedOffOpensTheManager()
{
    start();
    QVERIFY(openConnection(*main, "lite"));
    QVERIFY(typeInto(*main, "lite", kLiteText));
    QVERIFY(main->FormClose());
    main.reset();
    h->dm->GetConfigIniFile()->WriteBool("General", "RestoreEditors", false);

    start();
    QCOMPARE(pcSessionsOf(*main)->count(), 0);
    QCOMPARE(main->managerShown, 1);
}

void SessionRestoreServerTest::damagedJournalIsSetAsideAndTheStartGoesOn()
{
    const QByteArray damaged("{\"format\":1,\"editors\":[{\"connection\":\"pg\",\"te");
    {
        QFile f(journalPath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(damaged);
    }
    h->prompts.expect("journalSetAside", Answer::Ok);
    start();
    QVERIFY(h->prompts.allAnswered());
    QCOMPARE(pcSessionsOf(*main)->count(), 0);
    QCOMPARE(main->managerShown, 1); // the start went on to the connection manager
    const QStringList aside = QDir(h->dataHome + "/Pelmar").entryList({QString(kJournalFileName) + ".damaged-*"});
    QCOMPARE(aside.size(), 1);
    QFile kept(h->dataHome + "/Pelmar/" + aside.first());
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), damaged);

    // The session goes on with a new journal of its own.
    QVERIFY(openConnection(*main, "lite"));
    QVERIFY(typeInto(*main, "lite", kLiteText));
    main->journal().flush();
    bool found = false;
    const EditorJournal j = readJournal(journalPath(), &found);
    QVERIFY(found);
    QCOMPARE(j.editors.size(), 1);
    QCOMPARE(j.editors.first().text, kLiteText);
}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet(kChildVariable))
        return typingChild(argc, argv);
    QApplication app(argc, argv);
    SessionRestoreServerTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_session_restore_server.moc"
