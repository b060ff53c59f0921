// The editor's context menu (quote replacement, "Select for update?"), the
// find dialog, and edited result rows written back to SQLite.
#include "editor_tools_support.h"

#include "app/windows/find_dialog.h"
#include "core/atomic_file.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>

using namespace pelmar;
using namespace pelmar::test;

// init gives every test function a new harness, a shown main window and a fresh SQLite file
// holding t (three rows with a primary key) and np (no key, two identical rows).
class EditorToolsTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void quoteReplacementChangesEveryDoubleQuote();
    void selectForUpdateTogglesPerTab();
    void editedInsertedAndDeletedRowsReachTheTable();
    void sortingKeepsInsertedAndDeletedRows();
    void excelCutsAnEditedCellAndSaysWhere();
    void manualCommitModeWritesInsideATransaction();
    void tableWithoutPrimaryKeyWritesOneRowOrNone();
    void resultsWithoutOneBaseTableAreRefused();
    void findDialogSearchesWrapsAndReplaces();

private:
    std::unique_ptr<Harness> h;
    std::unique_ptr<TestMain> main;
    std::unique_ptr<QTemporaryDir> dir;
    QString dbFile;
    db::Connection reader; // a second connection: sees only what was committed
    // Set by open(); the editor tab the test function works in.
    EditorTab* tab = nullptr;
    void open(bool autoCommit);
    // Rows come back as strings, columns joined by | and NULL shown as <null>, as the comparisons
    // below use.
    QStringList table(const QString& sql) { return readRows(reader, sql); }
};

