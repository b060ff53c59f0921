// The statement history in the window: rows written by runs, the history
// window's list, search box and lookup, and copying an entry to the editor.
#include "run_support.h"

#include "app/windows/history_controller.h"
#include "app/worker.h"

#include "app/windows/history_form.h"
#include "platform/ui/sql_lexer.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>

using namespace pelmar;
using namespace pelmar::test;

namespace
{

// Runs `fn` on the modal history window once it is up, then closes it if
// `fn` left it open. Gives up after 10 s so a test fails instead of hanging;
// the timer belongs to `owner`, which each test drops at its end.
void whenHistoryShown(QObject* owner, std::function<void(Thistory*)> fn, bool* seen = nullptr)
{
    // The timer belongs to owner and polls the active modal widget every 10 ms. It is used this
    // way because the history window is modal: buHistoryClick does not return until it closes.
    auto* timer = new QTimer(owner);
    // The lambda outlives this call, so it holds the start time through a shared pointer and
    // captures everything by value.
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, fn, started, seen] {
        auto* d = qobject_cast<Thistory*>(QApplication::activeModalWidget());
        if (!d || !d->isVisible()) {
            // After 10 s with no history window the watcher stops polling, leaving *seen false.
            if (started->elapsed() > 10000)
                timer->stop();
            return;
        }
        // The timer is stopped before fn runs, because fn's own waits (QTRY, qWait) process events
        // and would otherwise let this handler fire again on the same window.
        timer->stop();
        if (seen)
            *seen = true;
        fn(d);
        // If fn left the window open, it is rejected so the modal call in the test can return.
        if (d->isVisible())
            d->reject();
    });
    timer->start();
}

// A single click makes the row current before the double click at the centre of column 0.
void doubleClickRow(QTableView* view, int row)
{
    const QRect r = view->visualRect(view->model()->index(row, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.center());
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, r.center());
}

// Statements in the model's order, which is newest first in every compare below.
QStringList listed(Thistory* d)
{
    QStringList out;
    for (const HistoryEntry& e : d->qHistory->entries())
        out << e.statement;
    return out;
}

// The worker finishes an item a moment after its status line appears; a
// run key pressed before that is ignored, so wait for the worker first.
void waitIdle(Tmain& main, EditorTab* tab)
{
    // A null worker skips the wait entirely.
    TWorker* worker = main.dm().GetTabWorker(main.activeSessionTab());
    QElapsedTimer t;
    t.start();
    // Polls every 5 ms and gives up after 10 s; it returns either way, and the run that follows
    // decides the result.
    while (worker && (worker->busy() || worker->hasWorkFor(tab)) && t.elapsed() < 10000)
        QTest::qWait(5);
}

bool runIdle(Tmain& main, EditorTab* tab, const QString& sql)
{
    waitIdle(main, tab);
    return run(tab, sql);
}

} // namespace

// init builds a new harness, window and watcher owner for every test; cleanup drops them again.
class HistoryTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void runsAreLoggedAndAnEntryIsCopiedToTheEditor();
    void searchBoxPlaceholderAndDelayedSearch();
    void lookupFromAStatusLine();
    void failedStatementIsFoundFromItsStatusLine();
    void timesShowInLocalTime();
    void noConnectionTabAndNoEditorTab();
    void damagedHistoryAtStartUp();
    void highlighterFollowsThePreferencesAtEachShowing();

private:
    std::unique_ptr<Harness> h;
    std::unique_ptr<TestMain> main;
    // Parent of the watcher timers; resetting it stops and deletes any watcher still polling.
    std::unique_ptr<QObject> owner;
    // Holds the SQLite files of the connections the tests open.
    QTemporaryDir files;
    SessionTab* open(const QString& name);
};

void HistoryTest::init()
{
    // owner is made first here and reset first in cleanup, so no watcher is left polling once the
    // window is gone.
    owner = std::make_unique<QObject>();
    h = std::make_unique<Harness>();
    main = h->makeMain<TestMain>();
    tiOpenOf(*main)->stop();
    main->show();
    QVERIFY(QTest::qWaitForWindowExposed(main.get()));
    tiOpenOf(*main)->stop();
}

