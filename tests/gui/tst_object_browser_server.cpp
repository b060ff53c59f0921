// The object browser against the PostgreSQL and MariaDB test servers: what
// the tree lists (no views on PostgreSQL, procedures from the SCHEMA option),
// a table's constraints and indexes, the inspector for every kind of node,
// and catalog reads while a statement runs on the tab.
#include "app/windows/browser_controller.h"
#include "object_browser_support.h"

#include "platform/ui/sql_lexer.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QMenu>
#include <QPushButton>

using namespace pelmar;
using namespace pelmar::test;

namespace
{

// Runs the object browser against live PostgreSQL and MariaDB servers, with the server chosen per
// data row through the provider field. Each test sets provider, then calls openShop, which builds
// a side connection, drops and recreates the shop objects, stores a connection named "shop" and
// opens it as a session tab. The tests then compare the tree, its table children and the inspector
// against what the side connection reads from the server catalogs. Cleanup closes the window,
// drops the shop objects through side, and fails the test on any prompt that was not expected.
bool isPg(const QString& provider)
{
    return provider == "PostgreSQL";
}

// Drops the view before the tables it selects from, and functions by signature, because PostgreSQL
// needs the argument list to pick an overload; both ob_add_tax overloads are listed. "if exists"
// lets the same list run before creation and in clean-up, and ob_fresh is only ever created by the
// refresh test.
const QStringList kDropPg = {
    "drop view if exists ob_big_orders",
    "drop table if exists ob_orders, ob_customers, ob_notes, ob_fresh",
    "drop procedure if exists ob_restock(int)",
    "drop function if exists ob_add_tax(numeric)",
    "drop function if exists ob_add_tax(numeric, numeric)",
    "drop function if exists \"ob_GetFunctions\"()",
};

// MariaDB drops routines by name alone, with no argument list, since this shop has no overloads
// there.
const QStringList kDropMy = {
    "drop view if exists ob_big_orders",       "drop table if exists ob_orders, ob_customers, ob_notes, ob_fresh",
    "drop procedure if exists ob_restock",     "drop function if exists ob_add_tax",
    "drop function if exists ob_GetFunctions",
};

// The same shop on both servers: a table with every kind of constraint, one
// without indexes, a view, a procedure and functions (one overloaded on
// PostgreSQL, one whose name holds a group word).
QStringList shopPg()
{
    // The drops come first so that a run that left objects behind does not break creation.
    // ob_customers is created before the foreign key that references it, and the view after
    // ob_orders. The quoted name keeps its mixed case; unquoted, PostgreSQL would fold it to lower
    // case.
    return kDropPg + QStringList{
                         "create table ob_customers (id int primary key, name text)",
                         "create table ob_orders (id int, customer_id int, amount numeric, code text,"
                         " constraint ob_orders_pk primary key (id),"
                         " constraint ob_orders_customer_fk foreign key (customer_id) references ob_customers(id),"
                         " constraint ob_orders_amount_ck check (amount >= 0),"
                         " constraint ob_orders_code_uq unique (code))",
                         "create table ob_notes (body text)",
                         "create view ob_big_orders as select * from ob_orders where amount > 100",
                         "create procedure ob_restock(n int) language sql as 'select 1'",
                         "create function ob_add_tax(x numeric) returns numeric language sql as 'select x * 1.2'",
                         "create function ob_add_tax(x numeric, rate numeric) returns numeric language sql"
                         " as 'select x * rate'",
                         "create function \"ob_GetFunctions\"() returns int language sql as 'select 1'",
                     };
}

// The two linked tables use InnoDB so the foreign key is kept. ob_notes has neither a key nor a
// constraint, so it has no indexes. There is a single ob_add_tax here, with no overload.
QStringList shopMy()
{
    return kDropMy + QStringList{
                         "create table ob_customers (id int primary key, name varchar(50)) engine=InnoDB",
                         "create table ob_orders (id int, customer_id int, amount decimal(10,2), code varchar(20),"
                         " constraint ob_orders_pk primary key (id),"
                         " constraint ob_orders_customer_fk foreign key (customer_id) references ob_customers(id),"
                         " constraint ob_orders_amount_ck check (amount >= 0),"
                         " constraint ob_orders_code_uq unique (code)) engine=InnoDB",
                         "create table ob_notes (body text)",
                         "create view ob_big_orders as select * from ob_orders where amount > 100",
                         "create procedure ob_restock() select 1",
                         "create function ob_add_tax(x decimal(10,2)) returns decimal(10,2) deterministic"
                         " return x * 1.2",
                         "create function ob_GetFunctions() returns int deterministic return 1",
                     };
}

// How many objects the server itself has where the browser looks (other
// tests may leave objects of their own there).
struct Counts {
    // Kept as text because each count is spliced straight into a caption, as in "Tables (" +
    // n.tables + ")".
    QString tables, procedures, functions;
};

Counts serverCounts(db::Connection& c, const QString& provider)
{
    // relkind r, p and f are ordinary, partitioned and foreign tables, so views are left out,
    // matching a tree that lists no views on PostgreSQL. Any prokind other than 'p' counts as a
    // function.
    if (isPg(provider))
        return {scalar(c, "select count(*) from pg_class k join pg_namespace n on n.oid = k.relnamespace"
                          " where n.nspname = 'public' and k.relkind in ('r', 'p', 'f')"),
                scalar(c, "select count(*) from pg_proc p join pg_namespace n on n.oid = p.pronamespace"
                          " where n.nspname = 'public' and p.prokind = 'p'"),
                scalar(c, "select count(*) from pg_proc p join pg_namespace n on n.oid = p.pronamespace"
                          " where n.nspname = 'public' and p.prokind <> 'p'")};
    // information_schema.tables includes views, matching a tree that lists them with the tables;
    // database() is the connection's current schema.
    return {scalar(c, "select count(*) from information_schema.tables where table_schema = database()"),
            scalar(c, "select count(*) from information_schema.routines where routine_schema = database()"
                      " and routine_type = 'PROCEDURE'"),
            scalar(c, "select count(*) from information_schema.routines where routine_schema = database()"
                      " and routine_type = 'FUNCTION'")};
}

} // namespace

