// The PostgreSQL provider against the private server of
// scripts/servers/postgresql.sh (PELMAR_PG_* variables).

#include "db_checks.h"
#include "platform/db/connection.h"
#include "support/test_env.h"

using namespace pelmar::db;
using namespace pelmar::db::test;

namespace
{

QString env(const char* name)
{
    return pelmar::test::serverEnv(name);
}

// Each test gets its own schema: SetUp creates it through admin_ and TearDown drops it with
// cascade, and open() points every test connection at it, so the tables, views and routines of one
// test never meet another's.
class PgTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Stops the test before any connection is tried when the port is empty, with a message
        // naming the script that starts the server.
        ASSERT_FALSE(env("PELMAR_PG_PORT").isEmpty())
            << "PELMAR_PG_* not set: start the server with scripts/servers/postgresql.sh (scripts/test does)";
        // The name is "t_" followed by the seed XOR rand() in base 16: a seed of 0x10 and a rand()
        // of 0x3 give "t_13".
        schema_ = QStringLiteral("t_%1").arg(::testing::UnitTest::GetInstance()->random_seed() ^ rand(), 0, 16);
        // admin_ connects on "public" because the test schema does not exist yet at this point; it
        // is also the connection that drops that schema in TearDown.
        admin_ = open(QStringLiteral("public"));
        exec(*admin_, QStringLiteral("create schema %1").arg(schema_));
    }
    void TearDown() override
    {
        // admin_ stays null when SetUp stopped before opening it, as after a failed port check,
        // and then no schema was created and none is dropped.
        if (admin_)
            exec(*admin_, QStringLiteral("drop schema %1 cascade").arg(schema_));
    }

    // A connection as the program configures one; SCHEMA defaults to the
    // test's own schema so tests do not see each other's tables.
    std::unique_ptr<Connection> open(QString schema = {})
    {
        auto c = configured();
        c->setOption(QStringLiteral("SCHEMA"), schema.isEmpty() ? schema_ : schema);
        // SCHEMA is set before connect(); SchemaOptionBecomesTheSearchPath reads current_schema()
        // right after connecting and finds the value already applied.
        c->connect();
        return c;
    }
    // Returns an unconnected Connection built from the PELMAR_PG_* values, so a test can change
    // one setting (port, host, password, database or SCHEMA) before calling connect() itself.
    static std::unique_ptr<Connection> configured()
    {
        auto c = std::make_unique<Connection>();
        c->setProviderName(QStringLiteral("PostgreSQL"));
        c->setServer(env("PELMAR_PG_HOST"));
        c->setPort(env("PELMAR_PG_PORT").toInt());
        c->setUserName(env("PELMAR_PG_USER"));
        c->setPassword(env("PELMAR_PG_PASSWORD"));
        c->setDatabase(env("PELMAR_PG_DB"));
        // With autocommit on, each exec takes effect without a commit call, so another connection
        // sees it at once.
        c->setAutoCommit(true);
        c->setConnectTimeout(3);
        return c;
    }

    // The constraints carry explicit names because the Catalog test compares them by name, and the
    // procedure and function feed its Procedures checks. Parents 1 and 2 are the only parents, so
    // only child rows with parent_id 1, 2 or null pass the foreign key.
    void createFixture(Connection& c)
    {
        exec(c, QStringLiteral("create table parent (id int primary key, name varchar(20) not null)"));
        exec(c, QStringLiteral("create table child (id int constraint child_pk primary key, "
                               "parent_id int constraint child_parent_fk references parent(id), "
                               "qty int constraint child_qty_check check (qty > 0), "
                               "code varchar(10) constraint child_code_uq unique, price numeric(12,2) default 0)"));
        exec(c, QStringLiteral("create index child_qty_idx on child(qty)"));
        exec(c, QStringLiteral("create view child_view as select id, qty from child"));
        exec(c, QStringLiteral("create procedure add_child(p int) language sql as $$ "
                               "insert into child (id, qty) values (p, 1) $$"));
        exec(c, QStringLiteral("create function child_count() returns bigint language sql as $$ "
                               "select count(*) from child $$"));
        exec(c, QStringLiteral("insert into parent values (1, 'one'), (2, 'two')"));
    }

    QString schema_;
    std::unique_ptr<Connection> admin_;
};

} // namespace

