/*
 * Tests the main window: the data folder and the first action after start-up, the toolbar's layout
 * and enabled state, keyboard shortcuts, cycling and closing editor tabs, caption lookups, closing
 * all tabs and how handler errors are shown. Most tests build a Harness and a window from
 * makeMain, stopping tiOpenOf's timer before and after showing it. RecordingMain collects the
 * names of the actions it is asked to run in calls, which is what the key and start-up tests
 * compare. addFakeConnectionTab gives a connection tab with editor pages but no open connection,
 * enough for the tab and button logic.
 */
#include "gui_harness.h"

#include "app/windows/editor_tab.h"
#include "app/windows/session_tab.h"
#include "app/windows/window_tabs.h"
#include "core/error.h"
#include "core/ini_file.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTabBar>
#include <QToolButton>
#include <sys/stat.h>

using namespace pelmar;
using namespace pelmar::test;

namespace
{

// A connection tab without a connection, holding an editor page control
// with n editor tabs that have no components.
PageControl* addFakeConnectionTab(Tmain& main, const QString& name, int editors)
{
    // Each editor gets both a page caption and a title. The caption is what the lookups and the "
    // *" check read.
    auto* tab = new SessionTab(main.dm(), "tsFake" + name);
    tab->buildComponents(false);
    PageControl* pc = tab->pcEditors;
    for (int i = 1; i <= editors; ++i) {
        auto* editor = new EditorTab(QString("Fake%1").arg(i), main.EditorParams());
        pc->addPage(editor, QString("Editor %1").arg(i));
        editor->setTitle(QString("Editor %1").arg(i));
    }
    // The new tab becomes the current one, so GetEditorPageControl returns the latest tab added.
    pcSessionsOf(main)->addPage(tab, name);
    pcSessionsOf(main)->setCurrentWidget(tab);
    return pc;
}

// Takes the key as an int so the data-driven test can pass its column straight through.
void sendKey(QWidget* target, int key, Qt::KeyboardModifiers mods)
{
    QTest::keyClick(target, Qt::Key(key), mods);
}

} // namespace

class MainWindowTest : public QObject
{
    Q_OBJECT
private slots:
    void firstStartCreatesTheFolderAndOpensTheNewConnectionDialog();
    void storedConnectionOpensTheManager();
    void toolbarHasItsButtonsInPlace();
    void buttonsDisabledWithoutAConnectionTab();
    void keysActWithTheRightModifiers_data();
    void keysActWithTheRightModifiers();
    void ctrlTabCyclesEditorTabsSkippingHidden();
    void ctrlF4ClosesTheActiveEditorOnly();
    void rightClickActivatesTheTab();
    void lookupsFindTabsByExactCaption();
    void closingStopsAtARefusedTab();
    void handlerErrorsAreShownNotThrown();
};

void MainWindowTest::firstStartCreatesTheFolderAndOpensTheNewConnectionDialog()
{
    Harness h;
    const QString folder = h.dataHome + "/Pelmar";
    // The harness starts with no data folder, so the window must create it.
    QVERIFY(!QFileInfo::exists(folder));
    auto main = h.makeMain<RecordingMain>();
    QVERIFY(QFileInfo(folder).isDir());
    struct stat st {
    };
    QCOMPARE(::stat(QFile::encodeName(folder).constData(), &st), 0);
    // Only the owner may read, write or enter the folder.
    QCOMPARE(st.st_mode & 0777, 0700u);
    QCOMPARE(h.dm->AppDataFolder, folder + "/");
    QCOMPARE(h.dm->Main, main.get());
    QCOMPARE(main->windowTitle(), QString("Pelmar"));

    QElapsedTimer shown;
    main->show();
    shown.start();
    // Nothing has run 200 ms after showing. The single action comes at 400 ms or later, and 700 ms
    // more show it is not repeated.
    QTest::qWait(200);
    QVERIFY(main->calls.isEmpty()); // not yet: about half a second after showing
    QTRY_COMPARE_WITH_TIMEOUT(main->calls, QStringList{"acNewSession"}, 3000);
    QVERIFY2(shown.elapsed() >= 400, qPrintable(QString::number(shown.elapsed())));
    QTest::qWait(700);
    QCOMPARE(main->calls, QStringList{"acNewSession"}); // once only
}