// Every test must set provider before calling openShop, because openShop, isPg and cleanup all
// read it.
class ObjectBrowserServerTest : public QObject
{
    Q_OBJECT
private slots:
    // Fails the whole run at once when the server settings are missing, rather than failing in
    // every test.
    void initTestCase();
    void init();
    void cleanup();
    void treeListsTheServersObjects_data();
    void treeListsTheServersObjects();
    void tableChildrenAndInspector_data();
    void tableChildrenAndInspector();
    void browsingWhileAStatementRuns();
    void refreshShowsNewTablesAndKeepsTheView_data();
    void refreshShowsNewTablesAndKeepsTheView();

private:
    std::unique_ptr<Harness> h;
    std::unique_ptr<TestMain> main;
    // A second connection to the same server: it creates and drops the shop, counts objects, and
    // changes the schema behind the browser's back.
    std::unique_ptr<db::Connection> side;
    QString provider;
    SessionTab* openShop();
};

void ObjectBrowserServerTest::initTestCase()
{
    QVERIFY2(!serverEnv("PELMAR_PG_PORT").isEmpty(), "PELMAR_PG_* not set: run through scripts/test");
    QVERIFY2(!serverEnv("PELMAR_MYSQL_PORT").isEmpty(), "PELMAR_MYSQL_* not set: run through scripts/test");
}

void ObjectBrowserServerTest::init()
{
    h = std::make_unique<Harness>();
    // Set before any window exists, so the save question raised when cleanup closes the window
    // answers No.
    h->prompts.setDefaultAnswer("saveChanges", Answer::No);
    main = h->makeMain<TestMain>();
    tiOpenOf(*main)->stop();
    showBrowserByDefault(*h->dm);
    main->show();
    QVERIFY(QTest::qWaitForWindowExposed(main.get()));
    // Stopped again once the window is exposed, so the open timer is not running when the test
    // starts.
    tiOpenOf(*main)->stop();
}

void ObjectBrowserServerTest::cleanup()
{
    // The window is closed before the drops run through side.
    if (main)
        main->FormClose();
    if (side) {
        try {
            execAll(*side, isPg(provider) ? kDropPg : kDropMy);
        } catch (const Error& e) {
            qWarning("clean-up: %s", qPrintable(e.message()));
        }
    }
    side.reset();
    if (h) {
        // Checked after the window has closed, so prompts raised while closing are counted too.
        const auto& unexpected = h->prompts.unexpected();
        QVERIFY2(unexpected.isEmpty(),
                 qPrintable(unexpected.isEmpty() ? QString() : unexpected.first().id + ": " + unexpected.first().text));
    }
    main.reset();
    h.reset();
}

SessionTab* ObjectBrowserServerTest::openShop()
{
    // Replaced on every call and kept until cleanup, which uses it for the drops.
    side = sideConnection(provider);
    execAll(*side, isPg(provider) ? shopPg() : shopMy());
    storeConnection(*h->dm, "shop", serverConnection(provider));
    return openConnection(*main, "shop");
}

