// The window-wide keys and editor tabs in the real window, on a SQLite
// connection: keys are sent to the focused widget as a user types them, with
// the dialogs they open really shown.

#include "run_support.h"
#include "session_test_support.h"

#include "app/windows/history_form.h"
#include "app/windows/session_manager.h"
#include "platform/ui/grid_parts.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>

using namespace pelmar;
using namespace pelmar::test;

namespace
{

// A window on a SQLite connection, shown and active, its opening timer off.
struct Window {
    // Holds the SQLite file and any files a test saves; it is removed when the window is
    // destroyed.
    QTemporaryDir dir;
    std::unique_ptr<Harness> h;
    std::unique_ptr<TestMain> main;
    // Stays null when the window never became active, which every test checks before going on.
    SessionTab* session = nullptr;

    // Given prompts, the harness's dm is rebuilt on them so that real dialogs appear instead of
    // the scripted answers.
    explicit Window(Prompts* realPrompts = nullptr)
    {
        h = std::make_unique<Harness>();
        if (realPrompts)
            h->dm = std::make_unique<Tdm>(*realPrompts);
        main = h->makeMain<TestMain>();
        // The opening timer is stopped before the window is shown and again after it is active.
        tiOpenOf(*main)->stop();
        const QString file = dir.filePath("local.sqlite3");
        // Creating the file empty is enough; SQLite treats an empty file as an empty database.
        QFile(file).open(QIODevice::WriteOnly); // an empty file is an empty database
        storeConnection(*h->dm, "Local db", sqliteConnection(file));
        main->show();
        if (!QTest::qWaitForWindowActive(main.get()))
            return;
        tiOpenOf(*main)->stop();
        session = openConnection(*main, "Local db");
    }

    PageControl* editors() const { return session->pcEditors; }
    QWidget* focused() const { return QApplication::focusWidget(); }

    // A key as the user presses it: to whatever has the focus.
    void press(int key, Qt::KeyboardModifiers mods = {})
    {
        // Reactivates the window before each key, since a dialog that just closed may leave no
        // window active.
        main->activateWindow(); // as the window manager does when a dialog closes
        QVERIFY(QTest::qWaitForWindowActive(main.get()));
        // Keys go to the focused widget of the active window.
        QWidget* target = focused();
        // When the focus is missing or sits in another window, the key goes to the main window's
        // focus widget or else to the window itself.
        if (!target || target->window() != main.get())
            target = main->focusWidget() ? main->focusWidget() : main.get();
        QTest::keyClick(target, Qt::Key(key), mods);
        // Settling after every key lets tabs closed by that key be deleted before the test counts
        // them.
        settle();
    }

    // Lets deferred deletions and queued calls run.
    static void settle()
    {
        // Runs pending deleteLater calls at once, then waits 20 ms so that timers and queued calls
        // run as well.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTest::qWait(20);
    }

    void type(EditorTab* tab, const QString& text)
    {
        // keyClicks delivers to the given widget, but the focus is set too, as a user's typing
        // would need it.
        tab->seSQL->setFocus();
        QTest::keyClicks(tab->seSQL, text);
    }
};

// Answers every modal widget of a kind as it appears, counting them.
class ModalWatcher : public QObject
{
public:
    // Called once for each modal widget newly seen; it must be assigned before a dialog can
    // appear, because the timer already runs.
    std::function<void(QWidget*)> act;
    int seen = 0;

    // A modal dialog runs its own event loop and blocks the test's code, so a 10 ms timer polls
    // for it from inside that loop.
    ModalWatcher()
    {
        connect(&timer_, &QTimer::timeout, this, [this] {
            QWidget* w = QApplication::activeModalWidget();
            if (!w || !w->isVisible()) {
                last_ = nullptr; // a dialog shown again counts again
                return;
            }
            // The same dialog seen on consecutive ticks is acted on only once.
            if (w == last_)
                return;
            last_ = w;
            ++seen;
            act(w);
        });
        timer_.start(10);
    }

private:
    QTimer timer_;
    // A QPointer turns null when the dialog is deleted, so a deleted dialog never matches a new
    // widget at the same address.
    QPointer<QWidget> last_;
};

} // namespace

class WindowKeysTest : public QObject
{
    Q_OBJECT
private slots:
    void ctrlF4ClosesTheEditorWithTheFocus_data();
    void ctrlF4ClosesTheEditorWithTheFocus();
    void escapeAtTheSaveQuestionAsksOnce();
    void historyClosedWithKeysStaysClosed_data();
    void historyClosedWithKeysStaysClosed();
    void managerConnectWithEnterOpensNoSecondManager();
    void modifiedMarkGoesOnTheChangedEditor();
    void fileLoadedIntoAnotherEditorLeavesTheActiveUnmarked();
    void browserHotZoneOpensTheBrowser();
    void closeButtonsOnActiveAndHoveredTabOnly();
    void statusPageHasNoPictureBeforeTheFirstRun();
};