void HistoryTest::cleanup()
{
    // main is null only if a test dropped the window and failed before making a new one, as
    // damagedHistoryAtStartUp can.
    if (main) {
        h->prompts.setDefaultAnswer("saveChanges", Answer::No);
        main->FormClose();
        const auto& unexpected = h->prompts.unexpected();
        // On failure, the message shows the id and text of the first unexpected prompt.
        QVERIFY2(unexpected.isEmpty(),
                 qPrintable(unexpected.isEmpty() ? QString() : unexpected.first().id + ": " + unexpected.first().text));
    }
    owner.reset();
    main.reset();
    h.reset();
}

SessionTab* HistoryTest::open(const QString& name)
{
    // The file is named by a hash of the connection name, so names with quotes or spaces, such as
    // "O'Brien's db", still give a plain file name. The empty file is created before the
    // connection is stored.
    const QString file = files.filePath(QString::number(qHash(name)) + ".sqlite");
    QFile(file).open(QIODevice::WriteOnly);
    storeConnection(*h->dm, name, sqliteConnection(file));
    return openConnection(*main, name);
}

void HistoryTest::runsAreLoggedAndAnEntryIsCopiedToTheEditor()
{
    // The history database exists as soon as the window has started.
    QVERIFY(QFile::exists(h->dm->AppDataFolder + "LogDB.sqlite3"));
    QVERIFY(open("other db"));
    EditorTab* other = activeEditor(*main);
    // A statement run on another connection, which must be missing from this connection's list.
    QVERIFY(runIdle(*main, other, "select 'not listed'"));
    QVERIFY(open("O'Brien's db"));
    EditorTab* tab = activeEditor(*main);
    // The leading spaces and the trailing spaces and newline are trimmed in the logged entry, as
    // the list compare shows.
    QVERIFY(runIdle(*main, tab, "   select 'it''s' as v  \n"));
    // The status line of a logged run carries the id of its history row.
    const qint64 id = lastStatus(tab).historyId;
    QVERIFY(id > 0);
    QVERIFY(runIdle(*main, tab, "select 'second'"));

    // Close leaves the editor alone.
    whenHistoryShown(owner.get(), [](Thistory* d) { d->buClose->click(); });
    // buHistoryClick returns only after the modal window closes, so the watcher has run by the
    // next line.
    main->buHistoryClick();
    QCOMPARE(tab->seSQL->text(), QString("select 'second'"));

    bool seen = false;
    whenHistoryShown(
        owner.get(),
        [&](Thistory* d) {
            QCOMPARE(d->windowTitle(), QString("SQL History"));
            // Newest first, and only statements of the active connection.
            QCOMPARE(listed(d), QStringList({"select 'second'", "select 'it''s' as v"}));
            // The read-only statement view follows the current row, which starts on the first.
            QCOMPARE(d->dbseStatement->text(), QString("select 'second'"));
            QVERIFY(d->dbseStatement->isReadOnly());
            d->tvHistory->setCurrentIndex(d->qHistory->index(1, 0));
            QCOMPARE(d->dbseStatement->text(), QString("select 'it''s' as v"));
            // A double click copies the entry into the editor and closes the window.
            doubleClickRow(d->tvHistory, 1);
            QVERIFY(!d->isVisible());
        },
        &seen);
    main->buHistoryClick();
    QVERIFY(seen);
    // The entry is appended after a blank line, using CRLF breaks. The caret offset 19 is the 15
    // characters of "select 'second'" plus the 4 of two CRLFs, which places the caret at the start
    // of the inserted statement.
    QCOMPARE(tab->seSQL->text(), QString("select 'second'\r\n\r\nselect 'it''s' as v"));
    QCOMPARE(tab->seSQL->caretOffsetCrLf(), 15 + 4);
    QVERIFY(!tab->seSQL->hasSelectedText());

    // An empty editor receives exactly the statement, caret at its start.
    tab->seSQL->clear();
    whenHistoryShown(owner.get(), [](Thistory* d) { doubleClickRow(d->tvHistory, 0); });
    main->buHistoryClick();
    QCOMPARE(tab->seSQL->text(), QString("select 'second'"));
    QCOMPARE(tab->seSQL->caretOffsetCrLf(), 0);
}