TEST_F(PgTest, QueryStatementAndColumnStorage)
{
    auto c = open();
    createFixture(*c);
    // Three rows in one statement, so the affected count is 3.
    EXPECT_EQ(exec(*c, QStringLiteral("insert into child (id, parent_id, qty, code, price) values "
                                      "(1, 1, 5, 'a', 1.25), (2, 1, 6, '', 2), (3, 2, 7, null, null)")),
              3);
    // Children 1 and 2 have parent_id 1, so 2 rows change: their qty goes from 5 and 6 to 6 and 7,
    // and child 3 keeps 7.
    EXPECT_EQ(exec(*c, QStringLiteral("update child set qty = qty + 1 where parent_id = 1")), 2);
    // The call reports 0 rows even though add_child inserts child 4 with qty 1 and no parent. That
    // row is the fourth row of the select below.
    EXPECT_EQ(exec(*c, QStringLiteral("call add_child(4)")), 0);

    // The left join keeps child 4, whose parent is null. Its price is 0 from the column default,
    // since add_child gives no price.
    ResultPtr r = query(*c, QStringLiteral("select c.id, c.code, c.price, p.name, c.qty * 1.5::float8 as calc, "
                                           "c.qty > 5 as big, now()::date as d, '\\x00ff'::bytea as b "
                                           "from child c left join parent p on p.id = c.parent_id order by c.id"));
    ASSERT_EQ(r->rowCount(), 4);
    // The expected type of each of the eight selected columns, in select order: the numeric price
    // is Decimal, the float8 product is Float, the comparison is Boolean, the date cast is Date
    // and the bytea literal is Blob.
    const FieldType types[] = {FieldType::Integer, FieldType::Text,    FieldType::Decimal, FieldType::Text,
                               FieldType::Float,   FieldType::Boolean, FieldType::Date,    FieldType::Blob};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(r->field(i).type, types[i]) << i;
    EXPECT_EQ(str(r->field(3).baseTable), "parent");
    EXPECT_EQ(str(r->field(3).baseColumn), "name");
    EXPECT_EQ(str(r->field(0).baseTable), "child");
    // Comes from numeric(12,2) on child.price.
    EXPECT_EQ(r->field(2).precision, 12);
    // calc is computed, so it has no base table.
    EXPECT_TRUE(r->field(4).baseTable.isEmpty());
    // Rows follow id: 1 has 'a', 2 has the empty text, which stays apart from NULL, 3 was inserted
    // with null, and 4 got no code from add_child.
    EXPECT_EQ(column(r, "code"), (QStringList{"a", "", "<null>", "<null>"}));
    // Scale 2 pads the values: 2 becomes "2.00", and the default 0 of child 4 becomes "0.00".
    EXPECT_EQ(column(r, "price"), (QStringList{"1.25", "2.00", "<null>", "0.00"}));
    // After the update qty is 6, 7, 7 and 1, so qty > 5 gives True, True, True, False.
    EXPECT_EQ(column(r, "big"), (QStringList{"True", "True", "True", "False"}));
    // Row 0, column 7 is the bytea literal; the expected value is the two bytes written as an
    // explicit string_view with length 2.
    EXPECT_EQ(r->bytes(0, 7), std::string_view("\0\xff", 2));

    // A multi-statement text keeps the first result set.
    r = query(*c, QStringLiteral("select 1 as a; select 2 as b, 3 as c"));
    EXPECT_EQ(column(r, "a"), QStringList{"1"});
    // A query of a statement without rows leaves no result open.
    Query q(c.get());
    // Child 4 is the row add_child inserted, so exactly 1 row is deleted.
    q.setSql(QStringLiteral("delete from child where id = 4"));
    q.execute();
    EXPECT_FALSE(q.isOpen());
    EXPECT_EQ(q.rowsAffected(), 1);
}

TEST_F(PgTest, SchemaOptionBecomesTheSearchPath)
{
    auto c = open();
    // open() set SCHEMA to schema_, and the session's current schema matches it.
    EXPECT_EQ(str(query(*c, QStringLiteral("select current_schema()"))->text(0, 0)), str(schema_));
    // A hostile schema value is a value, not SQL: the server refuses it.
    auto d = configured();
    d->setOption(QStringLiteral("SCHEMA"), QStringLiteral("x'); drop schema %1 cascade; --").arg(schema_));
    EXPECT_THROW(d->connect(), ServerError);
    EXPECT_FALSE(d->connected());
    // The count is read through admin_. One row in pg_namespace shows that the drop inside the
    // rejected value never ran.
    EXPECT_EQ(query(*admin_, QStringLiteral("select count(*) from pg_namespace where nspname = '%1'").arg(schema_))
                  ->integer(0, 0),
              1);
}

