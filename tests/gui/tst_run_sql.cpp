// Connection and editor tabs and running statements, on SQLite files.
#include "run_support.h"

#include "app/worker.h"

#include "platform/db/connection.h"

#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>

using namespace pelmar;
using namespace pelmar::test;

// Drives the main window against SQLite files: connection and editor tabs, their names and
// captions, the editor limit, save prompts, running statements and the status they leave,
// statement picking, queue order on one worker, and commit and rollback. init builds a new Harness
// and window for every test and cleanup closes them again, so no test sees another's tabs. Prompts
// the window raises are answered through h->prompts: a test calls expect before the action that
// asks, and cleanup fails the test if any prompt came unexpected. addSqlite makes the database
// file and stores the connection that openConnection later opens by name.
class RunSqlTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void tabNamesFollowTheCounter();
    void editorLimitSpansConnectionTabs();
    void editorCaptionsAndTheModifiedMark();
    void savePromptAnswers();
    void tabMenuCloseDoesNotAsk();
    void queryShowsRowsOnTheDataPage();
    void reRunReleasesThePreviousResultFirst();
    void statementMessages();
    void errorLineAndStatusCaption();
    void statementPickingInTheWindow();
    void twoEditorsRunInQueueOrder();
    void commitAndRollbackLines();
    void autoCommitSelectorDrivesTheButtons();
    void closingTheWindowAsksPerEditor();

private:
    std::unique_ptr<Harness> h;
    std::unique_ptr<TestMain> main;
    // One directory for the whole test object, not per test: files of earlier tests stay, so each
    // test uses connection names of its own.
    QTemporaryDir files;
    // Returns the file's path; the connection is stored under name with the given auto-commit
    // mode.
    QString addSqlite(const QString& name, bool autoCommit = true);
};

void RunSqlTest::init()
{
    h = std::make_unique<Harness>();
    main = h->makeMain<TestMain>();
    // The object tiOpenOf returns is stopped both before showing and again once the window is
    // exposed.
    tiOpenOf(*main)->stop();
    main->show();
    QVERIFY(QTest::qWaitForWindowExposed(main.get()));
    tiOpenOf(*main)->stop();
}

void RunSqlTest::cleanup()
{
    // main is null when init failed before the window was made; then there is nothing to close.
    if (main) {
        // Editors left modified ask on close; No keeps that from counting as unexpected and writes
        // no file.
        h->prompts.setDefaultAnswer("saveChanges", Answer::No);
        main->FormClose();
        // Only the first unexpected prompt is reported, by its id and text.
        const auto& unexpected = h->prompts.unexpected();
        QVERIFY2(unexpected.isEmpty(),
                 qPrintable(unexpected.isEmpty() ? QString() : unexpected.first().id + ": " + unexpected.first().text));
    }
    // The window goes before the Harness that made it.
    main.reset();
    h.reset();
}

QString RunSqlTest::addSqlite(const QString& name, bool autoCommit)
{
    const QString file = files.filePath(name + ".sqlite");
    // An existing file is left as it is, with whatever tables it already holds.
    if (!QFile::exists(file)) {
        QFile f(file);
        f.open(QIODevice::WriteOnly);
    }
    storeConnection(*h->dm, name, sqliteConnection(file, autoCommit));
    return file;
}

void RunSqlTest::tabNamesFollowTheCounter()
{
    for (const char* n : {"one", "two", "three", "four"})
        addSqlite(n);
    // Tab names come from a counter: tsSession1, tsSession2, and so on.
    QCOMPARE(openConnection(*main, "one")->objectName(), QString("tsSession1"));
    QCOMPARE(openConnection(*main, "two")->objectName(), QString("tsSession2"));
    QCOMPARE(openConnection(*main, "three")->objectName(), QString("tsSession3"));
    // Opening an open connection again reuses its tab without activating it.
    QCOMPARE(pcSessionsOf(*main)->currentIndex(), 2);
    QCOMPARE(openConnection(*main, "one")->objectName(), QString("tsSession1"));
    QCOMPARE(pcSessionsOf(*main)->count(), 3);
    QCOMPARE(pcSessionsOf(*main)->currentIndex(), 2);
    // Closes "two"; the counter does not go back, so the next tab is tsSession4, not tsSession2.
    QVERIFY(pcSessionsOf(*main)->closeTab(1));
    SessionTab* four = openConnection(*main, "four");
    QCOMPARE(four->objectName(), QString("tsSession4"));
    QCOMPARE(pcSessionsOf(*main)->caption(pcSessionsOf(*main)->currentIndex()), QString("four"));
    // Components carry the tab's name; the first editor is made with the tab.
    QVERIFY(four->findChild<QWidget*>("paBrowsertsSession4"));
    QCOMPARE(four->pcEditors->objectName(), QString("pcEditorstsSession4"));
    QCOMPARE(four->pcEditors->count(), 1);
    // The editor's name joins the page control's name with the editor's number 1.
    QVERIFY(four->findChild<QWidget*>("seSQLpcEditorstsSession41"));
    // Three workers remain, one for each open connection tab: one, three and four.
    QCOMPARE(h->dm->TabWorkers.size(), 3);
    QVERIFY(h->dm->GetTabWorker(four));
    // The browser starts collapsed without ShowObjectInspector.
    QCOMPARE(four->spBrowser->sizes().first(), 0);
}

