// The SQLite provider on a real database file.

#include "db_checks.h"
#include "platform/db/connection.h"

#include <QFile>
#include <QTemporaryDir>

using namespace pelmar::db;
using namespace pelmar::db::test;

namespace
{

// Each test gets its own temporary directory holding test.db. open() connects new Connections to
// that one file, so the two connections in Transactions share it.
class SqliteTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        path_ = dir_.filePath(QStringLiteral("test.db"));
        QFile f(path_);
        // f closes at the end of SetUp, leaving a zero-length file that already exists when open()
        // connects.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)); // an empty file is an empty database
    }

    std::unique_ptr<Connection> open()
    {
        auto c = std::make_unique<Connection>();
        c->setProviderName(QStringLiteral("SQLite"));
        c->setDatabase(path_);
        c->setOption(QStringLiteral("Direct"), QStringLiteral("True"));
        c->setAutoCommit(true);
        c->connect();
        return c;
    }

    // The same tables, constraint names, index and view as the PostgreSQL fixture, without the
    // procedure and function.
    void createFixture(Connection& c)
    {
        exec(c, QStringLiteral("create table parent (id integer primary key, name varchar(20) not null)"));
        exec(c, QStringLiteral("create table child (id integer constraint child_pk primary key, "
                               "parent_id integer constraint child_parent_fk references parent(id), "
                               "qty integer constraint child_qty_check check (qty > 0), "
                               "code varchar(10) constraint child_code_uq unique, price numeric(12,2) default 0)"));
        exec(c, QStringLiteral("create index child_qty_idx on child(qty)"));
        exec(c, QStringLiteral("create view child_view as select id, qty from child"));
        exec(c, QStringLiteral("insert into parent values (1, 'one'), (2, 'two')"));
    }

    QTemporaryDir dir_;
    QString path_;
};

} // namespace

TEST_F(SqliteTest, QueryStatementAndColumnStorage)
{
    auto c = open();
    ASSERT_TRUE(c->connected());
    createFixture(*c);
    EXPECT_EQ(exec(*c, QStringLiteral("insert into child (id, parent_id, qty, code, price) values "
                                      "(1, 1, 5, 'a', 1.25), (2, 1, 6, '', 2), (3, 2, 7, null, null)")),
              3);
    EXPECT_EQ(exec(*c, QStringLiteral("update child set qty = qty + 1 where parent_id = 1")), 2);
    // Creating a table affects no rows. Column x declares no type, so it keeps each value as
    // inserted.
    EXPECT_EQ(exec(*c, QStringLiteral("create table other (x)")), 0);

    // An inner join, so all three children appear, each with its parent.
    ResultPtr r = query(*c, QStringLiteral("select c.id, c.code, c.price, p.name, c.qty * 1.5 as calc "
                                           "from child c join parent p on p.id = c.parent_id order by c.id"));
    ASSERT_EQ(r->rowCount(), 3);
    EXPECT_EQ(r->field(0).type, FieldType::Integer);
    EXPECT_EQ(r->field(1).type, FieldType::Text);
    EXPECT_EQ(r->field(2).type, FieldType::Float); // SQLite keeps numerics as numbers
    EXPECT_EQ(r->field(4).type, FieldType::Float);
    EXPECT_EQ(str(r->field(3).baseTable), "parent");
    EXPECT_EQ(str(r->field(3).baseColumn), "name");
    EXPECT_TRUE(r->field(4).baseTable.isEmpty());
    EXPECT_EQ(column(r, "code"), (QStringList{"a", "", "<null>"}));
    EXPECT_FALSE(r->isNull(1, 1)); // empty text is not NULL
    // Child 1 has qty 5 + 1 = 6 after the update, and 6 × 1.5 = 9.0.
    EXPECT_DOUBLE_EQ(r->real(0, 4), 9.0);

    // A value that does not fit the declared type turns the column into text.
    exec(*c, QStringLiteral("insert into other values (1), ('x')"));
    r = query(*c, QStringLiteral("select cast(x as integer) as i, x from other order by rowid"));
    // Casting the text 'x' to integer gives 0, while 1 stays 1.
    EXPECT_EQ(column(r, "i"), (QStringList{"1", "0"}));
    exec(*c, QStringLiteral("create table typed (n integer)"));
    exec(*c, QStringLiteral("insert into typed values (1), ('abc')"));
    // 'abc' cannot become an integer, so the integer column stores it as text, and the column
    // reads "1" and "abc".
    EXPECT_EQ(column(query(*c, QStringLiteral("select n from typed")), "n"), (QStringList{"1", "abc"}));

    // A query whose statement returns no rows leaves no result open.
    Query q(c.get());
    q.setSql(QStringLiteral("delete from other"));
    q.execute();
    EXPECT_FALSE(q.isOpen());
}