void ObjectBrowserServerTest::treeListsTheServersObjects_data()
{
    QTest::addColumn<QString>("providerName");
    QTest::newRow("PostgreSQL") << "PostgreSQL";
    // The MariaDB row runs under the provider name "MySQL", which isPg treats as not PostgreSQL.
    QTest::newRow("MariaDB") << "MySQL";
}

void ObjectBrowserServerTest::treeListsTheServersObjects()
{
    QFETCH(QString, providerName);
    provider = providerName;
    SessionTab* tab = openShop();
    QVERIFY(tab);
    QTreeView* tree = tab->tvObject;
    // Read from the server after loading, because objects left by other tests count too. With no
    // other objects, PostgreSQL gives "Tables (3)", "Procedures (1)" and "Functions (3)" (two
    // overloads plus ob_GetFunctions), and MariaDB gives "Tables (4)" (the view included),
    // "Procedures (1)" and "Functions (2)".
    const Counts n = serverCounts(*side, provider);
    QCOMPARE(captions(tree), QStringList({"Tables (" + n.tables + ")", "Procedures (" + n.procedures + ")",
                                          "Functions (" + n.functions + ")"}));

    const QStringList tables = captions(root(tree, 0));
    for (const char* t : {"ob_customers", "ob_orders", "ob_notes"})
        QVERIFY2(tables.contains(t), t);
    // PostgreSQL lists no views; the other servers list them with the tables.
    QCOMPARE(tables.contains("ob_big_orders"), !isPg(provider));
    QVERIFY(tab->sySQL->tableNames().contains("ob_orders"));

    // Procedures and functions of the connection's schema: on PostgreSQL
    // "public", never the database name.
    QVERIFY(captions(root(tree, 1)).contains("ob_restock"));
    // A function never appears under the procedures root.
    QVERIFY(!captions(root(tree, 1)).contains("ob_add_tax"));
    const QStringList functions = captions(root(tree, 2));
    QCOMPARE(functions.count("ob_add_tax"), isPg(provider) ? 2 : 1); // one node per overload
    QVERIFY(functions.contains("ob_GetFunctions"));
    // Procedures have no children, so unlike tables they show no expand button.
    QVERIFY(!showsExpandButton(node(tree, {textOf(root(tree, 1)), "ob_restock"})));

    // Search: roots stay with their matching counts.
    tab->edSearch->setText("OB_ADD");
    // Rebuilds directly instead of waiting for the search timer. The upper-case "OB_ADD" still
    // matches lower-case names: Functions (2) on PostgreSQL and Functions (1) on MariaDB, with the
    // other roots at (0).
    main->browser().FillObjectTree(tab);
    QCOMPARE(captions(tree),
             QStringList({"Tables (0)", "Procedures (0)", QString("Functions (%1)").arg(isPg(provider) ? 2 : 1)}));
}

void ObjectBrowserServerTest::tableChildrenAndInspector_data()
{
    // Reuses the same two server rows.
    treeListsTheServersObjects_data();
}