void MainWindowTest::storedConnectionOpensTheManager()
{
    Harness h;
    {
        // The first window creates the folder. One stored connection in the INI file then makes
        // the next window open the manager instead of the new connection dialog.
        auto first = h.makeMain<RecordingMain>(); // creates the folder
    }
    IniFile(h.dm->AppDataFolder + "ConnectionManager.ini").WriteString("Local", "db_provider", "SQLite");
    const QString cwd = QDir::currentPath();
    auto main = h.makeMain<RecordingMain>();
    QCOMPARE(QDir::currentPath(), cwd); // an existing folder is reused as it is
    main->show();
    QTRY_COMPARE_WITH_TIMEOUT(main->calls, QStringList{"acSessionManager"}, 3000);
}

void MainWindowTest::toolbarHasItsButtonsInPlace()
{
    Harness h;
    auto main = h.makeMain();
    // A fixed size so the right-aligned buttons have a known place.
    main->resize(1008, 702);
    main->show();
    QVERIFY(QTest::qWaitForWindowExposed(main.get()));
    struct Expected {
        const char* name;
        int x; // -1: right-aligned
        const char* hint;
        bool tooltip;
    };
    // x is measured from the first button. Buttons step by 34, with wider gaps before Commit (200)
    // and before the exports (300). The three right-aligned buttons have no tooltip.
    const Expected buttons[] = {
        {"buSessionManager", 0, "Connection Manager...", true},
        {"buNewSession", 34, "Create new database connection...", true},
        {"buNewEditor", 68, "Create new SQL editor", true},
        {"buOpenSQL", 102, "Open SQL file from disk", true},
        {"buSaveSQL", 136, "Save SQL file to disk", true},
        {"buCommit", 200, "Commit", true},
        {"buRollback", 234, "Rollback", true},
        {"buExportXLS", 300, "Export to Excel file...", true},
        {"buExportCSV", 334, "Export to text file...", true},
        {"buExportHTML", 368, "Export to HTML...", true},
        {"buExportJSON", 402, "Export to JSON...", true},
        {"buExecuteScript", 436, "Execute script", true},
        {"buHistory", -1, "Query statement history log", false},
        {"buPreferences", -1, "", false},
        {"buExit", -1, "", false},
    };
    const auto all = paTopOf(*main)->findChildren<QToolButton*>();
    // Exactly 15 tool buttons, the ones listed below.
    QCOMPARE(all.size(), 15);
    const int left = buttonOf(*main, "buSessionManager")->x();
    for (const Expected& e : buttons) {
        auto* b = paTopOf(*main)->findChild<QToolButton*>(e.name);
        QVERIFY2(b, e.name);
        QCOMPARE(b->size(), QSize(34, 34));
        QCOMPARE(b->focusPolicy(), Qt::NoFocus);
        QVERIFY2(!b->icon().isNull(), e.name);
        QVERIFY2(!b->accessibleName().isEmpty(), e.name);
        QCOMPARE(b->toolTip(), e.tooltip ? QString(e.hint) : QString());
        if (e.x >= 0)
            QCOMPARE(b->x() - left, e.x);
    }
    const int right = paTopOf(*main)->width();
    // right() is the last pixel, so right()+1 is the button's right edge, 4 px inside the panel.
    // Preferences and History are packed against it with no gap.
    QCOMPARE(buttonOf(*main, "buExit")->geometry().right() + 1, right - 4);
    QCOMPARE(buttonOf(*main, "buPreferences")->x() + 34, buttonOf(*main, "buExit")->x());
    QCOMPARE(buttonOf(*main, "buHistory")->x() + 34, buttonOf(*main, "buPreferences")->x());
    QCOMPARE(h.dm->imList().count(), 20);
    QCOMPARE(h.dm->imList().size(), QSize(24, 24));
    QCOMPARE(h.dm->imListSmall().count(), 24);
    QCOMPARE(h.dm->imListSmall().size(), QSize(16, 16));
}

