// The object browser on SQLite files: the tree after a load, search, table
// children, the inspector, repeated loads and the shared search timer.
#include "object_browser_support.h"

#include "app/windows/browser_controller.h"
#include "app/worker.h"
#include "platform/db/metadata.h"
#include "platform/ui/sql_lexer.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

using namespace pelmar;
using namespace pelmar::test;

namespace
{

const QString kLongName = QString(120, 'x');

// Waits for the search timer's rebuild: the first root's caption changes.
bool waitForCaption(QTreeView* tree, const QString& caption)
{
    QElapsedTimer t;
    t.start();
    while ((rootCount(tree) == 0 || textOf(root(tree, 0)) != caption) && t.elapsed() < 10000)
        QTest::qWait(20);
    return rootCount(tree) > 0 && textOf(root(tree, 0)) == caption;
}

// Types text key by key, letters outside ASCII included.
void type(QWidget* w, const QString& text)
{
    for (const QChar ch : text)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key(ch.toUpper().unicode()), QString(ch), Qt::NoModifier);
}

bool expanded(QTreeView* tree)
{
    for (int i = 0; i < rootCount(tree); ++i)
        if (!tree->isExpanded(root(tree, i)))
            return false;
    return true;
}

bool collapsed(QTreeView* tree)
{
    for (int i = 0; i < rootCount(tree); ++i)
        if (tree->isExpanded(root(tree, i)))
            return false;
    return true;
}

} // namespace

class ObjectBrowserTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void loadShowsGroupsWithCounts();
    void searchFoldsOnlyAsciiLetters();
    void expandingATableReadsItsParts();
    void inspectorShowsTheCatalogRow();
    void repeatedLoadRebuildsItsOwnTab();
    void searchTimerRebuildsTheActiveTab();
    void failedRefreshKeepsTheObjectsReadBefore();

private:
    std::unique_ptr<Harness> h;
    std::unique_ptr<TestMain> main;
    std::unique_ptr<QTemporaryDir> files;
    SessionTab* openShop(const QString& name);
};

void ObjectBrowserTest::init()
{
    files = std::make_unique<QTemporaryDir>();
    h = std::make_unique<Harness>();
    main = h->makeMain<TestMain>();
    tiOpenOf(*main)->stop();
    showBrowserByDefault(*h->dm);
    main->show();
    QVERIFY(QTest::qWaitForWindowExposed(main.get()));
    tiOpenOf(*main)->stop();
}

void ObjectBrowserTest::cleanup()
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

// A small shop: a table with every kind of constraint, a table without
// indexes, names holding group words, non-ASCII names, a name of 120
// characters and a view (listed with the tables on SQLite).
SessionTab* ObjectBrowserTest::openShop(const QString& name)
{
    const QString file = files->filePath(name + ".sqlite");
    if (!QFile::exists(file)) {
        QFile(file).open(QIODevice::WriteOnly);
        db::Connection c;
        c.setProviderName("SQLite");
        c.setDatabase(file);
        c.connect();
        execAll(c, {
                       "create table customers (id integer primary key, name text)",
                       "create table orders (id integer, customer_id integer, amount real, code text,"
                       " constraint pk_orders primary key (id),"
                       " constraint fk_orders_customer foreign key (customer_id) references customers(id),"
                       " constraint ck_amount check (amount >= 0),"
                       " constraint uq_code unique (code))",
                       "create table order_items (order_id integer, \"Tables\" text)",
                       "create index ix_items_order on order_items(order_id)",
                       "create table OrderTables (x integer)",
                       QString::fromUtf8("create table \"résumé\" (x integer)"),
                       QString("create table \"%1\" (x integer)").arg(kLongName),
                       "create view big_orders as select * from orders where amount > 100",
                   });
    }
    storeConnection(*h->dm, name, sqliteConnection(file));
    return openConnection(*main, name);
}

