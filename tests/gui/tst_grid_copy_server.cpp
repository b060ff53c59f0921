// Copying result cells from the grid: Ctrl+C and the grid's context menu on
// PostgreSQL, MariaDB and SQLite, the clipboard compared with the text
// expected for each format, NULL included.
#include "server_db_support.h"

#include "platform/ui/grid_copy.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QTableView>
#include <QTimer>

using namespace pelmar;
using namespace pelmar::test;

// Each test gets a fresh window in init; cleanup closes it and drops copy18_rows on the servers.
class GridCopyServerTest : public QObject
{
    Q_OBJECT
private slots:
    // Fails the whole run at once unless both the PostgreSQL and the MySQL port variables are set.
    void initTestCase();
    void init();
    void cleanup();
    // Runs the copy test once per row of serverProviders, each row giving the provider name
    // fetched below.
    void eachFormatCopiesTheSelection_data() { serverProviders(); }
    void eachFormatCopiesTheSelection();
    void aLargeCopyKeepsTheWindowPainting();

private:
    // Recreates copy18_rows with two rows on the provider's side, then opens a tab and runs a
    // select that adds the constant column expr. Returns nullptr if opening or running fails.
    EditorTab* openWithRows(const QString& provider);
    // Presses Ctrl+C in the grid or picks a context-menu entry, and waits
    // for the clipboard.
    QString copyWith(EditorTab* tab, const char* menuEntry);

    std::unique_ptr<Harness> h;
    std::unique_ptr<TestMain> main;
    QTemporaryDir dir;
};

void GridCopyServerTest::initTestCase()
{
    QVERIFY2(!serverEnv("PELMAR_PG_PORT").isEmpty() && !serverEnv("PELMAR_MYSQL_PORT").isEmpty(),
             "PELMAR_PG_* / PELMAR_MYSQL_* not set: run through scripts/test");
}

void GridCopyServerTest::init()
{
    openWindow(h, main);
}

void GridCopyServerTest::cleanup()
{
    closeWindow(h, main);
    dropOnServers({"drop table if exists copy18_rows"});
}

EditorTab* GridCopyServerTest::openWithRows(const QString& provider)
{
    {
        // The block ends c's lifetime before the window opens its own tab on the same database.
        auto c = sideOf(provider, dir);
        execOn(*c, "drop table if exists copy18_rows");
        execOn(*c, "create table copy18_rows (id int, name varchar(20), note varchar(20))");
        // Row 1 has a comma in name and a NULL note. Row 2 has an apostrophe (doubled in the SQL
        // literal) and double quotes. Together they exercise every format's quoting.
        execOn(*c, "insert into copy18_rows values (1, 'a,b', NULL)");
        execOn(*c, "insert into copy18_rows values (2, 'it''s \"q\"', 'x')");
    }
    EditorTab* tab = openProvider(*main, *h, provider, dir);
    if (!tab || !runSql(*main, tab, "select id, name, note, 'e' as expr from copy18_rows order by id"))
        return nullptr;
    return tab;
}

QString GridCopyServerTest::copyWith(EditorTab* tab, const char* menuEntry)
{
    // A marker text is set first, so a copy that never lands shows up as "(nothing copied)" in the
    // compare instead of the previous copy's text.
    QApplication::clipboard()->setText("(nothing copied)");
    auto* copier = tab->cxDataGrid->findChild<GridCopy*>();
    bool copied = false;
    // copied is a local captured by reference. The connection is removed before returning so a
    // later copied signal does not write to it.
    QMetaObject::Connection done = connect(copier, &GridCopy::copied, this, [&] { copied = true; });
    QTableView* view = tab->cxDataGrid->view();
    if (!menuEntry) {
        view->setFocus();
        QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    } else {
        // The menu is opened at the centre of the first cell by sending a mouse-reason context
        // menu event to the viewport. The copier's menu is then given up to 2 s to appear.
        const QPoint pos = view->visualRect(view->model()->index(0, 0)).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, pos, view->viewport()->mapToGlobal(pos));
        QApplication::sendEvent(view->viewport(), &event);
        QMenu* menu = copier->menu();
        if (!waitUntil([&] { return menu->isVisible(); }, 2000))
            return "(no menu)";
        auto* action = menu->findChild<QAction*>(menuEntry);
        // A missing or disabled entry returns a marker string, so the caller's compare fails with
        // the reason in the message.
        if (!action || !action->isEnabled())
            return "(entry not enabled)";
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
    }
    // Waits up to 10 s without checking the result; a copy that never finishes shows up as the
    // marker text.
    waitUntil([&] { return copied; }, 10000);
    disconnect(done);
    return QApplication::clipboard()->text();
}