void WindowKeysTest::ctrlF4ClosesTheEditorWithTheFocus_data()
{
    QTest::addColumn<int>("editors");
    QTest::addColumn<bool>("modified");
    // The answer is used only when the editor is modified; unmodified rows never ask and pass Ok.
    QTest::addColumn<int>("answer"); // Answer; only asked when modified
    QTest::addColumn<bool>("closes");
    QTest::newRow("plain editor") << 2 << false << int(Answer::Ok) << true;
    QTest::newRow("last editor of the tab") << 1 << false << int(Answer::Ok) << true;
    QTest::newRow("modified, Yes") << 2 << true << int(Answer::Yes) << true;
    QTest::newRow("modified, No") << 2 << true << int(Answer::No) << true;
    QTest::newRow("modified, Cancel") << 2 << true << int(Answer::Cancel) << false;
    QTest::newRow("last editor modified, No") << 1 << true << int(Answer::No) << true;
}

void WindowKeysTest::ctrlF4ClosesTheEditorWithTheFocus()
{
    QFETCH(int, editors);
    QFETCH(bool, modified);
    QFETCH(int, answer);
    QFETCH(bool, closes);
    Window w;
    QVERIFY(w.session);
    // New editors are added by Ctrl+T, as a user would, until the row's count is reached.
    while (w.editors()->count() < editors)
        w.press(Qt::Key_T, Qt::ControlModifier);
    QCOMPARE(w.editors()->count(), editors);
    EditorTab* tab = activeEditor(*w.main);
    QVERIFY(tab);
    if (modified)
        w.type(tab, "select 1");
    tab->seSQL->setFocus();
    QCOMPARE(w.focused(), tab->seSQL);
    const QString saved = w.dir.filePath("saved.sql");
    if (modified) {
        // Yes is followed by the save file dialog, whose scripted answer is the path inside the
        // temporary directory.
        w.h->prompts.expect("saveChanges", Answer(answer));
        if (Answer(answer) == Answer::Yes)
            w.h->prompts.expectFile("sdSQL", saved);
    }
    // The window keeps its own per-editor slots, which must shrink together with the tabs.
    const int slotsBefore = w.main->EditorParams().GetEditorCount();

    w.press(Qt::Key_F4, Qt::ControlModifier);

    // The save question comes exactly once when the text was changed and never otherwise.
    QCOMPARE(w.h->prompts.count("saveChanges"), modified ? 1 : 0);
    QCOMPARE(w.editors()->count(), closes ? editors - 1 : editors);
    QCOMPARE(w.main->EditorParams().GetEditorCount(), closes ? slotsBefore - 1 : slotsBefore);
    if (Answer(answer) == Answer::Yes)
        QVERIFY(QFile::exists(saved));
    // Cancel keeps the editor, and the focus must return to its text.
    if (!closes)
        QCOMPARE(w.focused(), tab->seSQL);
    QVERIFY(w.h->prompts.unexpected().isEmpty());

    // The program goes on: a new editor by key, and a statement runs in it.
    w.press(Qt::Key_T, Qt::ControlModifier);
    EditorTab* next = activeEditor(*w.main);
    QVERIFY(next);
    // A statement still runs after closing, and 41 + 1 must come back as 42 in the first cell.
    QVERIFY(run(next, "select 41 + 1"));
    QCOMPARE(cell(next, 0, 0), QString("42"));
}

void WindowKeysTest::escapeAtTheSaveQuestionAsksOnce()
{
    // Real Qt prompts show real message boxes; Escape on the save question answers Cancel.
    QtPrompts real;
    Window w(&real);
    QVERIFY(w.session);
    real.setParentWidget(w.main.get());
    EditorTab* tab = activeEditor(*w.main);
    w.type(tab, "select 1");
    ModalWatcher boxes;
    boxes.act = [](QWidget* box) { QTest::keyClick(box, Qt::Key_Escape); };
    w.press(Qt::Key_F4, Qt::ControlModifier);
    // 300 ms gives the watcher about thirty polls to spot a second question if one appeared.
    QTest::qWait(300);
    QCOMPARE(boxes.seen, 1);
    QCOMPARE(w.editors()->count(), 1); // Cancel keeps the editor
    QVERIFY(!QApplication::activeModalWidget());
}

void WindowKeysTest::historyClosedWithKeysStaysClosed_data()
{
    QTest::addColumn<bool>("escape"); // Escape, or arrow keys and the Close button
    QTest::newRow("Escape") << true;
    QTest::newRow("arrows, then Close") << false;
}