void RunSqlTest::editorLimitSpansConnectionTabs()
{
    addSqlite("a");
    addSqlite("b");
    openConnection(*main, "a");
    // Each Ctrl+T adds one editor to the active connection tab.
    for (int i = 0; i < 14; ++i)
        QTest::keyClick(main.get(), Qt::Key_T, Qt::ControlModifier);
    openConnection(*main, "b");
    for (int i = 0; i < 14; ++i)
        QTest::keyClick(main.get(), Qt::Key_T, Qt::ControlModifier);
    // 14 new editors in each of the two tabs plus the first editor each tab is made with gives 30,
    // the limit.
    QCOMPARE(main->EditorParams().GetEditorCount(), 30);
    h->prompts.expect("maxEditors");
    // A 31st editor is refused with the maxEditors message and the count stays at 30.
    QTest::keyClick(main.get(), Qt::Key_T, Qt::ControlModifier);
    QCOMPARE(h->prompts.asked().last().text,
             QString("Max number of SQL editors reached! Please close some of unused SQL editors before creating a "
                     "new one!"));
    QCOMPARE(main->EditorParams().GetEditorCount(), 30);
    // Closing an editor in the other connection tab makes room.
    pcSessionsOf(*main)->setCurrentIndex(0);
    // Closing an editor of tab "a" drops the count to 29, so the next Ctrl+T in "b" succeeds: b
    // then holds 1 + 14 + 1 = 16 editors.
    QVERIFY(main->GetEditorPageControl()->closeTab(3));
    pcSessionsOf(*main)->setCurrentIndex(1);
    QTest::keyClick(main.get(), Qt::Key_T, Qt::ControlModifier);
    QCOMPARE(main->EditorParams().GetEditorCount(), 30);
    QCOMPARE(main->GetEditorPageControl()->count(), 16);
}

void RunSqlTest::editorCaptionsAndTheModifiedMark()
{
    addSqlite("c");
    SessionTab* tab = openConnection(*main, "c");
    PageControl* pc = tab->pcEditors;
    main->performClick("buNewEditor");
    main->performClick("buNewEditor");
    QVERIFY(pc->closeTab(1));
    main->performClick("buNewEditor");
    QCOMPARE(pc->caption(0), QString("Editor 1"));
    // Editor numbers are not reused: after Editor 2 is closed, the new one is Editor 4, not Editor
    // 2.
    QCOMPARE(pc->caption(1), QString("Editor 3"));
    QCOMPARE(pc->caption(2), QString("Editor 4"));
    QVERIFY(!buttonOf(*main, "buSaveSQL")->isEnabled());
    auto* editor = main->activeEditorTab()->seSQL;
    QTest::keyClicks(editor, "sel");
    // The first change adds " *" to the caption; more typing does not add it twice.
    QCOMPARE(pc->caption(2), QString("Editor 4 *"));
    QTest::keyClicks(editor, "ect");
    QCOMPARE(pc->caption(2), QString("Editor 4 *"));
    QVERIFY(buttonOf(*main, "buSaveSQL")->isEnabled());
    // Answers the save question that cleanup's close raises for the modified editor.
    h->prompts.expect("saveChanges", Answer::No);
}