TEST_F(PgTest, Transactions)
{
    auto a = open();
    auto b = open();
    // Both connections are opened on the test's schema, so they work on the same tables.
    checkTransactions(*a, *b);
}

TEST_F(PgTest, ParametersAndMacros)
{
    auto c = open();
    createFixture(*c);
    // The text mixes :name parameters with the server's :: casts, so the shared check runs on both
    // kinds of colon in one statement.
    checkParamsAndMacros(*c, QStringLiteral("select :t, :i + 1, :f * 2, :n, :T::text || 'x' as again"));
    // A text parameter compares with numbers as a literal would.
    Query q(c.get());
    q.setSql(QStringLiteral("select name from parent where id = :id"));
    // The value is the text "2". Compared with the int id, it selects parent 2, whose name is
    // "two".
    q.paramByName(QStringLiteral("id")).setValue(QStringLiteral("2"));
    q.execute();
    EXPECT_EQ(column(q.result(), "name"), QStringList{"two"});
}

TEST_F(PgTest, Catalog)
{
    auto c = open();
    createFixture(*c);
    const QString db = env("PELMAR_PG_DB");
    // Adds the database and the test schema to the given restrictions. operator[] overwrites any
    // TABLE_CATALOG or TABLE_SCHEMA already passed in.
    auto loc = [&](std::map<QString, QString> more) {
        more[QStringLiteral("TABLE_CATALOG")] = db;
        more[QStringLiteral("TABLE_SCHEMA")] = schema_;
        return more;
    };
    // Views are listed only when asked for.
    EXPECT_EQ(column(catalog(*c, "Tables", loc({{"TABLE_TYPE", "TABLE"}})), "TABLE_NAME"),
              (QStringList{"child", "parent"}));
    // With VIEW in the list, child_view appears, and the names come back in sorted order.
    EXPECT_EQ(column(catalog(*c, "Tables", loc({{"TABLE_TYPE", "TABLE,BASE TABLE,VIEW"}})), "TABLE_NAME"),
              (QStringList{"child", "child_view", "parent"}));
    // The right schema under another catalog name still yields no rows.
    EXPECT_EQ(catalog(*c, "Tables", {{"TABLE_CATALOG", "otherdb"}, {"TABLE_SCHEMA", schema_}})->rowCount(), 0);

    ResultPtr p = catalog(*c, "Procedures", {{"PROCEDURE_SCHEMA", schema_}, {"PROCEDURE_TYPE", "PROCEDURE"}});
    EXPECT_EQ(column(p, "PROCEDURE_NAME"), QStringList{"add_child"});
    // The argument text gives mode, name and server type, so "p int" in add_child appears as "IN p
    // integer".
    EXPECT_EQ(column(p, "ARGUMENTS"), QStringList{"IN p integer"});
    p = catalog(*c, "Procedures", {{"PROCEDURE_SCHEMA", schema_}, {"PROCEDURE_TYPE", "FUNCTION"}});
    EXPECT_EQ(column(p, "PROCEDURE_NAME"), QStringList{"child_count"});
    EXPECT_EQ(column(p, "RESULT_TYPE"), QStringList{"bigint"});
    // Without a PROCEDURE_TYPE restriction, the name alone finds child_count once.
    p = catalog(*c, "Procedures", {{"PROCEDURE_SCHEMA", schema_}, {"PROCEDURE_NAME", "child_count"}});
    EXPECT_EQ(p->rowCount(), 1);
    // The database name is not a schema.
    EXPECT_EQ(catalog(*c, "Procedures", {{"PROCEDURE_SCHEMA", db}})->rowCount(), 0);

    ResultPtr cols = catalog(*c, "Columns", loc({{"TABLE_NAME", "child"}}));
    EXPECT_EQ(column(cols, "COLUMN_NAME"), (QStringList{"id", "parent_id", "qty", "code", "price"}));
    // Only id is NOT NULL, because it is the primary key.
    EXPECT_EQ(column(cols, "NULLABLE"), (QStringList{"False", "True", "True", "True", "True"}));
    cols = catalog(*c, "Columns", loc({{"TABLE_NAME", "child"}, {"COLUMN_NAME", "price"}}));
    // DATA_TYPE keeps the full "numeric(12,2)" text, while DATA_PRECISION and DATA_SCALE give 12
    // and 2 separately.
    EXPECT_EQ(column(cols, "DATA_TYPE"), QStringList{"numeric(12,2)"});
    EXPECT_EQ(column(cols, "DATA_PRECISION"), QStringList{"12"});
    EXPECT_EQ(column(cols, "DATA_SCALE"), QStringList{"2"});
    EXPECT_EQ(column(cols, "DEFAULT_VALUE"), QStringList{"0"});
    // 10 comes from varchar(10).
    EXPECT_EQ(column(catalog(*c, "Columns", loc({{"TABLE_NAME", "child"}, {"COLUMN_NAME", "code"}})), "DATA_LENGTH"),
              QStringList{"10"});

    // INDEX_NAME "zzz" names no index, yet all four constraints come back: that restriction does
    // not narrow Constraints.
    ResultPtr cons = catalog(*c, "Constraints", loc({{"TABLE_NAME", "child"}, {"INDEX_NAME", "zzz"}}));
    EXPECT_EQ(column(cons, "CONSTRAINT_NAME"),
              (QStringList{"child_pk", "child_parent_fk", "child_qty_check", "child_code_uq"}));
    EXPECT_EQ(column(cons, "CONSTRAINT_TYPE"), (QStringList{"PRIMARY KEY", "FOREIGN KEY", "CHECK", "UNIQUE"}));
    EXPECT_EQ(column(cons, "REFERENCED_TABLE"), (QStringList{"<null>", "parent", "<null>", "<null>"}));
    // Each constraint of child covers a single column, so COLUMNS holds one name per row.
    EXPECT_EQ(column(cons, "COLUMNS"), (QStringList{"id", "parent_id", "qty", "code"}));
    EXPECT_EQ(
        catalog(*c, "Constraints", loc({{"TABLE_NAME", "child"}, {"CONSTRAINT_NAME", "child_qty_check"}}))->rowCount(),
        1);

    ResultPtr idx = catalog(*c, "Indexes", loc({{"TABLE_NAME", "child"}}));
    // The primary key and the unique constraint each bring an index, so child_pk and child_code_uq
    // sit beside child_qty_idx, in sorted order.
    EXPECT_EQ(column(idx, "INDEX_NAME"), (QStringList{"child_code_uq", "child_pk", "child_qty_idx"}));
    EXPECT_EQ(column(idx, "UNIQUE"), (QStringList{"True", "True", "False"}));
    EXPECT_EQ(column(idx, "PRIMARY_KEY"), (QStringList{"False", "True", "False"}));
    // Both table and index name must match. child_qty_idx is on child, so restricting to parent
    // gives none.
    EXPECT_EQ(catalog(*c, "Indexes", loc({{"TABLE_NAME", "parent"}, {"INDEX_NAME", "child_qty_idx"}}))->rowCount(), 0);
}