void HistoryTest::searchBoxPlaceholderAndDelayedSearch()
{
    QVERIFY(open("s"));
    // LogStatement writes an entry directly for the connection name and returns its id.
    for (const char* s : {"SELECT Name FROM customers", "update t set a_b = 1", "update t set axb = 1"})
        QVERIFY(main->LogStatement("s", s) > 0);

    whenHistoryShown(owner.get(), [](Thistory* d) {
        QLineEdit* box = d->edHistorySearch;
        // The placeholder is shown in italics, and searchTag is 0 while it is.
        QCOMPARE(box->text(), QString(Thistory::kPlaceholder));
        QVERIFY(box->font().italic());
        QCOMPARE(d->searchTag(), 0);
        QCOMPARE(d->qHistory->rowCount(), 3);

        // Focusing clears the placeholder, sets the tag to 1 and starts no search.
        box->setFocus();
        QTRY_VERIFY(box->hasFocus());
        QCOMPARE(box->text(), QString());
        QVERIFY(!box->font().italic());
        QCOMPARE(d->searchTag(), 1);
        QVERIFY(!d->tiExecuteHistory->isActive()); // clearing started no search

        // Typing starts the delay timer, and the rows stay at 3 until it fires. "a_b" then matches
        // "axb" as well as "a_b", so '_' acts as a single-character wildcard.
        QTest::keyClicks(box, "a_b");
        QVERIFY(d->tiExecuteHistory->isActive());
        QCOMPARE(d->qHistory->rowCount(), 3); // not yet: 750 ms after the last key
        QTRY_COMPARE_WITH_TIMEOUT(d->qHistory->rowCount(), 2, 5000);
        QCOMPARE(listed(d), QStringList({"update t set axb = 1", "update t set a_b = 1"}));

        // Clearing the box while it has focus searches again and lists all three.
        box->clear();
        QTRY_COMPARE_WITH_TIMEOUT(d->qHistory->rowCount(), 3, 5000);
        QTest::keyClicks(box, "customers");
        QTRY_COMPARE_WITH_TIMEOUT(d->qHistory->rowCount(), 1, 5000);
        d->buClose->setFocus();
        QTRY_VERIFY(!box->hasFocus());
        QCOMPARE(box->text(), QString("customers")); // text stays: no placeholder
        box->setFocus();
        QTRY_VERIFY(box->hasFocus());
        box->clear();
        // The pending search is stopped, so nothing runs once the placeholder is back.
        d->tiExecuteHistory->stop();
        d->buClose->setFocus();
        QTRY_VERIFY(!box->hasFocus());
        QCOMPARE(box->text(), QString(Thistory::kPlaceholder));
        QVERIFY(box->font().italic());
        QCOMPARE(d->searchTag(), 0);
        box->setText("customers"); // changes in placeholder state start nothing
        QVERIFY(!d->tiExecuteHistory->isActive());
    });
    main->buHistoryClick();

    // The next showing lists every entry whatever the box shows.
    whenHistoryShown(owner.get(), [](Thistory* d) {
        QCOMPARE(d->edHistorySearch->text(), QString("customers"));
        QCOMPARE(d->qHistory->rowCount(), 3);
    });
    main->buHistoryClick();
}