void WindowKeysTest::historyClosedWithKeysStaysClosed()
{
    QFETCH(bool, escape);
    Window w;
    QVERIFY(w.session);
    // A statement is run first so that the history has an entry to move through with the arrow
    // keys.
    QVERIFY(run(activeEditor(*w.main), "select 1"));
    ModalWatcher dialogs;
    dialogs.act = [escape](QWidget* dialog) {
        auto* history = qobject_cast<Thistory*>(dialog);
        QVERIFY(history);
        if (escape) {
            QTest::keyClick(dialog, Qt::Key_Escape);
            return;
        }
        // The arrows go to the dialog's focused child, or to the dialog itself when nothing has
        // the focus.
        QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : history;
        QTest::keyClick(focus, Qt::Key_Down);
        QTest::keyClick(focus, Qt::Key_Up);
        QTest::mouseClick(history->findChild<QPushButton*>("buClose"), Qt::LeftButton);
    };
    activeEditor(*w.main)->seSQL->setFocus();
    // F12 opens the history from the editor.
    w.press(Qt::Key_F12);
    QTest::qWait(300);
    QCOMPARE(dialogs.seen, 1); // shown once, not again after its keys
    QVERIFY(!QApplication::activeModalWidget());
}

void WindowKeysTest::managerConnectWithEnterOpensNoSecondManager()
{
    // The real manager this time: Connect happens by keys inside it.
    struct RealManagerMain : Tmain {
        using Tmain::Tmain;
    };
    QTemporaryDir dir;
    Harness h;
    auto main = h.makeMain<RealManagerMain>();
    tiOpenOf(*main)->stop();
    QFile(dir.filePath("local.sqlite3")).open(QIODevice::WriteOnly);
    storeConnection(*h.dm, "Local db", sqliteConnection(dir.filePath("local.sqlite3")));
    main->show();
    QVERIFY(QTest::qWaitForWindowActive(main.get()));
    tiOpenOf(*main)->stop();
    ModalWatcher dialogs;
    dialogs.act = [](QWidget* dialog) {
        auto* manager = qobject_cast<TsessionManager*>(dialog);
        QVERIFY(manager);
        auto* tree = manager->findChild<QTreeWidget*>("tvSessions");
        tree->setFocus();
        // Down selects the stored connection and Return connects with it from inside the manager.
        QTest::keyClick(tree, Qt::Key_Down);
        QTest::keyClick(tree, Qt::Key_Return);
    };
    // F6 goes straight to the main window to open the manager.
    QTest::keyClick(main.get(), Qt::Key_F6);
    QTest::qWait(500);
    QCOMPARE(dialogs.seen, 1);
    QVERIFY(!QApplication::activeModalWidget());
    // Exactly one session tab named "Local db" shows that Connect opened no second manager or
    // session.
    QCOMPARE(pcSessionsOf(*main)->count(), 1);
    QCOMPARE(pcSessionsOf(*main)->caption(0), QString("Local db"));
}

void WindowKeysTest::modifiedMarkGoesOnTheChangedEditor()
{
    Window w;
    QVERIFY(w.session);
    EditorTab* first = activeEditor(*w.main);
    w.press(Qt::Key_T, Qt::ControlModifier);
    EditorTab* second = activeEditor(*w.main);
    QVERIFY(second != first);
    // A change made to the first editor while the second is active, as the
    // find dialog's Replace All does.
    first->seSQL->setText("select 1");
    QCOMPARE(w.editors()->caption(0), QString("Editor 1 *"));
    QCOMPARE(w.editors()->caption(1), QString("Editor 2"));
    // The save button follows the active editor, which is unchanged.
    QVERIFY(!buttonOf(*w.main, "buSaveSQL")->isEnabled()); // the active editor is unchanged

    // Closing the first asks, because its text changed.
    w.editors()->setCurrentIndex(0);
    w.h->prompts.expect("saveChanges", Answer::No);
    first->seSQL->setFocus();
    w.press(Qt::Key_F4, Qt::ControlModifier);
    QCOMPARE(w.h->prompts.count("saveChanges"), 1);
    QCOMPARE(w.editors()->count(), 1);
}