TEST_F(PgTest, BreakEndsALongQueryOrFetchWithAnError)
{
    auto c = open();
    // pg_sleep(60) is still running when the break arrives, and the message contains the server's
    // "canceling statement" text.
    QString error = breakRunningQuery(*c, QStringLiteral("select pg_sleep(60)"));
    EXPECT_TRUE(error.contains("canceling statement")) << str(error);
    // While rows stream in.
    error = breakRunningQuery(*c, QStringLiteral("select g, repeat('x', 50) from generate_series(1, 200000000) g"));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(c->connected());
    EXPECT_EQ(query(*c, QStringLiteral("select 7"))->integer(0, 0), 7);
}

TEST_F(PgTest, ResultOverTheMemoryLimitIsAnErrorAndTheSessionStaysUsable)
{
    auto c = open();
    Query q(c.get());
    // 4u << 20 is 4,194,304. The query's million rows each carry a 100-character string, at least
    // 100,000,000 characters in all, far above the limit.
    q.setMemoryLimit(4u << 20);
    q.setSql(QStringLiteral("select g, repeat('x', 100) from generate_series(1, 1000000) g"));
    EXPECT_THROW(q.execute(), OutOfMemoryError);
    EXPECT_FALSE(q.isOpen());
    EXPECT_TRUE(c->connected());
    EXPECT_EQ(query(*c, QStringLiteral("select 3"))->integer(0, 0), 3);
}