void HistoryTest::lookupFromAStatusLine()
{
    QVERIFY(open("look"));
    EditorTab* tab = activeEditor(*main);
    QVERIFY(runIdle(*main, tab, "select 1"));
    // The id of "select 1". Ten direct entries and "select 2" are logged after it.
    const qint64 old = lastStatus(tab).historyId;
    for (int i = 0; i < 10; ++i)
        main->LogStatement("look", QString("select %1").arg(i + 100));
    QVERIFY(runIdle(*main, tab, "select 2"));
    const qint64 recent = lastStatus(tab).historyId;
    QVERIFY(recent > old);

    // Double-clicking the second status line selects its entry.
    int selected = -1;
    whenHistoryShown(owner.get(), [&](Thistory* d) {
        selected = d->currentRow();
        QCOMPARE(d->currentStatement(), QString("select 2"));
        QCOMPARE(d->iLookupId, 0);
    });
    tab->pcResults->setCurrentWidget(tab->statusPage);
    QTableView* status = tab->cxStatusGrid;
    const QRect r = status->visualRect(status->model()->index(1, 2));
    QTest::mouseClick(status->viewport(), Qt::LeftButton, {}, r.center());
    QTest::mouseDClick(status->viewport(), Qt::LeftButton, {}, r.center());
    QCOMPARE(selected, 0);

    whenHistoryShown(owner.get(), [&](Thistory* d) { QCOMPARE(d->currentStatement(), QString("select 1")); });
    // "select 1" is still among the entries listed, so the lookup selects it with no prompt.
    main->StatusViewCellDblClick(old);
    QVERIFY(h->prompts.asked().isEmpty());

    // Older than the 20 listed: a warning, the list on its first row.
    for (int i = 0; i < 20; ++i)
        main->LogStatement("look", QString("select %1").arg(i + 200));
    h->prompts.expect("historyNotFound");
    whenHistoryShown(owner.get(), [&](Thistory* d) {
        QCOMPARE(d->qHistory->rowCount(), 20);
        QCOMPARE(d->currentRow(), 0);
    });
    main->StatusViewCellDblClick(old);
    QCOMPARE(h->prompts.asked().last().text,
             QString("Query statement not found in history log! All logs will be displayed."));
    QCOMPARE(main->historyLog().history()->iLookupId, 0);

    // Id 0 (commit, rollback, failed insert) opens nothing.
    bool seen = false;
    // The watcher keeps polling after this test's checks; cleanup drops it along with owner.
    whenHistoryShown(
        owner.get(), [](Thistory*) {}, &seen);
    main->StatusViewCellDblClick(0);
    QTest::qWait(50);
    QVERIFY(!seen);
}

void HistoryTest::failedStatementIsFoundFromItsStatusLine()
{
    QVERIFY(open("fails"));
    EditorTab* tab = activeEditor(*main);
    QVERIFY(runIdle(*main, tab, "select 1"));
    QVERIFY(runIdle(*main, tab, "select * from no_such_table"));
    // A failed statement is logged too and gets a history id.
    QVERIFY(lastStatus(tab).error);
    QVERIFY(lastStatus(tab).historyId > 0);

    // Double-clicking the error line opens the history at that statement.
    QString shown;
    whenHistoryShown(owner.get(), [&](Thistory* d) {
        shown = d->currentStatement();
        QCOMPARE(listed(d), QStringList({"select * from no_such_table", "select 1"}));
    });
    tab->pcResults->setCurrentWidget(tab->statusPage);
    QTableView* status = tab->cxStatusGrid;
    const QRect r = status->visualRect(status->model()->index(1, 2));
    QTest::mouseClick(status->viewport(), Qt::LeftButton, {}, r.center());
    QTest::mouseDClick(status->viewport(), Qt::LeftButton, {}, r.center());
    QCOMPARE(shown, QString("select * from no_such_table"));
    QVERIFY(h->prompts.askedIds().filter("historyNotFound").isEmpty());
}