void ObjectBrowserTest::loadShowsGroupsWithCounts()
{
    SessionTab* tab = openShop("shop");
    QVERIFY(tab);
    QTreeView* tree = tab->tvObject;
    QCOMPARE(captions(tree), QStringList({"Tables (7)", "Procedures (0)", "Functions (0)"}));
    QVERIFY(collapsed(tree));
    QModelIndex tables = root(tree, 0);
    QStringList names = captions(tables);
    QVERIFY(names.contains("big_orders")); // views share the Tables root here
    QVERIFY(names.contains(QString::fromUtf8("résumé")));
    QVERIFY2(names.contains(QString(100, 'x')), "a 120-character name shows cut to 100");
    QVERIFY(!names.contains(kLongName));

    // Pictures: tables 10, the procedure groups 16; tables show an expand
    // button before they have children, other nodes do not.
    QCOMPARE(imageOf(tables), 10);
    QCOMPARE(imageOf(root(tree, 1)), 16);
    QCOMPARE(imageOf(root(tree, 2)), 16);
    for (int i = 0; i < childCount(tables); ++i) {
        QCOMPARE(imageOf(child(tables, i)), 10);
        QCOMPARE(child(tables, i).data(kNodeSelectedImageRole).toInt(), 10);
        QVERIFY(showsExpandButton(child(tables, i)));
        QCOMPARE(childCount(child(tables, i)), 0);
    }
    QVERIFY(!showsExpandButton(root(tree, 1)));

    // The object table holds one load, numbered in insertion order.
    const std::vector<ObjectRecord>& rows = *main->browser().GetMemTable(tab);
    QCOMPARE(int(rows.size()), 1 + 7 + 1 + 1);
    for (size_t i = 0; i < rows.size(); ++i)
        QCOMPARE(rows[i].ID, int(i) + 1);
    QCOMPARE(rows[0].VALUE, QString("Tables"));
    QCOMPARE(rows[1].PARENT, 1);
    QCOMPARE(rows[8].VALUE, QString("Procedures"));
    QCOMPARE(rows[8].PARENT, 0);

    // Table names reach the highlighter, whole; procedures do not.
    QCOMPARE(tab->sySQL->tableNames().size(), 7);
    QVERIFY(tab->sySQL->tableNames().contains(kLongName));

    // The look-ups find the tab's parts from any of its widgets.
    QCOMPARE(main->browser().GetObjectTree(tab->pcEditors), tree);
    QCOMPARE(main->browser().GetSearchEdit(tab->vgInfo), tab->edSearch);
    QCOMPARE(main->browser().GetInfoGrid(tab), tab->vgInfo);
    QCOMPARE(main->browser().GetMetaData(), tab->mtInfo.get());
    QVERIFY(!main->browser().GetObjectTree(paTopOf(*main)));
}