void RunSqlTest::savePromptAnswers()
{
    addSqlite("d");
    SessionTab* tab = openConnection(*main, "d");
    PageControl* pc = tab->pcEditors;
    main->performClick("buNewEditor");
    EditorTab* second = main->activeEditorTab();
    QTest::keyClicks(second->seSQL, "select 1");

    h->prompts.expect("saveChanges", Answer::Cancel);
    // Cancel keeps the tab open, and focus goes back to its editor.
    QVERIFY(!pc->closeTab(1));
    QCOMPARE(h->prompts.asked().last().text, QString("Save changes for \"Editor 2 *\"?"));
    QCOMPARE(pc->count(), 2);
    QCOMPARE(QApplication::focusWidget(), second->seSQL);

    const QString path = files.filePath("saved.sql");
    h->prompts.expect("saveChanges", Answer::Yes);
    // Yes opens the save dialog, answered here with path; the file then holds exactly the typed
    // text.
    h->prompts.expectFile("sdSQL", path);
    QVERIFY(pc->closeTab(1));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("select 1"));
    QCOMPARE(main->EditorParams().GetEditorCount(), 1);

    EditorTab* first = main->activeEditorTab();
    QTest::keyClicks(first->seSQL, "x");
    h->prompts.expect("saveChanges", Answer::No);
    // Closing the last editor leaves the connection tab open with no editors.
    QVERIFY(pc->closeTab(0));
    QCOMPARE(main->EditorParams().GetEditorCount(), 0);
    QCOMPARE(pc->count(), 0);
    // Ctrl+F4 with no editor left does nothing.
    QTest::keyClick(main.get(), Qt::Key_F4, Qt::ControlModifier);
    // Ctrl+F4 with no editors does not close the connection tab itself.
    QCOMPARE(pcSessionsOf(*main)->count(), 1);
}

void RunSqlTest::tabMenuCloseDoesNotAsk()
{
    addSqlite("e");
    SessionTab* tab = openConnection(*main, "e");
    main->performClick("buNewEditor");
    QTest::keyClicks(main->activeEditorTab()->seSQL, "modified");
    PageControl* pc = tab->pcEditors;
    QStringList entries;
    // The tab menu lists its entries, then its first entry is triggered.
    h->prompts.onMenu("pmTab", [&](QMenu& menu) {
        for (QAction* a : menu.actions())
            entries << a->text();
        menu.actions().first()->trigger(); // "Close"
    });
    pc->setCurrentIndex(1);
    const QPoint first = pc->tabBar()->tabRect(0).center();
    // The right click lands on tab 0 while tab 1 is current.
    QTest::mouseClick(pc->tabBar(), Qt::RightButton, {}, first); // activates the first tab, then its menu
    QCOMPARE(entries, QStringList({"Close", "Save As..."}));
    QCOMPARE(pc->count(), 1);
    // Tab 0 is gone; the modified Editor 2 remains.
    QCOMPARE(pc->caption(0), QString("Editor 2 *")); // the first was closed, unasked
    entries.clear();
    // A right click on the empty part of the tab strip opens no menu, so entries stays empty.
    QTest::mouseClick(pc, Qt::RightButton, {}, QPoint(pc->width() - 3, 3)); // the empty tab strip
    QVERIFY(entries.isEmpty());
    // Answers the save question for the modified Editor 2 when cleanup closes the window.
    h->prompts.expect("saveChanges", Answer::No);
}

void RunSqlTest::queryShowsRowsOnTheDataPage()
{
    addSqlite("q");
    SessionTab* tab = openConnection(*main, "q");
    EditorTab* ed = main->activeEditorTab();
    QVERIFY(tab->con && tab->con->connected());
    QVERIFY(run(ed, "create table t (id integer, name text)"));
    QVERIFY(run(ed, "insert into t values (1, 'one'), (2, NULL), (3, '')"));
    // Leading blanks and a trailing semicolon do not stop the query.
    QVERIFY(run(ed, "  SELECT * FROM t order by id;"));
    QCOMPARE(lastStatus(ed).message, QString("Query successfully executed"));
    QVERIFY(!lastStatus(ed).error);
    QCOMPARE(ed->pcResults->currentWidget(), ed->dataPage);
    QCOMPARE(ed->cxDataGrid->model()->rowCount(), 3);
    QCOMPARE(ed->cxDataGrid->model()->columnCount(), 2);
    QCOMPARE(cell(ed, 0, 1), QString("one"));
    // Row 2 holds NULL and row 3 an empty string; IsNullRole tells them apart, though both may
    // show as empty text.
    QVERIFY(ed->cxDataGrid->model()->data(ed->cxDataGrid->model()->index(1, 1), ResultModel::IsNullRole).toBool());
    QVERIFY(!ed->cxDataGrid->model()->data(ed->cxDataGrid->model()->index(2, 1), ResultModel::IsNullRole).toBool());
    QVERIFY(ed->Hint.endsWith(" sec"));
    QCOMPARE(lastStatus(ed).duration, ed->Hint);
    // On success the status caption carries the run's time, the same text as Hint and the status
    // line's duration.
    QCOMPARE(statusCaption(ed), "Status (" + ed->Hint + ")");
    QVERIFY(!ed->buCancelExec->isEnabled());
    QVERIFY(!ed->cxDataGrid->isLocked());
    QVERIFY(ed->cxDataGrid->footerText().contains("3"));

    // A blob cell opens in a memo viewer.
    QVERIFY(run(ed, "select cast('line one' || char(10) || 'line two' as blob) as b"));
    QString shown;
    h->prompts.onDialog("blobViewer",
                        [&](QDialog& viewer) { shown = viewer.findChild<QPlainTextEdit*>()->toPlainText(); });
    const QModelIndex blob = ed->cxDataGrid->model()->index(0, 0);
    emit ed->cxDataGrid->view()->doubleClicked(blob);
    QCOMPARE(shown, QString("line one\nline two"));
}