void ObjectBrowserServerTest::tableChildrenAndInspector()
{
    QFETCH(QString, providerName);
    provider = providerName;
    const bool pg = isPg(provider);
    SessionTab* tab = openShop();
    QVERIFY(tab);
    QTreeView* tree = tab->tvObject;
    // The root captions carry counts that depend on the server, so node paths are built from the
    // captions actually shown.
    const QString tables = textOf(root(tree, 0));
    const QString procedures = textOf(root(tree, 1));
    const QString functions = textOf(root(tree, 2));

    QModelIndex orders = node(tree, {tables, "ob_orders"});
    expand(tree, orders);
    QCOMPARE(captions(orders), QStringList({"Columns", "Constraints", "Indexes"}));
    QCOMPARE(captions(child(orders, 0)), QStringList({"id", "customer_id", "amount", "code"}));
    // MariaDB names a primary key PRIMARY whatever name the statement gave it, and the same name
    // appears under Indexes.
    const QString pk = pg ? "ob_orders_pk" : "PRIMARY";
    QCOMPARE(captions(child(orders, 1)),
             QStringList({pk, "ob_orders_customer_fk", "ob_orders_amount_ck", "ob_orders_code_uq"}));
    // In listing order these are the pictures for the primary key, the foreign key, the check and
    // the unique constraint: 12, 13, 0 and 14.
    QCOMPARE(images(child(orders, 1)), QList<int>({12, 13, 0, 14}));
    // Checked with contains rather than an exact list, because InnoDB also adds an index for the
    // foreign key column.
    QVERIFY(captions(child(orders, 2)).contains(pk));
    QVERIFY(captions(child(orders, 2)).contains("ob_orders_code_uq"));

    QModelIndex notes = node(tree, {tables, "ob_notes"});
    expand(tree, notes);
    // ob_notes has no constraints and no indexes, and its empty Indexes group shows no expand
    // button.
    QCOMPARE(childCount(child(notes, 1)), 0);
    QCOMPARE(childCount(child(notes, 2)), 0);
    QVERIFY(!showsExpandButton(child(notes, 2)));

    const QString db = serverEnv(pg ? "PELMAR_PG_DB" : "PELMAR_MYSQL_DB");
    // The schema expected in the inspector is "public" on PostgreSQL and the database name on
    // MariaDB.
    const QString schema = pg ? "public" : db;
    struct Case {
        QStringList path;
        QString field;
        QString value;
        // How many catalog records the inspector holds for the selected node.
        int records;
    } cases[] = {
        {{tables, "ob_orders"}, "TABLE_SCHEMA", schema, 1},
        {{tables, "ob_orders", "Columns", "amount"}, "COLUMN_NAME", "amount", 1},
        {{tables, "ob_orders", "Constraints", "ob_orders_customer_fk"}, "REFERENCED_TABLE", "ob_customers", 1},
        {{tables, "ob_orders", "Constraints", "ob_orders_amount_ck"}, "CONSTRAINT_TYPE", "CHECK", 1},
        {{tables, "ob_orders", "Indexes", "ob_orders_code_uq"}, "COLUMNS", "code", 1},
        {{procedures, "ob_restock"}, "PROCEDURE_TYPE", "PROCEDURE", 1},
        {{procedures, "ob_restock"}, "PROCEDURE_SCHEMA", schema, 1},
        // Every procedure and function of that name: both overloads.
        {{functions, "ob_add_tax"}, "PROCEDURE_TYPE", "FUNCTION", pg ? 2 : 1},
    };
    for (const Case& c : cases) {
        QModelIndex n = node(tree, c.path);
        QVERIFY2(n.isValid(), qPrintable(c.path.join('/')));
        select(tree, n);
        QCOMPARE(inspectorValue(tab, c.field), c.value);
        QCOMPARE(inspectorRecords(tab), c.records);
    }
    // A function whose name holds "Functions" leaves the inspector as it was.
    const QStringList before = inspectorRows(tab);
    // The name contains the group word "Functions", yet selecting it leaves the inspector showing
    // the last case's rows.
    select(tree, node(tree, {functions, "ob_GetFunctions"}));
    QCOMPARE(inspectorRows(tab), before);
}

void ObjectBrowserServerTest::browsingWhileAStatementRuns()
{
    // PostgreSQL only, because pg_sleep keeps a statement running long enough to browse during it.
    provider = "PostgreSQL";
    SessionTab* tab = openShop();
    QVERIFY(tab);
    EditorTab* ed = main->activeEditorTab();
    pressRun(ed, "select pg_sleep(30)");
    QVERIFY(waitUntil([&] { return ed->qSQL->executing(); }, 5000));

    // The tree and the inspector answer at once: they do not queue behind the
    // running statement, nor use its connection.
    QTreeView* tree = tab->tvObject;
    QModelIndex customers = node(tree, {textOf(root(tree, 0)), "ob_customers"});
    expand(tree, customers);
    QCOMPARE(captions(child(customers, 0)), QStringList({"id", "name"}));
    select(tree, child(child(customers, 0), 1));
    QCOMPARE(inspectorValue(tab, "COLUMN_NAME"), QString("name"));
    // The 30-second statement is still running, so the catalog reads above did not wait for it to
    // finish.
    QVERIFY(ed->qSQL->executing());

    ed->buCancelExec->click();
    // Cancelling ends the statement with exactly one status line, and that line is an error.
    QVERIFY(waitUntil([&] { return statusLines(ed) == 1; }, 10000));
    QVERIFY(lastStatus(ed).error);
}

void ObjectBrowserServerTest::refreshShowsNewTablesAndKeepsTheView_data()
{
    QTest::addColumn<QString>("providerName");
    QTest::addColumn<QString>("how");
    // Three ways to ask for a refresh: F5 in the tree, F5 in the search box, and the tree's
    // context menu.
    QTest::newRow("PostgreSQL, F5 in the tree") << "PostgreSQL"
                                                << "tree";
    QTest::newRow("PostgreSQL, F5 in the search box") << "PostgreSQL"
                                                      << "search";
    QTest::newRow("MariaDB, Refresh in the tree's menu") << "MySQL"
                                                         << "menu";
}