void EditorToolsTest::init()
{
    h = std::make_unique<Harness>();
    dir = std::make_unique<QTemporaryDir>();
    main = h->makeMain<TestMain>();
    tiOpenOf(*main)->stop();
    main->show();
    QVERIFY(QTest::qWaitForWindowExposed(main.get()));
    tiOpenOf(*main)->stop();
    // Created empty on disk first, since the data-access layer opens existing files only.
    dbFile = dir->filePath("edit.sqlite");
    QFile file(dbFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    reader.setProviderName("SQLite");
    reader.setDatabase(dbFile);
    try {
        reader.connect();
    } catch (const Error& e) {
        QFAIL(qPrintable(e.message()));
    }
    execOn(reader, "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, n INTEGER)");
    execOn(reader, "INSERT INTO t VALUES (1, 'a', 10), (2, 'b', 20), (3, 'c', 30)");
    // Two identical ('x', 1) rows: a write that picks its row by values matches both of them.
    execOn(reader, "CREATE TABLE np (a TEXT, b INTEGER)");
    execOn(reader, "INSERT INTO np VALUES ('x', 1), ('x', 1), ('y', 2)");
}

void EditorToolsTest::cleanup()
{
    if (main) {
        // No to saveChanges lets the window close past unsaved editor text; any prompt the test
        // function did not expect then fails it.
        h->prompts.setDefaultAnswer("saveChanges", Answer::No);
        main->FormClose();
        const auto& unexpected = h->prompts.unexpected();
        QVERIFY2(unexpected.isEmpty(),
                 qPrintable(unexpected.isEmpty() ? QString() : unexpected.first().id + ": " + unexpected.first().text));
    }
    // Window and harness go first; the reader connection is closed last.
    main.reset();
    h.reset();
    reader.disconnect();
}

void EditorToolsTest::open(bool autoCommit)
{
    // Stores the profile "edit" with the given auto-commit mode and opens it.
    storeConnection(*h->dm, "edit", sqliteConnection(dbFile, autoCommit));
    openConnection(*main, "edit");
    tab = activeEditor(*main);
    QVERIFY(tab);
}

void EditorToolsTest::quoteReplacementChangesEveryDoubleQuote()
{
    open(true);
    // Double quotes in code, a line comment, a string literal and a block comment, with both \n
    // and \r\n line ends: all of them are replaced, and one undo restores the whole text.
    const QString text = "SELECT \"a\" -- \"note\"\nFROM t WHERE name = 'say \"hi\"'\r\n/* \"x\" */";
    tab->seSQL->setText(text);
    const MenuState menu = openEditorMenu(*main, tab);
    QCOMPARE(menu.quoteCaption, QString("Replace \"qoutes\" with 'qoutes'"));
    actionOf(*main, "miChangeQuote")->trigger();
    QCOMPARE(tab->seSQL->text(), QString(text).replace('"', '\''));
    tab->seSQL->undo();
    QCOMPARE(tab->seSQL->text(), text);

    // Text without double quotes is left unchanged by the same action.
    const QString plain = "SELECT 'a'\n\nFROM t";
    tab->seSQL->setText(plain);
    openEditorMenu(*main, tab);
    actionOf(*main, "miChangeQuote")->trigger();
    QCOMPARE(tab->seSQL->text(), plain);
}

void EditorToolsTest::selectForUpdateTogglesPerTab()
{
    open(true);
    QVERIFY(runSql(*main, tab, "SELECT * FROM t"));
    MenuState menu = openEditorMenu(*main, tab);
    QVERIFY(!menu.checked);
    QVERIFY(!menu.hasIcon);
    // Before the switch, the name cell is not editable.
    QVERIFY(!(tab->cxDataGrid->model()->flags(tab->cxDataGrid->model()->index(0, 1)) & Qt::ItemIsEditable));

    actionOf(*main, "miSelectForUpdate")->trigger();
    QVERIFY(tab->editing && tab->editing->isOn());
    QVERIFY(tab->cxDataGrid->model()->flags(tab->cxDataGrid->model()->index(0, 1)) & Qt::ItemIsEditable);
    QVERIFY(tab->editing->navigator()->isVisible());
    QVERIFY(tab->cxDataGrid->view()->editTriggers() != QAbstractItemView::NoEditTriggers);
    menu = openEditorMenu(*main, tab);
    QVERIFY(menu.checked);
    QVERIFY(menu.hasIcon);

    // Another editor tab stays read-only.
    EditorTab* first = tab;
    // A new editor tab gets its own switch, off by default.
    main->acNewEditorExecute();
    EditorTab* second = activeEditor(*main);
    QVERIFY(second != first);
    QVERIFY(runSql(*main, second, "SELECT * FROM t"));
    QVERIFY(!openEditorMenu(*main, second).checked);
    QVERIFY(!(second->cxDataGrid->model()->flags(second->cxDataGrid->model()->index(0, 1)) & Qt::ItemIsEditable));

    // The state outlives further runs in its tab; the second click ends it.
    main->GetEditorPageControl()->setCurrentWidget(first);
    // Another run in the first tab keeps its editing on.
    QVERIFY(runSql(*main, first, "SELECT id, name FROM t"));
    QVERIFY(first->cxDataGrid->model()->flags(first->cxDataGrid->model()->index(0, 1)) & Qt::ItemIsEditable);
    QVERIFY(openEditorMenu(*main, first).checked);
    actionOf(*main, "miSelectForUpdate")->trigger();
    QVERIFY(!first->editing->isOn());
    QVERIFY(first->editing->navigator()->isHidden());
    QVERIFY(!(first->cxDataGrid->model()->flags(first->cxDataGrid->model()->index(0, 1)) & Qt::ItemIsEditable));
    QVERIFY(!openEditorMenu(*main, first).hasIcon);
}

void EditorToolsTest::editedInsertedAndDeletedRowsReachTheTable()
{
    open(true);
    // twice is an expression column: shown and exported, never written.
    QVERIFY(runSql(*main, tab, "SELECT id, name, n, n * 2 AS twice FROM t ORDER BY id"));
    clickSelectForUpdate(*main, tab);
    GridEditing* ed = tab->editing;

    // Typed into the cell's editor: numbers are edited as text, an empty
    // entry in a number column is NULL.
    QTableView* grid = tab->cxDataGrid->view();
    // Types through the grid's own line editor rather than setCell, covering the path a user's
    // keystrokes take.
    const auto type = [grid](int row, int column, const QString& text) {
        const QModelIndex index = grid->model()->index(row, column);
        grid->setCurrentIndex(index);
        grid->edit(index);
        auto* editor = grid->findChild<QLineEdit*>();
        QVERIFY(editor);
        editor->selectAll();
        QTest::keyClick(editor, Qt::Key_Delete);
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        // QTRY waits because the editor closes through a queued event.
        QTRY_VERIFY(!grid->findChild<QLineEdit*>()); // committed and closed (queued)
    };
    type(1, 2, "21");
    QCOMPARE(grid->model()->data(grid->model()->index(1, 2), Qt::EditRole), QVariant(QString("21")));
    // An empty entry in the integer column n becomes NULL, read back as <null> for id 1.
    type(0, 2, "");
    ed->buPost->click();
    QVERIFY(waitWorkerIdle(*main, tab));
    QCOMPARE(table("SELECT id, n FROM t WHERE id < 3 ORDER BY id"), (QStringList{"1|<null>", "2|21"}));

    // A changed row; a number typed as text; the expression column is not written.
    QVERIFY(setCell(tab, 0, 1, "it's \"A\""));
    QVERIFY(setCell(tab, 0, 2, "11"));
    QCOMPARE(cell(tab, 0, 1), QString("it's \"A\""));
    ed->buPost->click();
    QVERIFY(waitWorkerIdle(*main, tab));
    QCOMPARE(table("SELECT * FROM t WHERE id = 1"), QStringList{"1|it's \"A\"|11"});

    // Leaving a changed row posts it; NULL is written as NULL.
    QTableView* view = tab->cxDataGrid->view();
    // Moving the current index off row 2 after its change posts it without a button.
    view->setCurrentIndex(view->model()->index(2, 1));
    QVERIFY(setCell(tab, 2, 1, QVariant()));
    view->setCurrentIndex(view->model()->index(0, 1));
    QVERIFY(waitWorkerIdle(*main, tab));
    QCOMPARE(table("SELECT * FROM t WHERE id = 3"), QStringList{"3|<null>|30"});

    // A deleted row.
    view->setCurrentIndex(view->model()->index(1, 0));
    ed->buDelete->click();
    QVERIFY(waitWorkerIdle(*main, tab));
    QCOMPARE(table("SELECT id FROM t ORDER BY id"), (QStringList{"1", "3"}));
    // The deleted row leaves the grid as well as the table.
    QCOMPARE(tab->cxDataGrid->model()->rowCount(), 2);

    // An inserted row.
    ed->buInsert->click();
    QCOMPARE(tab->cxDataGrid->model()->rowCount(), 3);
    // The id 9 is typed explicitly; n is left unset and is written as NULL.
    QVERIFY(setCell(tab, 2, 0, 9));
    QVERIFY(setCell(tab, 2, 1, "new"));
    ed->buPost->click();
    QVERIFY(waitWorkerIdle(*main, tab));
    QCOMPARE(table("SELECT * FROM t WHERE id = 9"), QStringList{"9|new|<null>"});
    // ... which can be changed again at once.
    QVERIFY(setCell(tab, 2, 2, 5));
    ed->buPost->click();
    QVERIFY(waitWorkerIdle(*main, tab));
    QCOMPARE(table("SELECT * FROM t WHERE id = 9"), QStringList{"9|new|5"});

    // Cancel drops what was not posted.
    QVERIFY(setCell(tab, 0, 1, "dropped"));
    // Cancel drops both the unposted change and the new empty row, so the count stays 3.
    ed->buInsert->click();
    ed->buCancel->click();
    QCOMPARE(cell(tab, 0, 1), QString("it's \"A\""));
    QCOMPARE(tab->cxDataGrid->model()->rowCount(), 3);
    QCOMPARE(h->prompts.count("editWriteError"), 0);

    // An export writes what the grid shows: changed, deleted and inserted rows.
    const QString csv = dir->filePath("edited.csv");
    h->prompts.expectFile("sdExport", csv);
    h->prompts.expect("exportOpen", Answer::No);
    main->buExportCSVClick();
    // Quotes are doubled and NULL is an empty field; twice keeps the queried values, 20 from the
    // original n of 10 and 60 from 30, and stays empty for the inserted row.
    QCOMPARE(readWholeFile(csv),
             QByteArray("id,name,n,twice\r\n1,\"it's \"\"A\"\"\",11,20\r\n3,,30,60\r\n9,new,5,\r\n"));
}

void EditorToolsTest::excelCutsAnEditedCellAndSaysWhere()
{
    open(true);
    QVERIFY(runSql(*main, tab, "SELECT id, name FROM t ORDER BY id"));
    clickSelectForUpdate(*main, tab);
    // 40000 characters exceed the Excel cell limit of 32767, so the export must cut the cell and
    // say so.
    QVERIFY(setCell(tab, 0, 1, QString(40000, 'e')));
    const QString xlsx = dir->filePath("edited.xlsx");
    h->prompts.expectFile("sdExport", xlsx);
    h->prompts.expect("exportCut");
    h->prompts.expect("exportOpen", Answer::No);
    main->buExportXLSClick();
    const QStringList ids = h->prompts.askedIds();
    // The last three prompts come in this order; the second-to-last is exportCut, whose text names
    // the column and the number of cells.
    QCOMPARE(ids.mid(ids.size() - 3), QStringList({"sdExport", "exportCut", "exportOpen"}));
    QVERIFY2(h->prompts.asked().at(ids.size() - 2).text.endsWith("in column \"name\" (1 cell)."),
             qPrintable(h->prompts.asked().at(ids.size() - 2).text));
    QVERIFY(QFileInfo(xlsx).size() > 0);
    // Cancelled so cleanup does not meet a pending edit.
    tab->editing->cancel();
}

void EditorToolsTest::sortingKeepsInsertedAndDeletedRows()
{
    open(true);
    QVERIFY(runSql(*main, tab, "SELECT id, name FROM t ORDER BY id"));
    clickSelectForUpdate(*main, tab);
    const auto names = [this] {
        QStringList out;
        for (int r = 0; r < tab->cxDataGrid->model()->rowCount(); ++r)
            out << cell(tab, r, 1);
        return out;
    };
    // The inserted row gets index 3, after the three queried rows.
    tab->editing->insertRecord();
    QVERIFY(setCell(tab, 3, 1, "new"));
    QTableView* view = tab->cxDataGrid->view();
    view->sortByColumn(1, Qt::DescendingOrder);
    // A descending sort orders c, b, a while the inserted row stays last.
    QCOMPARE(names(), (QStringList{"c", "b", "a", "new"})); // new records stay at the end
    view->setCurrentIndex(view->model()->index(1, 0));      // "b"
    // The delete of "b" is written at once while the insert waits for post.
    tab->editing->deleteRecord();
    QVERIFY(waitWorkerIdle(*main, tab));
    QCOMPARE(names(), (QStringList{"c", "a", "new"}));
    // Without a sort the grid returns to the query order by id: a, c, then the new row.
    tab->cxDataGrid->clearSort();
    QCOMPARE(names(), (QStringList{"a", "c", "new"}));
    tab->editing->post();
    QVERIFY(waitWorkerIdle(*main, tab));
    QCOMPARE(table("SELECT name FROM t ORDER BY name"), (QStringList{"a", "c", "new"}));
    // The key the database gave the new row shows, and the row can be changed.
    QCOMPARE(cell(tab, 2, 0), QString("4"));
    QVERIFY(setCell(tab, 2, 1, "newer"));
    tab->editing->post();
    QVERIFY(waitWorkerIdle(*main, tab));
    QCOMPARE(table("SELECT id, name FROM t WHERE id = 4"), QStringList{"4|newer"});
    QCOMPARE(h->prompts.count("editWriteError"), 0);
}

void EditorToolsTest::manualCommitModeWritesInsideATransaction()
{
    open(false);
    QVERIFY(runSql(*main, tab, "SELECT id, name FROM t ORDER BY id"));
    clickSelectForUpdate(*main, tab);

    QVERIFY(setCell(tab, 0, 1, "committed"));
    tab->editing->post();
    QVERIFY(waitWorkerIdle(*main, tab));
    // The reader still sees "a", since the tab's connection has not committed.
    QCOMPARE(table("SELECT name FROM t WHERE id = 1"), QStringList{"a"}); // not yet committed
    main->buCommitClick();
    QVERIFY(waitWorkerIdle(*main, tab));
    QCOMPARE(table("SELECT name FROM t WHERE id = 1"), QStringList{"committed"});

    QVERIFY(setCell(tab, 1, 1, "rolled back"));
    // The change to id 2 and the delete of id 3 both sit in the open transaction, so the rollback
    // undoes both.
    tab->editing->post();
    tab->cxDataGrid->view()->setCurrentIndex(tab->cxDataGrid->model()->index(2, 0));
    tab->editing->deleteRecord();
    QVERIFY(waitWorkerIdle(*main, tab));
    main->buRollbackClick();
    QVERIFY(waitWorkerIdle(*main, tab));
    QCOMPARE(table("SELECT id, name FROM t ORDER BY id"), (QStringList{"1|committed", "2|b", "3|c"}));
    // Only the fixed 20-character opening of the status message is compared.
    QCOMPARE(lastStatus(tab).message.left(20), QString("Rollback executed at"));
}

void EditorToolsTest::tableWithoutPrimaryKeyWritesOneRowOrNone()
{
    open(true);
    QVERIFY(runSql(*main, tab, "SELECT a, b FROM np"));
    clickSelectForUpdate(*main, tab);
    // A row told apart by its values is written ...
    QVERIFY(setCell(tab, 2, 1, 3));
    tab->editing->post();
    QVERIFY(waitWorkerIdle(*main, tab));
    QCOMPARE(table("SELECT a, b FROM np ORDER BY a, b"), (QStringList{"x|1", "x|1", "y|3"}));
    // ... one of two identical rows is not: that write is rolled back.
    h->prompts.expect("editWriteError");
    // Row 0 ('x', 1) matches two rows; the write is reported and rolled back, leaving the table
    // unchanged.
    QVERIFY(setCell(tab, 0, 1, 7));
    tab->editing->post();
    QVERIFY(waitWorkerIdle(*main, tab));
    QVERIFY(h->prompts.asked().last().text.contains("matched 2 rows of np"));
    QCOMPARE(table("SELECT a, b FROM np ORDER BY a, b"), (QStringList{"x|1", "x|1", "y|3"}));
    // The change stays pending in the grid so the user can cancel it.
    QVERIFY(tab->cxDataGrid->model()->hasPending(0));
}

void EditorToolsTest::resultsWithoutOneBaseTableAreRefused()
{
    open(true);
    // The switch always toggles; the reason comes with the first edit.
    QVERIFY(runSql(*main, tab, "SELECT t.id, np.a FROM t JOIN np ON np.b = t.id"));
    clickSelectForUpdate(*main, tab);
    QVERIFY(openEditorMenu(*main, tab).checked);
    QVERIFY(tab->editing->isOn());
    h->prompts.expect("editRefused");
    // The refused edit leaves no pending change; the second click turns the switch off.
    QVERIFY(!setCell(tab, 0, 1, "z"));
    QCOMPARE(h->prompts.asked().last().text,
             QString("This result cannot be edited: its columns come from more than one table."));
    QVERIFY(!tab->cxDataGrid->model()->hasPending(0));
    clickSelectForUpdate(*main, tab);
    QVERIFY(!openEditorMenu(*main, tab).checked);

    // A constant expression has no source table at all.
    QVERIFY(runSql(*main, tab, "SELECT 1 + 1 AS two"));
    clickSelectForUpdate(*main, tab);
    h->prompts.expect("editRefused");
    QVERIFY(!setCell(tab, 0, 0, "3"));
    QCOMPARE(h->prompts.asked().last().text,
             QString("This result cannot be edited: its columns do not come from a table."));
    clickSelectForUpdate(*main, tab);

    // Switched on over a table, the state stays; a later join refuses the first edit.
    QVERIFY(runSql(*main, tab, "SELECT * FROM t"));
    clickSelectForUpdate(*main, tab);
    QVERIFY(tab->editing->isOn());
    QVERIFY(runSql(*main, tab, "SELECT t.id, np.a FROM t JOIN np ON np.b = t.id"));
    h->prompts.expect("editRefused");
    QVERIFY(!setCell(tab, 0, 1, "z"));
    QVERIFY(!tab->cxDataGrid->model()->hasPending(0));
}

void EditorToolsTest::findDialogSearchesWrapsAndReplaces()
{
    open(true);
    SqlEditor* ed = tab->seSQL;
    ed->setText("abc x\nABC y abc");
    ed->setCursorPosition(0, 1);
    ed->setFocus();
    QTest::keyClick(ed, Qt::Key_F, Qt::ControlModifier);
    FindDialog* find = main->findChild<FindDialog*>();
    QVERIFY(find && find->isVisible());
    QVERIFY(find->rbDown->isChecked());
    find->edFind->setText("abc");

    const auto selection = [ed] {
        int l1, i1, l2, i2;
        ed->getSelection(&l1, &i1, &l2, &i2);
        return QString("%1:%2-%3:%4").arg(l1).arg(i1).arg(l2).arg(i2);
    };
    // Down from the caret, letter case ignored, wrapping around at the end.
    const QStringList down = {"1:0-1:3", "1:6-1:9", "0:0-0:3", "1:0-1:3"};
    for (const QString& expected : down) {
        QVERIFY(find->findNext());
        QCOMPARE(selection(), expected);
    }
    // Up from the 1:0 match: 0:0, then wrap around to the last match at 1:6.
    find->rbUp->setChecked(true);
    QVERIFY(find->findNext());
    QCOMPARE(selection(), QString("0:0-0:3"));
    QVERIFY(find->findNext());
    QCOMPARE(selection(), QString("1:6-1:9"));

    // No match returns false and puts "not found" in the status label.
    find->edFind->setText("nothing");
    QVERIFY(!find->findNext());
    QVERIFY(find->laStatus->text().contains("not found"));

    // Replace swaps the current match and moves on; Replace All does the rest.
    find->rbDown->setChecked(true);
    find->edFind->setText("abc");
    find->edReplace->setText("q");
    // From 0:0 the first match is 0:0; replace gives "q x" and selects the next match at 1:0.
    ed->setCursorPosition(0, 0);
    QVERIFY(find->findNext());
    QVERIFY(find->replace());
    QCOMPARE(ed->text(), QString("q x\nABC y abc"));
    QCOMPARE(selection(), QString("1:0-1:3"));
    // Replace All changes the two remaining matches and returns 2; one undo reverses it but not
    // the earlier single replace.
    QCOMPARE(find->replaceAll(), 2);
    QCOMPARE(ed->text(), QString("q x\nq y q"));
    ed->undo();
    QCOMPARE(ed->text(), QString("q x\nABC y abc"));
}

QTEST_MAIN(EditorToolsTest)
#include "tst_editor_tools.moc"