void RunSqlTest::reRunReleasesThePreviousResultFirst()
{
    addSqlite("again");
    openConnection(*main, "again");
    EditorTab* ed = main->activeEditorTab();
    QVERIFY(run(ed, "select 1 as first_run union all select 2"));
    // A weak_ptr does not keep the result alive, so its expiring shows the grid has let the first
    // result go.
    std::weak_ptr<const db::ResultSet> first = ed->cxDataGrid->result();
    QVERIFY(!first.expired());

    // A run that takes a while: the rows of the first run are gone before
    // it ends.
    const int before = statusLines(ed);
    // Counting to 3,000,000 takes a while; only multiples of 1,000,000 are kept, so three rows:
    // 1000000, 2000000, 3000000.
    pressRun(ed, "with recursive g(x) as (select 1 union all select x + 1 from g where x < 3000000) "
                 "select x as second_run from g where x % 1000000 = 0");
    // The first result is released while the second run is still going: no new status line yet,
    // and the grid is empty.
    QVERIFY(waitUntil([&] { return first.expired(); }, 10000));
    QCOMPARE(statusLines(ed), before);
    QCOMPARE(ed->cxDataGrid->model()->rowCount(), 0);

    // Up to 30 seconds for the long run to add its status line.
    QVERIFY(waitUntil([&] { return statusLines(ed) > before; }, 30000));
    QVERIFY(!ed->cxDataGrid->isLocked());
    QCOMPARE(lastStatus(ed).message, QString("Query successfully executed"));
    QCOMPARE(ed->cxDataGrid->model()->rowCount(), 3);
    QCOMPARE(ed->cxDataGrid->model()->headerData(0, Qt::Horizontal).toString(), QString("second_run"));
    QCOMPARE(cell(ed, 2, 0), QString("3000000"));
    QVERIFY(ed->cxDataGrid->footerText().contains("3"));
}

void RunSqlTest::statementMessages()
{
    addSqlite("m");
    openConnection(*main, "m");
    EditorTab* ed = main->activeEditorTab();
    struct Case {
        const char* sql;
        const char* message;
    };
    // Each statement runs on the table left by the ones before: rows 1, then 2 from the
    // insert-select, then 7; the update makes them 10, 20, 70, three rows; the delete of a > 10
    // removes 20 and 70, two rows.
    const Case cases[] = {
        {"create table m (a int)", "Object successfully created"},
        {"insert into m values (1)", "1 rows inserted"},
        {"insert into m select a + 1 from m", "1 rows inserted"},
        {"INSERT into m values (7)", ""},
        {"update m set a = a * 10", "3 rows updated"},
        {"delete from m where a > 10", "2 rows deleted"},
        {"alter table m add column b text", "Object successfully altered"},
        {"drop table m", "Object successfully droped"},
    };
    // The UPDATE of every row is meant: its question is answered Yes.
    h->prompts.setDefaultAnswer("unfilteredWrite", Answer::Yes);
    for (const Case& c : cases) {
        QVERIFY2(run(ed, c.sql), c.sql);
        QCOMPARE(lastStatus(ed).error, false);
        QCOMPARE(lastStatus(ed).message, QString(c.message));
        QCOMPARE(ed->pcResults->currentWidget(), ed->dataPage); // success shows Data, also for statements
    }
}