TEST_F(PgTest, ServerSideKillGivesAnErrorAndReconnectWorks)
{
    auto c = open();
    // This session's server process id, which admin_ later passes to pg_terminate_backend.
    const auto pid = query(*c, QStringLiteral("select pg_backend_pid()"))->integer(0, 0);
    Query q(c.get());
    q.setSql(QStringLiteral("select pg_sleep(60)"));
    // execute runs on another thread. The lambda returns true only when a ServerError reports a
    // lost connection. It returns false when execute finishes or the error does not report a lost
    // connection, and any other exception reaches run.get().
    auto run = std::async(std::launch::async, [&] {
        try {
            q.execute();
        } catch (const ServerError& e) {
            return e.connectionLost();
        }
        return false;
    });
    // Waits at most 500 × 10 ms = 5 s for the query to be running, then another 300 ms before the
    // session is terminated.
    for (int i = 0; i < 500 && !q.executing(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    exec(*admin_, QStringLiteral("select pg_terminate_backend(%1)").arg(pid));
    // A bounded wait, so a hung execute fails the test instead of blocking it.
    ASSERT_EQ(run.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(run.get()) << "the error says the session is gone";
    EXPECT_FALSE(c->connected());
    // The next use connects again.
    EXPECT_EQ(query(*c, QStringLiteral("select 5"))->integer(0, 0), 5);
    EXPECT_TRUE(c->connected());
}

TEST_F(PgTest, BadInputGivesClearErrors)
{
    // Each case changes one setting of a freshly configured connection. expect is a fragment that
    // the error message must contain, compared without regard to case.
    struct Case {
        const char* name;
        std::function<void(Connection&)> change;
        const char* expect;
    } cases[] = {
        {"closed port", [](Connection& c) { c.setPort(1); }, "refused"},
        {"unknown host", [](Connection& c) { c.setServer(QStringLiteral("no-such-host.invalid")); }, "no-such-host"},
        // Unroutable: ends by timeout or refusal, depending on the network.
        {"unreachable host", [](Connection& c) { c.setServer(QStringLiteral("192.0.2.1")); }, "192.0.2.1"},
        {"wrong password", [](Connection& c) { c.setPassword(QStringLiteral("wrong")); }, "password"},
        {"wrong database", [](Connection& c) { c.setDatabase(QStringLiteral("nodb")); }, "nodb"},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.name);
        auto c = configured();
        // Lowered from the 3 set in configured(), so the cases that end by timeout finish sooner.
        c->setConnectTimeout(2);
        cs.change(*c);
        auto attempt = std::async(std::launch::async, [&] {
            try {
                c->connect();
            } catch (const ServerError& e) {
                EXPECT_EQ(e.kind(), "EPgError");
                return e.message();
            }
            // A connect that succeeds returns an empty message, which then fails the contains
            // check.
            return QString();
        });
        ASSERT_EQ(attempt.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "connect hangs";
        const QString message = attempt.get();
        EXPECT_TRUE(message.contains(QString::fromLatin1(cs.expect), Qt::CaseInsensitive)) << str(message);
        EXPECT_FALSE(c->connected());
    }

    auto c = open();
    try {
        // A misspelled keyword, rejected by the server's parser.
        exec(*c, QStringLiteral("selec 1"));
        ADD_FAILURE();
    } catch (const ServerError& e) {
        EXPECT_TRUE(e.message().contains("syntax error")) << str(e.message());
        EXPECT_EQ(str(e.sqlState()), "42601");
    }
    Query q(c.get());
    q.setSql(QStringLiteral("select :n::int"));
    // The text "abc" is sent as a parameter value, and the server's ::int cast rejects it.
    q.paramByName(QStringLiteral("n")).setValue(QStringLiteral("abc"));
    EXPECT_THROW(q.execute(), ServerError); // the server refuses the text as int
    // Changing the type converts the held "abc" on the client side, which throws ConvertError
    // before anything is sent.
    EXPECT_THROW(q.paramByName(QStringLiteral("n")).setDataType(ParamType::Integer), ConvertError);
    // After both errors the session still answers queries.
    EXPECT_EQ(query(*c, QStringLiteral("select 1"))->integer(0, 0), 1);
}