void MainWindowTest::buttonsDisabledWithoutAConnectionTab()
{
    Harness h;
    auto main = h.makeMain();
    // With no connection tab, only the manager, new connection and exit buttons stay enabled.
    for (QToolButton* b : {buttonOf(*main, "buNewEditor"), buttonOf(*main, "buOpenSQL"), buttonOf(*main, "buSaveSQL"),
                           buttonOf(*main, "buCommit"), buttonOf(*main, "buRollback"), buttonOf(*main, "buExportXLS"),
                           buttonOf(*main, "buExportCSV"), buttonOf(*main, "buExportHTML"),
                           buttonOf(*main, "buExportJSON"), buttonOf(*main, "buHistory")})
        QVERIFY2(!b->isEnabled(), qPrintable(b->objectName()));
    QVERIFY(buttonOf(*main, "buSessionManager")->isEnabled());
    QVERIFY(buttonOf(*main, "buNewSession")->isEnabled());
    QVERIFY(buttonOf(*main, "buExit")->isEnabled());

    // With a tab and an editor, the editor buttons follow; a " *" enables Save.
    PageControl* pc = addFakeConnectionTab(*main, "conn", 1);
    // Button states change only when UpdateCommitButtons runs.
    main->UpdateCommitButtons();
    QVERIFY(buttonOf(*main, "buNewEditor")->isEnabled());
    QVERIFY(buttonOf(*main, "buHistory")->isEnabled());
    QVERIFY(buttonOf(*main, "buExportJSON")->isEnabled());
    QVERIFY(!buttonOf(*main, "buSaveSQL")->isEnabled());
    QVERIFY(!buttonOf(*main, "buCommit")->isEnabled()); // no open connection
    // Setting the editor modified appends " *" to its caption, and the next update enables Save.
    WindowTabs::editorTab(pc->widget(0))->setModified(true);
    QCOMPARE(pc->caption(0), QString("Editor 1 *"));
    main->UpdateCommitButtons();
    QVERIFY(buttonOf(*main, "buSaveSQL")->isEnabled());
}

void MainWindowTest::keysActWithTheRightModifiers_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("expected");
    // Modifiers are stored as ints for the data columns. F6 and F12 act under every modifier set
    // tried, and Ctrl+T with or without Shift. T alone, Alt+T and Shift+F4 must run nothing.
    const int none = Qt::NoModifier, ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier, alt = Qt::AltModifier;
    QTest::newRow("F6") << int(Qt::Key_F6) << none << "acSessionManager";
    QTest::newRow("Shift+F6") << int(Qt::Key_F6) << shift << "acSessionManager";
    QTest::newRow("Ctrl+Alt+F6") << int(Qt::Key_F6) << (ctrl | alt) << "acSessionManager";
    QTest::newRow("F12") << int(Qt::Key_F12) << none << "buHistory";
    QTest::newRow("Ctrl+Shift+F12") << int(Qt::Key_F12) << (ctrl | shift) << "buHistory";
    QTest::newRow("Ctrl+T") << int(Qt::Key_T) << ctrl << "acNewEditor";
    QTest::newRow("Ctrl+Shift+T") << int(Qt::Key_T) << (ctrl | shift) << "acNewEditor";
    QTest::newRow("T") << int(Qt::Key_T) << none << "";
    QTest::newRow("Alt+T") << int(Qt::Key_T) << alt << "";
    QTest::newRow("Shift+F4") << int(Qt::Key_F4) << shift << "";
}