TEST_F(SqliteTest, Transactions)
{
    auto a = open();
    auto b = open();
    checkTransactions(*a, *b);
}

TEST_F(SqliteTest, ParametersAndMacros)
{
    auto c = open();
    createFixture(*c);
    // Unlike the PostgreSQL text, this one has no :T part and no :: casts.
    checkParamsAndMacros(*c, QStringLiteral("select :t, :i + 1, :f * 2, :n"));
}

TEST_F(SqliteTest, Catalog)
{
    auto c = open();
    createFixture(*c);
    // The location rule gives SQLite the file path as TABLE_CATALOG.
    const std::map<QString, QString> loc{{"TABLE_CATALOG", path_}};
    // insert keeps keys that are already present, so a TABLE_CATALOG passed in wins over the path.
    auto withLoc = [&](std::map<QString, QString> more) {
        more.insert(loc.begin(), loc.end());
        return more;
    };
    EXPECT_EQ(column(catalog(*c, "Tables", withLoc({{"TABLE_TYPE", "TABLE,BASE TABLE,VIEW"}})), "TABLE_NAME"),
              (QStringList{"child", "child_view", "parent"}));
    EXPECT_EQ(column(catalog(*c, "Tables", withLoc({{"TABLE_TYPE", "TABLE"}})), "TABLE_NAME"),
              (QStringList{"child", "parent"}));
    // A different file path gives no tables.
    EXPECT_EQ(catalog(*c, "Tables", {{"TABLE_CATALOG", "/elsewhere/x.db"}})->rowCount(), 0);
    // A relative database name arrives as TABLE_SCHEMA (third location rule).
    EXPECT_EQ(catalog(*c, "Tables", {{"TABLE_SCHEMA", "main"}, {"TABLE_NAME", "parent"}})->rowCount(), 1);
    // The database path as PROCEDURE_SCHEMA gives an empty result.
    EXPECT_EQ(catalog(*c, "Procedures", {{"PROCEDURE_SCHEMA", path_}, {"PROCEDURE_TYPE", "PROCEDURE"}})->rowCount(), 0);

    ResultPtr cols = catalog(*c, "Columns", withLoc({{"TABLE_NAME", "child"}}));
    EXPECT_EQ(column(cols, "COLUMN_NAME"), (QStringList{"id", "parent_id", "qty", "code", "price"}));
    cols = catalog(*c, "Columns", withLoc({{"TABLE_NAME", "child"}, {"COLUMN_NAME", "price"}}));
    ASSERT_EQ(cols->rowCount(), 1);
    EXPECT_EQ(column(cols, "DATA_PRECISION"), QStringList{"12"});
    EXPECT_EQ(column(cols, "DATA_SCALE"), QStringList{"2"});
    EXPECT_EQ(column(cols, "DEFAULT_VALUE"), QStringList{"0"});
    // price is the fifth column of child, and POSITION counts from 1.
    EXPECT_EQ(column(cols, "POSITION"), QStringList{"5"});

    // Leftover restrictions of other kinds (INDEX_NAME) do not narrow Constraints.
    ResultPtr cons = catalog(*c, "Constraints", withLoc({{"TABLE_NAME", "child"}, {"INDEX_NAME", "zzz"}}));
    EXPECT_EQ(column(cons, "CONSTRAINT_NAME"),
              (QStringList{"child_pk", "child_parent_fk", "child_qty_check", "child_code_uq"}));
    EXPECT_EQ(column(cons, "CONSTRAINT_TYPE"), (QStringList{"PRIMARY KEY", "FOREIGN KEY", "CHECK", "UNIQUE"}));
    EXPECT_EQ(column(cons, "REFERENCED_TABLE"), (QStringList{"<null>", "parent", "<null>", "<null>"}));
    // The third constraint, child_qty_check, gives its condition without the surrounding
    // check(...).
    EXPECT_EQ(column(cons, "DEFINITION")[2], "qty > 0");
    cons = catalog(*c, "Constraints", withLoc({{"TABLE_NAME", "child"}, {"CONSTRAINT_NAME", "child_code_uq"}}));
    EXPECT_EQ(column(cons, "COLUMNS"), QStringList{"code"});

    ResultPtr idx = catalog(*c, "Indexes", withLoc({{"TABLE_NAME", "child"}}));
    const QStringList names = column(idx, "INDEX_NAME");
    ASSERT_EQ(names.size(), 2); // the unique constraint's own index and child_qty_idx
    EXPECT_TRUE(names.contains("child_qty_idx"));
    idx = catalog(*c, "Indexes", withLoc({{"TABLE_NAME", "child"}, {"INDEX_NAME", "child_qty_idx"}}));
    // child_qty_idx was created without unique, on qty alone.
    EXPECT_EQ(column(idx, "UNIQUE"), QStringList{"False"});
    EXPECT_EQ(column(idx, "COLUMNS"), QStringList{"qty"});
    // Triggers is not a catalog kind this provider answers; asking for it throws DbError.
    EXPECT_THROW(catalog(*c, "Triggers", {}), DbError);
}