void RunSqlTest::errorLineAndStatusCaption()
{
    addSqlite("err");
    openConnection(*main, "err");
    EditorTab* ed = main->activeEditorTab();
    QVERIFY(run(ed, "select * from no_such_table"));
    QVERIFY(lastStatus(ed).error);
    QVERIFY2(lastStatus(ed).message.contains("no_such_table"), qPrintable(lastStatus(ed).message));
    // An error has no duration, no Hint, and shows the Status page with "Error" in its caption.
    QCOMPARE(lastStatus(ed).duration, QString());
    QCOMPARE(statusCaption(ed), QString("Status (Error)"));
    QCOMPARE(ed->pcResults->currentWidget(), ed->statusPage);
    QVERIFY(ed->Hint.isEmpty());
    QVERIFY(!ed->buCancelExec->isEnabled());
    // The next success turns the caption back.
    QVERIFY(run(ed, "select 1"));
    QCOMPARE(statusCaption(ed), "Status (" + ed->Hint + ")");
    QCOMPARE(ed->pcResults->currentWidget(), ed->dataPage);
}

void RunSqlTest::statementPickingInTheWindow()
{
    addSqlite("p");
    openConnection(*main, "p");
    EditorTab* ed = main->activeEditorTab();
    // Lines: 0 first, 1 empty, 2 second, 3 blanks only, 4 third; the third argument of run picks
    // the caret's line.
    const QString text = "select 1 as first;\n\nselect 2 as second;\n   \nselect 3 as third";
    QVERIFY(run(ed, text, 0));
    QCOMPARE(ed->cxDataGrid->model()->headerData(0, Qt::Horizontal).toString(), QString("first"));
    QVERIFY(run(ed, text, 2));
    QCOMPARE(ed->cxDataGrid->model()->headerData(0, Qt::Horizontal).toString(), QString("second"));
    // A line of blanks separates blocks: they are stripped first.
    QVERIFY(run(ed, text, 4));
    QCOMPARE(ed->cxDataGrid->model()->headerData(0, Qt::Horizontal).toString(), QString("third"));
    QCOMPARE(ed->seSQL->text(3), QString("\n"));
    // A selection over two blocks runs the block where it begins.
    ed->seSQL->setText(text);
    ed->seSQL->setSelection(2, 3, 4, 5);
    const int before = statusLines(ed);
    // Ctrl+Return runs the statement, as F9 does below.
    QTest::keyClick(ed->seSQL, Qt::Key_Return, Qt::ControlModifier);
    QTRY_VERIFY(statusLines(ed) > before);
    QCOMPARE(ed->cxDataGrid->model()->headerData(0, Qt::Horizontal).toString(), QString("second"));
    // A caret on the upper of two empty lines runs nothing.
    ed->seSQL->setText("select 1;\n\n\nselect 2;");
    ed->seSQL->setCursorPosition(1, 0);
    const int lines = statusLines(ed);
    QTest::keyClick(ed->seSQL, Qt::Key_F9);
    // Waits 300 ms so that a run, if one had started, would have left a status line.
    QTest::qWait(300);
    QCOMPARE(statusLines(ed), lines);
}