void ObjectBrowserServerTest::refreshShowsNewTablesAndKeepsTheView()
{
    QFETCH(QString, providerName);
    QFETCH(QString, how);
    provider = providerName;
    SessionTab* tab = openShop();
    QVERIFY(tab);
    QTreeView* tree = tab->tvObject;
    QCOMPARE(tree->accessibleName(), QString("Database objects"));
    QCOMPARE(tab->edSearch->accessibleName(), QString("Search objects"));
    QCOMPARE(tab->vgInfo->accessibleName(), QString("Object inspector"));

    // The user filters, opens a table and its columns, and picks a column.
    tab->edSearch->setFocus();
    QTest::keyClicks(tab->edSearch, "ob_");
    // Calls the timer's slot directly instead of waiting for the pause after typing.
    main->browser().tiSearchTimer(); // the pause after typing
    QModelIndex orders = node(tree, {textOf(root(tree, 0)), "ob_orders"});
    QVERIFY(orders.isValid());
    expand(tree, orders);
    expand(tree, child(orders, 0));
    select(tree, node(tree, {textOf(root(tree, 0)), "ob_orders", "Columns", "amount"}));
    QCOMPARE(inspectorValue(tab, "COLUMN_NAME"), QString("amount"));
    const QStringList before = captions(root(tree, 0));
    QVERIFY(before.contains("ob_notes"));
    QVERIFY(!before.contains("ob_fresh"));

    // Another connection creates a table and drops one.
    execAll(*side, {"create table ob_fresh (id int)", "drop table ob_notes"});
    QCOMPARE(captions(root(tree, 0)), before); // nothing re-reads by itself

    if (how == "menu") {
        QStringList entries;
        // While the handler is set, showing pmObject records its entries and triggers the first
        // one.
        scriptedPrompts(*main).onMenu("pmObject", [&](QMenu& menu) {
            for (QAction* a : menu.actions())
                entries << a->text();
            menu.actions().first()->trigger();
        });
        tree->setFocus();
        const QPoint at = tree->visualRect(root(tree, 0)).center();
        QTest::mouseClick(tree->viewport(), Qt::RightButton, {}, at);
        // The context-menu event a right-click brings (the offscreen
        // platform does not make one from the click).
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, tree->viewport()->mapToGlobal(at));
        QApplication::sendEvent(tree->viewport(), &menuEvent);
        // The handler is removed so later menus show normally.
        scriptedPrompts(*main).onMenu("pmObject", nullptr);
        // The menu holds a single entry, Refresh, which is the one triggered above.
        QCOMPARE(entries, QStringList({"Refresh"}));
    } else {
        QWidget* focus = how == "tree" ? static_cast<QWidget*>(tree) : tab->edSearch;
        focus->setFocus();
        QTest::keyClick(focus, Qt::Key_F5);
    }

    // The refresh keeps the filter text, so the tree stays filtered.
    QCOMPARE(tab->edSearch->text(), QString("ob_"));
    const QString tables = textOf(root(tree, 0));
    const QStringList after = captions(root(tree, 0));
    QVERIFY(after.contains("ob_fresh"));
    QVERIFY(!after.contains("ob_notes"));
    // The root's count follows the refreshed, filtered list, including the new ob_fresh and no
    // longer ob_notes.
    QCOMPARE(tables, QString("Tables (%1)").arg(after.size()));
    QVERIFY(tree->isExpanded(root(tree, 0))); // filtered: the roots stay open
    // The table and its columns are open again, the column still selected.
    orders = node(tree, {tables, "ob_orders"});
    QVERIFY(orders.isValid() && tree->isExpanded(orders));
    QCOMPARE(captions(orders), QStringList({"Columns", "Constraints", "Indexes"}));
    QVERIFY(tree->isExpanded(child(orders, 0)));
    QVERIFY(!tree->isExpanded(child(orders, 1)));
    // The selection comes back to the same column node in the rebuilt tree.
    QCOMPARE(tree->currentIndex(), node(tree, {tables, "ob_orders", "Columns", "amount"}));
    QCOMPARE(inspectorValue(tab, "COLUMN_NAME"), QString("amount"));
    // The search still runs on the new objects.
    QTest::keyClicks(tab->edSearch, "fresh");
    main->browser().tiSearchTimer();
    QCOMPARE(captions(root(tree, 0)), QStringList({"ob_fresh"}));
    // A successful refresh asks the user nothing.
    QVERIFY(h->prompts.asked().isEmpty());
}

QTEST_MAIN(ObjectBrowserServerTest)
#include "tst_object_browser_server.moc"