void HistoryTest::timesShowInLocalTime()
{
    // Five and a half hours east of UTC: a shown UTC time would be off.
    const QByteArray oldTz = qgetenv("TZ");
    qputenv("TZ", "XST-05:30");
    ::tzset();
    QVERIFY(open("times"));
    EditorTab* tab = activeEditor(*main);
    QVERIFY(runIdle(*main, tab, "select 1"));
    QString shown, stored;
    whenHistoryShown(owner.get(), [&](Thistory* d) {
        // stored is the entry's raw timestamp text; shown is what column 0 displays.
        stored = d->qHistory->entries().at(0).ts;
        shown = d->tvHistory->model()->index(0, 0).data().toString();
    });
    main->buHistoryClick();
    if (oldTz.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", oldTz);
    ::tzset();
    // The stored text is read as UTC. For example, a stored 10:00:00 must show as 15:30:00.
    QDateTime utc = QDateTime::fromString(stored, "yyyy-MM-dd HH:mm:ss");
    QVERIFY(utc.isValid());
    utc.setTimeSpec(Qt::UTC);
    // The stored digits moved by the zone's offset, in the status lines' format.
    QCOMPARE(shown, formatStatusTimestamp(QDateTime(utc.date(), utc.time()).addSecs(5 * 3600 + 1800)));
    // Rules out a display that ignores the zone yet happens to match.
    QVERIFY(shown != formatStatusTimestamp(QDateTime(utc.date(), utc.time())));
}

void HistoryTest::noConnectionTabAndNoEditorTab()
{
    bool seen = false;
    whenHistoryShown(
        owner.get(), [](Thistory*) {}, &seen);
    QTest::keyClick(main.get(), Qt::Key_F12); // no connection tab: nothing
    QTest::qWait(50);
    QVERIFY(!seen);
    // The first watcher is still polling. Left alive, it would catch the next history window and
    // reject it before the double click runs.
    owner = std::make_unique<QObject>(); // that watcher is done

    SessionTab* session = open("bare");
    QVERIFY(session);
    main->LogStatement("bare", "select 42");
    // Closing the only editor leaves the connection tab empty. Choosing an entry then creates a
    // new editor holding the statement.
    main->pmCloseClick();
    QCOMPARE(session->pcEditors->count(), 0);
    whenHistoryShown(owner.get(), [](Thistory* d) { doubleClickRow(d->tvHistory, 0); });
    QTest::keyClick(main.get(), Qt::Key_F12);
    QCOMPARE(session->pcEditors->count(), 1);
    QCOMPARE(activeEditor(*main)->seSQL->text(), QString("select 42"));
}

void HistoryTest::damagedHistoryAtStartUp()
{
    // The window is closed and dropped, and the history database is overwritten with 2048 'z'
    // bytes so it is no longer a valid SQLite file.
    main->FormClose();
    main.reset();
    const QString path = h->dm->AppDataFolder + "LogDB.sqlite3";
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray(2048, 'z'));
    }
    h->prompts.clear();
    // The next start must report logDbError exactly once. Its text is the 29-character prefix
    // followed by the actual message.
    h->prompts.expect("logDbError");
    main = h->makeMain<TestMain>();
    tiOpenOf(*main)->stop();
    QCOMPARE(h->prompts.askedIds(), QStringList({"logDbError"}));
    const QString text = h->prompts.asked().first().text;
    QVERIFY2(text.startsWith("Exception raised with message") && text.size() > 29, qPrintable(text));
    // With the history unusable, LogStatement returns 0 instead of an id.
    QCOMPARE(main->LogStatement("x", "select 1"), qint64(0));

    // Runs still work; their status lines carry no history id.
    QVERIFY(open("after"));
    EditorTab* tab = activeEditor(*main);
    QVERIFY(runIdle(*main, tab, "select 1"));
    QCOMPARE(lastStatus(tab).historyId, qint64(0));
    QVERIFY(!lastStatus(tab).error);
}

void HistoryTest::highlighterFollowsThePreferencesAtEachShowing()
{
    QVERIFY(open("styled"));
    // Keyword colours are written as BGR integers. 0x0000FF is red, so QColor(255,0,0), and
    // 0xFF0000 is blue.
    IniFile config(h->dm->AppDataFolder + "Config.ini");
    const struct {
        int bgr;
        bool bold;
        QColor colour;
    } looks[] = {{0x0000FF, true, QColor(255, 0, 0)}, {0xFF0000, false, QColor(0, 0, 255)}};
    for (const auto& look : looks) {
        config.WriteInteger("SyntaxHighlight", "Keywords", look.bgr);
        config.WriteBool("SyntaxHighlight", "KeywordsBold", look.bold);
        TokenStyle seen;
        bool fixedFont = false;
        // Each showing must read the preferences again, so the second showing reflects the second
        // write.
        whenHistoryShown(owner.get(), [&](Thistory* d) {
            seen = d->syntax->tokenStyle(SqlToken::Key);
            fixedFont = d->dbseStatement->look().font.family() == EditorLook::defaultFont().family();
        });
        main->buHistoryClick();
        QCOMPARE(seen.foreground, look.colour);
        QCOMPARE(seen.bold, look.bold);
        // The statement view keeps the editor's default font family under either style.
        QVERIFY(fixedFont);
    }
}

QTEST_MAIN(HistoryTest)
#include "tst_history.moc"