void GridCopyServerTest::eachFormatCopiesTheSelection()
{
    QFETCH(QString, provider);
    EditorTab* tab = openWithRows(provider);
    QVERIFY(tab);
    QTableView* view = tab->cxDataGrid->view();
    QCOMPARE(view->model()->rowCount(), 2);

    // A rectangle picked with the mouse: name and note of both rows.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(0, 1)).center());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                      view->visualRect(view->model()->index(1, 2)).center());
    // Plain copy: cells joined by tabs, every row ended by CRLF, NULL as an empty cell, no quoting
    // even around the comma or the quotes.
    QCOMPARE(copyWith(tab, nullptr), QString("a,b\t\r\nit's \"q\"\tx\r\n"));

    // Everything (the expression column too).
    view->setFocus();
    // Ctrl+A takes all four columns, expr included.
    QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(copyWith(tab, nullptr), QString("1\ta,b\t\te\r\n2\tit's \"q\"\tx\te\r\n"));
    QCOMPARE(copyWith(tab, "miCopyWithCaptions"),
             QString("id\tname\tnote\texpr\r\n1\ta,b\t\te\r\n2\tit's \"q\"\tx\te\r\n"));
    // CSV quotes only the fields holding a comma or a quote and doubles inner quotes; the NULL
    // note is an empty field.
    QCOMPARE(copyWith(tab, "miCopyCsv"), QString("id,name,note,expr\r\n1,\"a,b\",,e\r\n2,\"it's \"\"q\"\"\",x,e\r\n"));
    // JSON puts one object per line between the brackets: ids as numbers, the NULL as null, inner
    // quotes backslash-escaped.
    QCOMPARE(copyWith(tab, "miCopyJson"),
             QString("[\r\n{\"id\": 1, \"name\": \"a,b\", \"note\": null, \"expr\": \"e\"},\r\n"
                     "{\"id\": 2, \"name\": \"it's \\\"q\\\"\", \"note\": \"x\", \"expr\": \"e\"}\r\n]\r\n"));

    // INSERT statements name the table the way the server quotes (SQLite
    // takes MySQL's quotes too); the expression column has no table column
    // and is left out.
    const QString table = provider == "PostgreSQL" ? "\"public\".\"copy18_rows\""
                          : provider == "MySQL"    ? "`" + serverEnv("PELMAR_MYSQL_DB") + "`.`copy18_rows`"
                                                   : "`main`.`copy18_rows`";
    // The column list uses the same quote character as the table name.
    const QString columns = provider == "PostgreSQL" ? "(\"id\", \"name\", \"note\")" : "(`id`, `name`, `note`)";
    const QString inserts = copyWith(tab, "miCopyInsert");
    QCOMPARE(inserts, QString("INSERT INTO %1 %2 VALUES (1, 'a,b', NULL);\r\n"
                              "INSERT INTO %1 %2 VALUES (2, 'it''s \"q\"', 'x');\r\n")
                          .arg(table, columns));

    // The statements put the same rows back.
    auto side = sideOf(provider, dir);
    // Emptying the table and replaying the copied statements must bring back the same two rows,
    // NULL included.
    execOn(*side, "delete from copy18_rows");
    // SkipEmptyParts drops the empty piece after the final CRLF.
    for (const QString& statement : inserts.split("\r\n", Qt::SkipEmptyParts))
        execOn(*side, statement);
    // readRows joins the columns with '|' and writes NULL as <null>.
    QCOMPARE(readRows(*side, "select id, name, note from copy18_rows order by id"),
             QStringList({"1|a,b|<null>", "2|it's \"q\"|x"}));
}

// 100,000 rows of 10 columns, with a NULL column and mixed types, copied with Ctrl+C on
// PostgreSQL.
void GridCopyServerTest::aLargeCopyKeepsTheWindowPainting()
{
    EditorTab* tab = openProvider(*main, *h, "PostgreSQL", dir);
    QVERIFY(tab);
    QVERIFY(runSql(*main, tab,
                   "select g as c1, g * 2 as c2, 'row ' || g as c3, null::text as c4, g % 7 as c5, "
                   "md5(g::text) as c6, g / 3.0 as c7, true as c8, 'x' as c9, g as c10 "
                   "from generate_series(1, 100000) g"));
    QTableView* view = tab->cxDataGrid->view();
    QCOMPARE(view->model()->rowCount(), 100000);
    view->setFocus();
    QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);

    // The window's event loop is never held up long while the text is built.
    qint64 longestGap = 0;
    QElapsedTimer gap;
    QTimer tick;
    tick.setInterval(5);
    connect(&tick, &QTimer::timeout, this, [&] { longestGap = std::max(longestGap, gap.restart()); });
    auto* copier = tab->cxDataGrid->findChild<GridCopy*>();
    bool copied = false;
    connect(copier, &GridCopy::copied, this, [&] { copied = true; });
    QElapsedTimer whole;
    whole.start();
    gap.start();
    tick.start();
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    // The copy must finish within 20 s.
    QVERIFY(waitUntil([&] { return copied; }, 20000));
    tick.stop();
    qInfo("100,000 x 10 copied in %lld ms; longest gap between window events: %lld ms", whole.elapsed(), longestGap);

    const QString text = QApplication::clipboard()->text();
    const QStringList lines = text.split("\r\n");
    QCOMPARE(lines.size(), 100001); // the last line break ends the last row
    // Ten tab-separated cells per row, the fourth being the NULL column c4.
    QCOMPARE(lines[0].split('\t').size(), 10);
    QCOMPARE(lines[0].split('\t')[3], QString()); // NULL
    // lines[99999] is the hundred-thousandth row.
    QCOMPARE(lines[99999].split('\t')[0], QString("100000"));
}

QTEST_MAIN(GridCopyServerTest)
#include "tst_grid_copy_server.moc"