TEST_F(SqliteTest, BreakEndsALongQueryWithAnError)
{
    auto c = open();
    // The recursive count runs toward two billion steps, long enough for the break to interrupt
    // it.
    const QString error = breakRunningQuery(
        *c, QStringLiteral("with recursive n(x) as (select 1 union all select x + 1 from n where x < 2000000000) "
                           "select count(*) from n"));
    EXPECT_TRUE(error.contains("interrupt")) << str(error);
    // The connection stays usable.
    EXPECT_EQ(query(*c, QStringLiteral("select 7"))->integer(0, 0), 7);
}

TEST_F(SqliteTest, BadInputGivesClearErrors)
{
    Connection missing;
    missing.setProviderName(QStringLiteral("SQLite"));
    // The "no" subdirectory does not exist inside the temporary directory, so the database file
    // cannot be opened there.
    missing.setDatabase(dir_.filePath(QStringLiteral("no/such.db")));
    try {
        missing.connect();
        ADD_FAILURE() << "opened a missing file";
    } catch (const ServerError& e) {
        EXPECT_EQ(e.kind(), "ESQLiteError");
        EXPECT_TRUE(e.message().contains("no/such.db")) << str(e.message());
    }
    EXPECT_FALSE(missing.connected());

    auto c = open();
    try {
        exec(*c, QStringLiteral("selec 1"));
        ADD_FAILURE();
    } catch (const ServerError& e) {
        EXPECT_TRUE(e.message().contains("syntax error")) << str(e.message());
    }
    try {
        query(*c, QStringLiteral("select * from nowhere"));
        ADD_FAILURE();
    } catch (const ServerError& e) {
        // The message names the unknown table.
        EXPECT_TRUE(e.message().contains("nowhere")) << str(e.message());
    }
    // After three failures the connection still runs queries.
    EXPECT_EQ(query(*c, QStringLiteral("select 1"))->integer(0, 0), 1);
}