void RunSqlTest::twoEditorsRunInQueueOrder()
{
    addSqlite("order");
    SessionTab* tab = openConnection(*main, "order");
    EditorTab* first = main->activeEditorTab();
    QVERIFY(run(first, "create table log (n integer)"));
    main->performClick("buNewEditor");
    EditorTab* second = main->activeEditorTab();
    // Queue both before the worker can take the first.
    tab->worker->AddJob({"hold", [](db::Connection&) { QThread::msleep(300); }, {}});
    first->seSQL->setText("insert into log values (1)");
    second->seSQL->setText("insert into log values (2)");
    main->ExecuteSQL(first);
    main->ExecuteSQL(second);
    // The second editor has one status line, its insert; the first has two, the create and its
    // insert.
    QTRY_COMPARE_WITH_TIMEOUT(statusLines(second), 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(statusLines(first), 2, 10000);
    QVERIFY(run(second, "select n from log order by rowid"));
    QCOMPARE(second->cxDataGrid->model()->rowCount(), 2);
    // Rows read in rowid order are 1 then 2: the first editor's insert ran first.
    QCOMPARE(cell(second, 0, 0), QString("1"));
    QCOMPARE(cell(second, 1, 0), QString("2"));
}

void RunSqlTest::commitAndRollbackLines()
{
    // Opened without auto-commit, so Commit and Rollback are enabled from the start.
    addSqlite("tx", false);
    SessionTab* tab = openConnection(*main, "tx");
    EditorTab* ed = main->activeEditorTab();
    QVERIFY(!tab->autoCommit);
    QCOMPARE(tab->cbAutoCommit->currentText(), QString("No Auto Commit"));
    QVERIFY(buttonOf(*main, "buCommit")->isEnabled());
    QVERIFY(run(ed, "create table tx (a int)"));
    main->performClick("buCommit");
    QTRY_VERIFY(lastStatus(ed).message.startsWith("Commit executed at "));
    main->performClick("buCommit");
    QTRY_COMPARE(lastStatus(ed).message, QString("Nothing to commit"));
    // "Nothing to commit" carries the last run's time as its duration.
    QCOMPARE(lastStatus(ed).duration, ed->Hint); // repeats the last run's time

    QVERIFY(run(ed, "insert into tx values (1)"));
    main->performClick("buRollback");
    QTRY_VERIFY(lastStatus(ed).message.startsWith("Rollback executed at "));
    QVERIFY(run(ed, "select count(*) from tx"));
    // The rollback undid the insert: the count is 0.
    QCOMPARE(cell(ed, 0, 0), QString("0"));
    main->performClick("buRollback");
    // The select opened a new transaction, so this rollback still runs; only the next finds
    // nothing.
    QTRY_VERIFY(lastStatus(ed).message.startsWith("Rollback executed at ")); // the select opened one
    main->performClick("buRollback");
    QTRY_COMPARE(lastStatus(ed).message, QString("Nothing to rollback"));

    // With no editor tab left, the user is told in a message.
    h->prompts.expect("saveChanges", Answer::No);
    // The only editor is closed; the commit's result then has no editor to show it in.
    QVERIFY(tab->pcEditors->closeTab(0));
    h->prompts.expect("transactionEnded");
    main->performClick("buCommit");
    // The transactionEnded message comes only after the commit completes, not during the click.
    QVERIFY(!h->prompts.askedIds().contains("transactionEnded")); // no page control... still has one
    QTRY_VERIFY(h->prompts.askedIds().contains("transactionEnded"));
}

void RunSqlTest::autoCommitSelectorDrivesTheButtons()
{
    addSqlite("ac", true);
    SessionTab* tab = openConnection(*main, "ac");
    QCOMPARE(tab->cbAutoCommit->currentText(), QString("Auto Commit"));
    QVERIFY(!buttonOf(*main, "buCommit")->isEnabled());
    // Index 1 is "No Auto Commit".
    tab->cbAutoCommit->setCurrentIndex(1);
    // The buttons change at once, while the connection's own mode follows later, hence the QTRY
    // below.
    QVERIFY(buttonOf(*main, "buCommit")->isEnabled()); // at once
    QVERIFY(buttonOf(*main, "buRollback")->isEnabled());
    QTRY_VERIFY(!tab->con->autoCommit());
    tab->cbAutoCommit->setCurrentIndex(0);
    QVERIFY(!buttonOf(*main, "buCommit")->isEnabled());
    QTRY_VERIFY(tab->con->autoCommit());
}

void RunSqlTest::closingTheWindowAsksPerEditor()
{
    addSqlite("w1");
    addSqlite("w2");
    openConnection(*main, "w1");
    QTest::keyClicks(main->activeEditorTab()->seSQL, "x");
    SessionTab* second = openConnection(*main, "w2");
    QTest::keyClicks(main->activeEditorTab()->seSQL, "y");
    // The w1 editor is answered No and its tab closes; the w2 editor's Cancel stops the window
    // closing.
    h->prompts.expect("saveChanges", Answer::No);
    h->prompts.expect("saveChanges", Answer::Cancel);
    QVERIFY(!main->close());
    QCOMPARE(pcSessionsOf(*main)->count(), 1);
    QCOMPARE(pcSessionsOf(*main)->widget(0), second);
    // Only w2's tab and its worker remain, and the window stays visible.
    QCOMPARE(h->dm->TabWorkers.size(), 1);
    QVERIFY(main->isVisible());
    // Answers the question for the w2 editor when cleanup closes the window.
    h->prompts.expect("saveChanges", Answer::No);
}

QTEST_MAIN(RunSqlTest)
#include "tst_run_sql.moc"