void ObjectBrowserTest::searchFoldsOnlyAsciiLetters()
{
    SessionTab* tab = openShop("shop");
    QVERIFY(tab);
    QTreeView* tree = tab->tvObject;
    // Every rebuild keeps the tree's model consistent for the view.
    QAbstractItemModelTester checked(tree->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QLineEdit* search = tab->edSearch;
    search->setFocus();

    QTest::keyClicks(search, "ORD");
    // The rebuild waits for a pause in typing.
    QVERIFY(tiSearchOf(*main)->isActive());
    QCOMPARE(textOf(root(tree, 0)), QString("Tables (7)"));
    QVERIFY(waitForCaption(tree, "Tables (4)"));
    QVERIFY(!tiSearchOf(*main)->isActive());
    QCOMPARE(captions(tree), QStringList({"Tables (4)", "Procedures (0)", "Functions (0)"}));
    QStringList shown = captions(root(tree, 0));
    shown.sort();
    QCOMPARE(shown, QStringList({"OrderTables", "big_orders", "order_items", "orders"}));
    QVERIFY(expanded(tree));

    // A key that empties the box shows everything again, collapsed.
    search->selectAll();
    QTest::keyClick(search, Qt::Key_Backspace);
    QVERIFY(waitForCaption(tree, "Tables (7)"));
    QVERIFY(collapsed(tree));

    // É does not find é: only A to Z fold.
    type(search, QString::fromUtf8("RÉ"));
    QVERIFY(waitForCaption(tree, "Tables (0)"));
    QCOMPARE(captions(tree), QStringList({"Tables (0)", "Procedures (0)", "Functions (0)"}));
    search->selectAll();
    type(search, QString::fromUtf8("Ré"));
    QVERIFY(waitForCaption(tree, "Tables (1)"));
    QCOMPARE(captions(root(tree, 0)), QStringList({QString::fromUtf8("résumé")}));
}

void ObjectBrowserTest::expandingATableReadsItsParts()
{
    SessionTab* tab = openShop("shop");
    QVERIFY(tab);
    QTreeView* tree = tab->tvObject;
    // Opened tables and their groups keep the tree's model consistent.
    QAbstractItemModelTester checked(tree->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QModelIndex orders = node(tree, {"Tables (7)", "orders"});
    QVERIFY(orders.isValid());
    expand(tree, orders);
    QCOMPARE(captions(orders), QStringList({"Columns", "Constraints", "Indexes"}));
    QCOMPARE(images(orders), QList<int>({11, 13, 15}));
    QCOMPARE(captions(child(orders, 0)), QStringList({"id", "customer_id", "amount", "code"}));
    QCOMPARE(images(child(orders, 0)), QList<int>({11, 11, 11, 11}));
    QCOMPARE(captions(child(orders, 1)), QStringList({"pk_orders", "fk_orders_customer", "ck_amount", "uq_code"}));
    QCOMPARE(images(child(orders, 1)), QList<int>({12, 13, 0, 14}));
    QCOMPARE(childCount(child(orders, 2)), 1); // the unique constraint's index
    QCOMPARE(imageOf(child(child(orders, 2), 0)), 15);
    QVERIFY(!tree->isExpanded(child(orders, 0)));

    // The wait cursor of the catalog reads is gone again.
    QVERIFY(!QApplication::overrideCursor());

    // Collapsing and expanding again reads nothing new.
    tree->collapse(orders);
    expand(tree, orders);
    QCOMPARE(childCount(orders), 3);

    // A table without indexes: an "Indexes" group without expand button.
    QModelIndex customers = node(tree, {"Tables (7)", "customers"});
    expand(tree, customers);
    QModelIndex indexes = node(tree, {"Tables (7)", "customers", "Indexes"});
    QVERIFY(indexes.isValid());
    QCOMPARE(childCount(indexes), 0);
    QVERIFY(!showsExpandButton(indexes));

    // The cut name is what the catalog is asked for: three empty groups.
    QModelIndex cut = node(tree, {"Tables (7)", QString(100, 'x')});
    expand(tree, cut);
    QCOMPARE(captions(cut), QStringList({"Columns", "Constraints", "Indexes"}));
    for (int i = 0; i < 3; ++i)
        QCOMPARE(childCount(child(cut, i)), 0);

    // A rebuild drops the children; the table gets its button back.
    main->browser().FillObjectTree(tab);
    orders = node(tree, {"Tables (7)", "orders"});
    QCOMPARE(childCount(orders), 0);
    QVERIFY(showsExpandButton(orders));
    expand(tree, orders);
    QCOMPARE(childCount(orders), 3);
}

void ObjectBrowserTest::inspectorShowsTheCatalogRow()
{
    SessionTab* tab = openShop("shop");
    QVERIFY(tab);
    QTreeView* tree = tab->tvObject;
    select(tree, node(tree, {"Tables (7)", "orders"}));
    QCOMPARE(inspectorRows(tab).size(), 5);
    QCOMPARE(inspectorRows(tab).first().section('=', 0, 0), QString("TABLE_CATALOG"));
    QCOMPARE(inspectorValue(tab, "TABLE_NAME"), QString("orders"));
    QCOMPARE(inspectorValue(tab, "TABLE_TYPE"), QString("TABLE"));
    QCOMPARE(inspectorRecords(tab), 1);

    expand(tree, node(tree, {"Tables (7)", "orders"}));
    struct Case {
        QStringList path;
        const char* field;
        const char* value;
        int rows;
    } cases[] = {
        {{"Tables (7)", "orders", "Columns", "amount"}, "COLUMN_NAME", "amount", 12},
        {{"Tables (7)", "orders", "Constraints", "ck_amount"}, "CONSTRAINT_TYPE", "CHECK", 9},
        {{"Tables (7)", "orders", "Constraints", "fk_orders_customer"}, "REFERENCED_TABLE", "customers", 9},
        {{"Tables (7)", "orders", "Indexes", "sqlite_autoindex_orders_1"}, "COLUMNS", "code", 8},
        {{"Tables (7)", "big_orders"}, "TABLE_TYPE", "VIEW", 5},
    };
    for (const Case& c : cases) {
        QModelIndex n = node(tree, c.path);
        QVERIFY2(n.isValid(), qPrintable(c.path.join('/')));
        select(tree, n);
        QCOMPARE(inspectorValue(tab, c.field), QString(c.value));
        QCOMPARE(inspectorRows(tab).size(), c.rows);
        QCOMPARE(inspectorRecords(tab), 1); // that object's row only
    }
    const QStringList before = inspectorRows(tab);

    // Roots, groups, and names holding a group word leave it unchanged.
    expand(tree, node(tree, {"Tables (7)", "order_items"}));
    for (const QStringList& path : QList<QStringList>{{"Tables (7)"},
                                                      {"Procedures (0)"},
                                                      {"Tables (7)", "orders", "Columns"},
                                                      {"Tables (7)", "orders", "Indexes"},
                                                      {"Tables (7)", "OrderTables"},
                                                      {"Tables (7)", "order_items", "Columns", "Tables"}}) {
        QModelIndex n = node(tree, path);
        QVERIFY2(n.isValid(), qPrintable(path.join('/')));
        select(tree, n);
        QCOMPARE(inspectorRows(tab), before);
    }
}

void ObjectBrowserTest::repeatedLoadRebuildsItsOwnTab()
{
    SessionTab* a = openShop("a");
    SessionTab* b = openShop("b");
    QVERIFY(a && b);
    QCOMPARE(main->activeSessionTab(), b);
    b->edSearch->setText("cust");
    main->browser().FillObjectTree(b);
    QCOMPARE(textOf(root(b->tvObject, 0)), QString("Tables (1)"));
    const size_t records = a->mdsObject.size();

    // A new table in a, then a's connection found closed and opened anew
    // while b is the active tab.
    EditorTab* ed = a->pcEditors->count() ? WindowTabs::editorTab(a->pcEditors->widget(0)) : nullptr;
    QVERIFY(ed);
    QVERIFY(run(ed, "create table added_later (x integer)"));
    QVERIFY2(!lastStatus(ed).error, qPrintable(lastStatus(ed).message));
    QVERIFY(!a->worker->busy());
    a->con->disconnect();
    QCOMPARE(openConnection(*main, "a"), a);
    QVERIFY(a->con->connected());
    QCOMPARE(main->activeSessionTab(), b);

    QCOMPARE(a->mdsObject.size(), records + 1); // one load, not two
    QCOMPARE(captions(a->tvObject), QStringList({"Tables (8)", "Procedures (0)", "Functions (0)"}));
    QVERIFY(node(a->tvObject, {"Tables (8)", "added_later"}).isValid());
    QVERIFY(showsExpandButton(node(a->tvObject, {"Tables (8)", "orders"})));
    QCOMPARE(captions(b->tvObject), QStringList({"Tables (1)", "Procedures (0)", "Functions (0)"}));
    QVERIFY(a->sySQL->tableNames().contains("added_later"));
}

void ObjectBrowserTest::searchTimerRebuildsTheActiveTab()
{
    SessionTab* a = openShop("a");
    SessionTab* b = openShop("b");
    QVERIFY(a && b);
    b->edSearch->setText("cust"); // b's own text, typed earlier
    pcSessionsOf(*main)->setCurrentWidget(a);
    a->edSearch->setFocus();
    QTest::keyClicks(a->edSearch, "ord");
    // Switching tabs before the second is up: the rebuild is b's, with b's text.
    pcSessionsOf(*main)->setCurrentWidget(b);
    QVERIFY(waitForCaption(b->tvObject, "Tables (1)"));
    QCOMPARE(captions(root(b->tvObject, 0)), QStringList({"customers"}));
    QVERIFY(expanded(b->tvObject));
    QCOMPARE(textOf(root(a->tvObject, 0)), QString("Tables (7)"));
}

void ObjectBrowserTest::failedRefreshKeepsTheObjectsReadBefore()
{
    SessionTab* tab = openShop("gone");
    QVERIFY(tab);
    QTreeView* tree = tab->tvObject;
    const QStringList before = captions(root(tree, 0));
    QVERIFY(before.contains("orders"));
    // The database file goes; a folder of its name cannot be opened.
    const QString file = files->filePath("gone.sqlite");
    QVERIFY(QFile::remove(file));
    QVERIFY(QDir().mkdir(file));
    tab->con->disconnect(); // gone for the tab's own connection too
    h->prompts.expect("error");
    tree->setFocus();
    QTest::keyClick(tree, Qt::Key_F5);
    QCOMPARE(h->prompts.askedIds(), QStringList({"error"}));
    QCOMPARE(captions(root(tree, 0)), before);
    QCOMPARE(textOf(root(tree, 0)), QString("Tables (%1)").arg(before.size()));
}

QTEST_MAIN(ObjectBrowserTest)
#include "tst_object_browser.moc"