void WindowKeysTest::fileLoadedIntoAnotherEditorLeavesTheActiveUnmarked()
{
    Window w;
    QVERIFY(w.session);
    const QString file = w.dir.filePath("query.sql");
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("select 2;\r\n");
    }
    EditorTab* active = activeEditor(*w.main);
    // The open file dialog is scripted to return the file written above.
    w.h->prompts.expectFile("odSQL", file);
    active->seSQL->setFocus();
    w.press(Qt::Key_O, Qt::ControlModifier);
    // The file arrives in a second editor, leaving the active one as it was.
    QCOMPARE(w.editors()->count(), 2);
    // No caption may carry the "*" modified mark, neither the loaded editor nor the previously
    // active one.
    for (int i = 0; i < w.editors()->count(); ++i)
        QVERIFY2(!w.editors()->caption(i).contains('*'), qPrintable(w.editors()->caption(i)));
    QVERIFY(w.h->prompts.unexpected().isEmpty());
}

void WindowKeysTest::browserHotZoneOpensTheBrowser()
{
    Window w; // no ShowObjectInspector key: the browser starts closed
    QVERIFY(w.session);
    // A fixed window size keeps the layout, and any screenshots, the same between runs.
    w.main->resize(1008, 702);
    Window::settle();
    QSplitter* splitter = w.session->spBrowser;
    // The browser pane's width is the splitter's first size; 0 means closed.
    QCOMPARE(splitter->sizes().value(0), 0);
    // The hot zone is found by a name built from "buBrowser" and the session tab's name.
    auto* hotZone = splitter->findChild<QToolButton*>("buBrowser" + w.session->tabName());
    QVERIFY(hotZone);
    QVERIFY(hotZone->isVisible());
    // A minimum size so the hot zone stays a usable mouse target.
    QVERIFY(hotZone->width() >= 8 && hotZone->height() >= 24);
    QVERIFY(!hotZone->accessibleName().isEmpty());
    QVERIFY(!hotZone->toolTip().isEmpty());
    // Screenshots are taken only when PELMAR_SCREENSHOT_DIR is set.
    const QString shot = qEnvironmentVariable("PELMAR_SCREENSHOT_DIR");
    if (!shot.isEmpty())
        w.main->grab().save(shot + "/connection-tab-browser-closed.png");

    QTest::mouseClick(hotZone, Qt::LeftButton);
    Window::settle();
    QVERIFY(splitter->sizes().value(0) > 100);
    QVERIFY(w.session->cbAutoCommit->isVisible());
    QVERIFY(w.session->cbAutoCommit->width() > 50);
    QVERIFY(w.session->tvObject->isVisible());
    if (!shot.isEmpty())
        w.main->grab().save(shot + "/connection-tab-browser-open.png");

    QTest::mouseClick(hotZone, Qt::LeftButton); // and closed again
    Window::settle();
    QCOMPARE(splitter->sizes().value(0), 0);
}

void WindowKeysTest::closeButtonsOnActiveAndHoveredTabOnly()
{
    Window w;
    QVERIFY(w.session);
    w.press(Qt::Key_T, Qt::ControlModifier);
    w.press(Qt::Key_T, Qt::ControlModifier);
    PageControl* pc = w.editors();
    QTabBar* bar = pc->tabBar();
    pc->setCurrentIndex(0);
    // The close button may sit on either side of the tab, depending on the style, so both sides
    // are checked.
    auto closeShown = [bar](int i) {
        QWidget* b = bar->tabButton(i, QTabBar::RightSide);
        if (!b)
            b = bar->tabButton(i, QTabBar::LeftSide);
        return b && b->isVisible();
    };
    QVERIFY(closeShown(0));
    QVERIFY(!closeShown(1));
    QVERIFY(!closeShown(2));
    QTest::mouseMove(bar, bar->tabRect(2).center());
    // Hover is handled through later events, so the check retries until the button shows.
    QTRY_VERIFY(closeShown(2));
    QVERIFY(!closeShown(1));
    // Middle click closes the tab under the mouse.
    QTest::mouseClick(bar, Qt::MiddleButton, {}, bar->tabRect(1).center());
    Window::settle();
    QCOMPARE(pc->count(), 2);
}

void WindowKeysTest::statusPageHasNoPictureBeforeTheFirstRun()
{
    Window w;
    QVERIFY(w.session);
    EditorTab* tab = activeEditor(*w.main);
    const int status = tab->pcResults->indexOf(tab->statusPage);
    // The status page has no icon until a statement has run.
    QVERIFY(tab->pcResults->tabIcon(status).isNull());
    QVERIFY(run(tab, "select 1"));
    QVERIFY(!tab->pcResults->tabIcon(status).isNull());
    // The record count is there for screen readers.
    auto* footer = tab->cxDataGrid->findChild<GridFooter*>();
    QVERIFY(footer);
    // The footer's accessible name must include the record count, which is 1 after "select 1".
    QVERIFY2(footer->accessibleName().contains("1"), qPrintable(footer->accessibleName()));
}

QTEST_MAIN(WindowKeysTest)
#include "tst_window_keys.moc"