void MainWindowTest::keysActWithTheRightModifiers()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, expected);
    Harness h;
    auto main = h.makeMain<RecordingMain>();
    tiOpenOf(*main)->stop();
    // A focused line edit inside the window, so the keys arrive through a child widget.
    auto* editor = new QLineEdit(main->findChild<QWidget*>("paSessions")); // some focused control inside the window
    main->show();
    QVERIFY(QTest::qWaitForWindowExposed(main.get()));
    tiOpenOf(*main)->stop();
    editor->setFocus();
    sendKey(editor, key, Qt::KeyboardModifiers(modifiers));
    QCOMPARE(main->calls, expected.isEmpty() ? QStringList() : QStringList{expected});
}

void MainWindowTest::ctrlTabCyclesEditorTabsSkippingHidden()
{
    Harness h;
    auto main = h.makeMain<RecordingMain>();
    tiOpenOf(*main)->stop();
    PageControl* pc = addFakeConnectionTab(*main, "conn", 4);
    // The third editor tab is hidden before showing.
    pc->setTabVisible(2, false);
    main->show();
    QVERIFY(QTest::qWaitForWindowActive(main.get())); // window shortcuts act in the active window
    tiOpenOf(*main)->stop();
    pc->setCurrentIndex(0);
    pc->currentWidget()->setFocus();
    QWidget* target = pc;
    sendKey(target, Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(pc->currentIndex(), 1);
    sendKey(target, Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(pc->currentIndex(), 3); // the hidden third tab is skipped
    sendKey(target, Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(pc->currentIndex(), 0); // wraps
    sendKey(target, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(pc->currentIndex(), 3);
    sendKey(target, Qt::Key_Tab, Qt::NoModifier);
    QCOMPARE(pc->currentIndex(), 3); // Tab alone does nothing here
    // Ctrl+Tab moves between editors only; the connection tab stays the first.
    QCOMPARE(pcSessionsOf(*main)->currentIndex(), 0);
}

void MainWindowTest::ctrlF4ClosesTheActiveEditorOnly()
{
    Harness h;
    auto main = h.makeMain<RecordingMain>();
    tiOpenOf(*main)->stop();
    // No connection tab: nothing happens.
    sendKey(main.get(), Qt::Key_F4, Qt::ControlModifier);
    PageControl* pc = addFakeConnectionTab(*main, "conn", 2);
    main->show();
    QVERIFY(QTest::qWaitForWindowActive(main.get()));
    tiOpenOf(*main)->stop();
    pc->setCurrentIndex(1);
    // F4 alone closes nothing.
    sendKey(pc, Qt::Key_F4, Qt::NoModifier);
    QCOMPARE(pc->count(), 2);
    // Closes the current editor, "Editor 2", and leaves "Editor 1".
    sendKey(pc, Qt::Key_F4, Qt::ControlModifier);
    QCOMPARE(pc->count(), 1);
    QCOMPARE(pc->caption(0), QString("Editor 1"));
    sendKey(pc, Qt::Key_F4, Qt::ControlModifier);
    QCOMPARE(pc->count(), 0);
    sendKey(pc, Qt::Key_F4, Qt::ControlModifier); // an empty page control: nothing
    // Closing the last editor leaves its connection tab in place.
    QCOMPARE(pcSessionsOf(*main)->count(), 1);
}

void MainWindowTest::rightClickActivatesTheTab()
{
    Harness h;
    auto main = h.makeMain();
    tiOpenOf(*main)->stop();
    for (const char* name : {"a", "b", "c"})
        addFakeConnectionTab(*main, name, 1);
    PageControl* pc = pcSessionsOf(*main);
    main->show();
    QVERIFY(QTest::qWaitForWindowExposed(main.get()));
    tiOpenOf(*main)->stop();
    pc->setCurrentIndex(0);
    // A right click on the centre of the third tab makes it current.
    const QPoint third = pc->tabBar()->tabRect(2).center();
    QTest::mouseClick(pc->tabBar(), Qt::RightButton, {}, third);
    QCOMPARE(pc->currentIndex(), 2);
    // A click beside the tabs changes nothing.
    QTest::mouseClick(pc->tabBar(), Qt::RightButton, {}, QPoint(pc->tabBar()->width() - 2, 2));
    QCOMPARE(pc->currentIndex(), 2);
}

void MainWindowTest::lookupsFindTabsByExactCaption()
{
    Harness h;
    auto main = h.makeMain();
    tiOpenOf(*main)->stop();
    // With no connection tab there is no editor page control.
    QCOMPARE(main->GetEditorPageControl(), nullptr);
    // The two captions differ only in case, and each lookup must find its own tab.
    PageControl* a = addFakeConnectionTab(*main, "Prod & Co", 1);
    PageControl* b = addFakeConnectionTab(*main, "prod & co", 1);
    QCOMPARE(main->GetSessionTab("Prod & Co"), WindowTabs::sessionOf(a));
    QCOMPARE(main->GetSessionTab("prod & co"), WindowTabs::sessionOf(b));
    QCOMPARE(main->GetSessionTab("PROD & CO"), nullptr);
    // These tabs have no connection.
    QCOMPARE(main->GetSessionConnection("Prod & Co"), nullptr);
    // The editor page control follows the current connection tab.
    QCOMPARE(main->GetEditorPageControl(), b);
    pcSessionsOf(*main)->setCurrentIndex(0);
    QCOMPARE(main->GetEditorPageControl(), a);
}

void MainWindowTest::closingStopsAtARefusedTab()
{
    Harness h;
    auto main = h.makeMain();
    tiOpenOf(*main)->stop();
    addFakeConnectionTab(*main, "first", 2);
    PageControl* second = addFakeConnectionTab(*main, "second", 2);
    int asked = 0;
    // asked counts every close check on the second tab's editors. The first check returns false,
    // and every later one (2, 3, ...) returns true.
    second->canClose = [&](int) { return ++asked > 1; }; // refuses the first close
    // The first tab closes, the refusal at the second stops the close, and FormClose returns false
    // with both of the second tab's editors still open. The second call gets past the check and
    // closes everything.
    QVERIFY(!main->FormClose());
    QCOMPARE(pcSessionsOf(*main)->count(), 1);
    QCOMPARE(pcSessionsOf(*main)->caption(0), QString("second"));
    QCOMPARE(second->count(), 2);
    QVERIFY(main->FormClose());
    QCOMPARE(pcSessionsOf(*main)->count(), 0);
}

void MainWindowTest::handlerErrorsAreShownNotThrown()
{
    // A window whose new-editor handler throws, so the error must come back as an "error" prompt
    // carrying its message.
    struct ThrowingMain : RecordingMain {
        using RecordingMain::RecordingMain;
        void acNewEditorExecute() override { throw pelmar::Error("Connection lost"); }
    };
    Harness h;
    auto main = h.makeMain<ThrowingMain>();
    tiOpenOf(*main)->stop();
    h.prompts.expect("error");
    // performClick reaches the handler even though the button is disabled with no connection tab.
    main->performClick("buNewEditor");
    QCOMPARE(h.prompts.asked().size(), 1);
    QCOMPARE(h.prompts.asked().first().text, QString("Connection lost"));
    // The same through the key and through the button's own click.
    h.prompts.expect("error");
    main->show();
    QVERIFY(QTest::qWaitForWindowActive(main.get()));
    tiOpenOf(*main)->stop();
    // The Ctrl+T shortcut needs the window active.
    QTest::keyClick(main.get(), Qt::Key_T, Qt::ControlModifier);
    h.prompts.expect("error");
    // A real click needs the button enabled.
    buttonOf(*main, "buNewEditor")->setEnabled(true);
    buttonOf(*main, "buNewEditor")->click();
    // One error prompt for each of the three ways of running the action.
    QCOMPARE(h.prompts.count("error"), 3);
    QVERIFY(h.prompts.unexpected().isEmpty());
}

QTEST_MAIN(MainWindowTest)
#include "tst_main_window.moc"
