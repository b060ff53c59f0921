// The ODBC provider through unixODBC with two real drivers, configured by
// scripts/servers/odbc.sh: the SQLite ODBC driver (a DSN named as the
// server) and the PostgreSQL ODBC driver on the private PostgreSQL of
// scripts/servers/postgresql.sh (a whole connection string as the server).

#include "db_checks.h"
#include "platform/db/connection.h"
#include "support/test_env.h"

#include <QCoreApplication>

#include <functional>

using namespace pelmar::db;
using namespace pelmar::db::test;

namespace
{

QString env(const char* name)
{
    return pelmar::test::serverEnv(name);
}

// One driver setup per test parameter: postgres selects the PostgreSQL driver and schema handling,
// and separate turns on the SeparateProcess option.
struct Backend {
    const char* name;
    bool postgres;
    bool separate = false; // the driver in its helper process
};

// Lets gtest print a parameter by its name.
void PrintTo(const Backend& b, std::ostream* os)
{
    *os << b.name;
}

class OdbcTest : public ::testing::TestWithParam<Backend>
{
protected:
    bool pg() const { return GetParam().postgres; }

    void SetUp() override
    {
        ASSERT_FALSE(env("ODBCINI").isEmpty())
            << "ODBC not configured: run scripts/servers/odbc.sh (scripts/test does)";
        if (pg()) {
            ASSERT_FALSE(env("PELMAR_PG_PORT").isEmpty())
                << "PELMAR_PG_* not set: start scripts/servers/postgresql.sh (scripts/test does)";
        }
        if (pg()) {
            // A schema of this test's own: other tests using the shared
            // database (window tests run alongside) leave and create tables
            // in public, which the catalog listings would show.
            schema_ = QStringLiteral("odbc_%1_%2")
                          .arg(QString::fromLatin1(GetParam().name).toLower())
                          .arg(QCoreApplication::applicationPid());
            // Connects through configured() rather than open(), since search_path cannot name the
            // schema before it exists. A leftover schema of the same name is dropped with
            // everything in it first.
            auto c = configured();
            c->connect();
            exec(*c, QStringLiteral("drop schema if exists %1 cascade").arg(schema_));
            exec(*c, QStringLiteral("create schema %1").arg(schema_));
            // PostgreSQL skips the SQLite cleanup below.
            return;
        }
        auto c = open();
        // SQLite has no test schema, so objects from an earlier test remain. The view is dropped
        // first, then child before parent, which child's foreign key refers to.
        for (const char* sql : {"drop view if exists child_view", "drop table if exists child",
                                "drop table if exists parent", "drop table if exists tx"})
            exec(*c, QString::fromLatin1(sql));
    }

    void TearDown() override
    {
        // Only the PostgreSQL backends made a schema.
        if (schema_.isEmpty())
            return;
        // A failure here is recorded instead of thrown, so no exception leaves TearDown.
        try {
            auto c = configured();
            c->connect();
            exec(*c, QStringLiteral("drop schema if exists %1 cascade").arg(schema_));
        } catch (const std::exception& e) {
            ADD_FAILURE() << "the test's schema stays: " << e.what();
        }
    }

    std::unique_ptr<Connection> configured()
    {
        auto c = std::make_unique<Connection>();
        c->setProviderName(QStringLiteral("ODBC"));
        if (pg()) {
            // The server holds "=": a whole connection string on the DSN.
            c->setServer(QStringLiteral("DSN=%1;Port=%2").arg(env("PELMAR_ODBC_PG_DSN"), env("PELMAR_PG_PORT")));
            c->setUserName(env("PELMAR_PG_USER"));
            c->setPassword(env("PELMAR_PG_PASSWORD"));
        } else {
            c->setServer(env("PELMAR_ODBC_SQLITE_DSN"));
        }
        // As the program configures ODBC: the user name stands in for the database.
        c->setDatabase(c->userName());
        c->setAutoCommit(true);
        c->setConnectTimeout(3);
        // The backend's separate flag decides whether the driver runs in the helper process.
        c->setOption(QStringLiteral("SeparateProcess"),
                     GetParam().separate ? QStringLiteral("True") : QStringLiteral("False"));
        return c;
    }
    std::unique_ptr<Connection> open()
    {
        auto c = configured();
        c->connect();
        // Each PostgreSQL session resolves unqualified names in the test schema, so fixtures and
        // queries need no schema prefix.
        if (!schema_.isEmpty())
            exec(*c, QStringLiteral("set search_path to %1").arg(schema_));
        return c;
    }

    // PostgreSQL: the test's own schema; SQLite has none.
    QString schema_;

    // Constraints are named inline. The procedure and function exist only on PostgreSQL, where the
    // catalog test looks for them.
    void createFixture(Connection& c)
    {
        exec(c, QStringLiteral("create table parent (id int primary key, name varchar(20) not null)"));
        exec(c, QStringLiteral("create table child (id int constraint child_pk primary key, "
                               "parent_id int constraint child_parent_fk references parent(id), "
                               "qty int constraint child_qty_check check (qty > 0), "
                               "code varchar(10) constraint child_code_uq unique, price numeric(12,2) default 0)"));
        exec(c, QStringLiteral("create index child_qty_idx on child(qty)"));
        exec(c, QStringLiteral("create view child_view as select id, qty from child"));
        if (pg()) {
            exec(c, QStringLiteral("create procedure add_child(p int) language sql as $$ "
                                   "insert into child (id, qty) values (p, 1) $$"));
            exec(c, QStringLiteral("create function child_count() returns bigint language sql as $$ "
                                   "select count(*) from child $$"));
        }
        exec(c, QStringLiteral("insert into parent values (1, 'one'), (2, 'two')"));
    }

    // Catalog location: the test's PostgreSQL schema; SQLite has none (not used).
    std::map<QString, QString> loc(std::map<QString, QString> more) const
    {
        // SQLite gets no schema restriction.
        if (pg())
            more[QStringLiteral("TABLE_SCHEMA")] = schema_;
        return more;
    }
};

TEST_P(OdbcTest, QueryStatementAndColumnStorage)
{
    auto c = open();
    createFixture(*c);
    EXPECT_EQ(exec(*c, QStringLiteral("insert into child (id, parent_id, qty, code, price) values "
                                      "(1, 1, 5, 'a', 1.25), (2, 1, 6, '', 2), (3, 2, 7, null, null)")),
              3);
    EXPECT_EQ(exec(*c, QStringLiteral("update child set qty = qty + 1 where parent_id = 1")), 2);
    // No row has id 99, so no rows are affected.
    EXPECT_EQ(exec(*c, QStringLiteral("update child set qty = 1 where id = 99")), 0);

    const QString unicode = QString::fromUtf8("\xc3\xa4\xe2\x82\xac"); // a-umlaut, euro sign
    ResultPtr r = query(*c, QStringLiteral("select c.id, c.code, p.name, c.qty * 1.5 as calc, '%1' as u "
                                           "from child c left join parent p on p.id = c.parent_id order by c.id")
                                .arg(unicode));
    ASSERT_EQ(r->rowCount(), 3);
    EXPECT_EQ(r->field(0).type, FieldType::Integer);
    EXPECT_EQ(column(r, "code"), (QStringList{"a", "", "<null>"}));
    EXPECT_EQ(column(r, "name"), (QStringList{"one", "one", "two"}));
    // The non-ASCII literal must come back unchanged as text.
    EXPECT_EQ(r->text(0, 4), unicode);
    EXPECT_EQ(str(r->field(2).baseTable), "parent");
    EXPECT_EQ(str(r->field(0).baseTable), "child");

    // Types and values checked only on PostgreSQL.
    if (pg()) {
        r = query(*c, QStringLiteral("select price, true as flag, date '2024-02-29' as d, "
                                     "timestamp '2024-02-29 13:14:15.5' as ts, '\\x00ff'::bytea as b, "
                                     "repeat('y', 20000) as long from child where id = 1"));
        const FieldType types[] = {FieldType::Decimal,  FieldType::Boolean, FieldType::Date,
                                   FieldType::DateTime, FieldType::Blob,    FieldType::Memo};
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(r->field(i).type, types[i]) << i;
        EXPECT_EQ(str(r->text(0, 0)), "1.25");
        EXPECT_TRUE(r->boolean(0, 1));
        EXPECT_EQ(str(r->text(0, 2)), "2024-02-29");
        // The half second is shown with six fractional digits.
        EXPECT_EQ(str(r->text(0, 3)), "2024-02-29 13:14:15.500000");
        EXPECT_EQ(r->bytes(0, 4), std::string_view("\0\xff", 2));
        EXPECT_EQ(r->bytes(0, 5).size(), 20000u); // read in pieces
    }

    // More rows than one batch of the helper process, NULLs among them.
    r = query(*c, QStringLiteral("with recursive g(x) as (select 1 union all select x + 1 from g where x < 10000) "
                                 "select x, case when x % 3 = 0 then null else 'v' || x end as v from g"));
    ASSERT_EQ(r->rowCount(), 10000);
    // The row index is x - 1. Index 9999 holds 10000 and index 9997 holds x = 9998. Index 8999 is
    // x = 9000, a multiple of 3 and so NULL. Index 9000 is x = 9001 and not NULL.
    EXPECT_EQ(r->integer(9999, 0), 10000);
    EXPECT_EQ(str(r->text(9997, 1)), "v9998");
    EXPECT_TRUE(r->isNull(8999, 1));
    EXPECT_FALSE(r->isNull(9000, 1));

    Query q(c.get());
    q.setSql(QStringLiteral("delete from child where id = 3"));
    q.execute();
    // A statement without rows leaves no result open and still reports its count.
    EXPECT_FALSE(q.isOpen());
    EXPECT_EQ(q.rowsAffected(), 1);
}

TEST_P(OdbcTest, Transactions)
{
    auto a = open();
    auto b = open();
    checkTransactions(*a, *b);
}

TEST_P(OdbcTest, ParametersAndMacros)
{
    auto c = open();
    createFixture(*c);
    // The statement uses :t and :T. The helper binds only "T" yet expects column 0 to be the text,
    // so they must name one parameter.
    checkParamsAndMacros(*c, QStringLiteral("select :t, :i + 1, :f * 2, :n, :T || 'x' as again"));
}

TEST_P(OdbcTest, Catalog)
{
    auto c = open();
    createFixture(*c);
    // The same listings as in the MySQL test: sorted names and a comma list of table types.
    EXPECT_EQ(column(catalog(*c, "Tables", loc({{"TABLE_TYPE", "TABLE"}})), "TABLE_NAME"),
              (QStringList{"child", "parent"}));
    EXPECT_EQ(column(catalog(*c, "Tables", loc({{"TABLE_TYPE", "TABLE,BASE TABLE,VIEW"}})), "TABLE_NAME"),
              (QStringList{"child", "child_view", "parent"}));
    EXPECT_EQ(column(catalog(*c, "Tables", loc({{"TABLE_NAME", "child_view"}})), "TABLE_TYPE"), QStringList{"VIEW"});

    ResultPtr cols = catalog(*c, "Columns", loc({{"TABLE_NAME", "child"}}));
    EXPECT_EQ(column(cols, "COLUMN_NAME"), (QStringList{"id", "parent_id", "qty", "code", "price"}));
    EXPECT_EQ(column(cols, "POSITION"), (QStringList{"1", "2", "3", "4", "5"}));
    cols = catalog(*c, "Columns", loc({{"TABLE_NAME", "child"}, {"COLUMN_NAME", "code"}}));
    EXPECT_EQ(column(cols, "DATA_LENGTH"), QStringList{"10"});

    // ODBC has no catalog function for CHECK constraints.
    ResultPtr cons = catalog(*c, "Constraints", loc({{"TABLE_NAME", "child"}}));
    // Three constraints, not four: the CHECK is absent, so no NULL appears in COLUMNS either.
    EXPECT_EQ(column(cons, "CONSTRAINT_TYPE"), (QStringList{"PRIMARY KEY", "FOREIGN KEY", "UNIQUE"}));
    EXPECT_EQ(column(cons, "COLUMNS"), (QStringList{"id", "parent_id", "code"}));
    EXPECT_EQ(column(cons, "REFERENCED_TABLE"), (QStringList{"<null>", "parent", "<null>"}));
    EXPECT_EQ(column(cons, "REFERENCED_COLUMNS"), (QStringList{"<null>", "id", "<null>"}));
    // The foreign key's name is read from its row instead of written in; looking it up by that
    // name must find exactly one row.
    const QString fkName = column(cons, "CONSTRAINT_NAME").value(1);
    EXPECT_EQ(catalog(*c, "Constraints", loc({{"TABLE_NAME", "child"}, {"CONSTRAINT_NAME", fkName}}))->rowCount(), 1);

    ResultPtr idx = catalog(*c, "Indexes", loc({{"TABLE_NAME", "child"}}));
    // Only this index is checked by name; for the others only the number of unique ones is
    // checked.
    EXPECT_TRUE(column(idx, "INDEX_NAME").contains("child_qty_idx"));
    EXPECT_EQ(column(idx, "UNIQUE").count("True"), 2) << "the primary key and the unique constraint";
    EXPECT_EQ(catalog(*c, "Indexes", loc({{"TABLE_NAME", "child"}, {"INDEX_NAME", "child_qty_idx"}}))->rowCount(), 1);

    // SQLite is asked for schema "public" and must list no functions.
    const QString procSchema = pg() ? schema_ : QStringLiteral("public");
    ResultPtr procs = catalog(*c, "Procedures", {{"PROCEDURE_SCHEMA", procSchema}, {"PROCEDURE_TYPE", "FUNCTION"}});
    if (pg()) {
        EXPECT_TRUE(column(procs, "PROCEDURE_NAME").contains("child_count"));
        EXPECT_EQ(
            catalog(*c, "Procedures", {{"PROCEDURE_SCHEMA", procSchema}, {"PROCEDURE_NAME", "add_child"}})->rowCount(),
            1);
    } else {
        EXPECT_EQ(procs->rowCount(), 0);
    }
}

TEST_P(OdbcTest, BreakEndsALongQueryWithAnError)
{
    auto c = open();
    // SQLite runs a recursive count up to 2,000,000,000, long enough to be broken; PostgreSQL
    // sleeps 60 s.
    const QString sql = pg() ? QStringLiteral("select pg_sleep(60)")
                             : QStringLiteral("with recursive r(i) as (select 1 union all select i + 1 from r "
                                              "where i < 2000000000) select count(*) from r");
    const QString error = breakRunningQuery(*c, sql);
    // Each driver words the cancellation differently.
    EXPECT_TRUE(error.contains(pg() ? "canceling statement" : "interrupted")) << str(error);
    if (pg()) { // while rows stream in
        // generate_series over 200,000,000 rows keeps rows arriving when the break comes.
        EXPECT_FALSE(breakRunningQuery(*c, QStringLiteral("select g, repeat('x', 50) from "
                                                          "generate_series(1, 200000000) g"))
                         .isEmpty());
    }
    // Both breaks leave the session usable.
    EXPECT_TRUE(c->connected());
    EXPECT_EQ(query(*c, QStringLiteral("select 7"))->integer(0, 0), 7);
}

TEST_P(OdbcTest, ResultOverTheMemoryLimitIsAnErrorAndTheSessionStaysUsable)
{
    auto c = open();
    Query q(c.get());
    // 4u << 20 is 4,194,304 bytes. A million rows, each with a 100-character pad, hold at least
    // 100,000,000 characters, far above the limit.
    q.setMemoryLimit(4u << 20);
    q.setSql(QStringLiteral("with recursive g(x) as (select 1 union all select x + 1 from g where x < 1000000) "
                            "select x, '%1' as pad from g")
                 .arg(QString(100, QLatin1Char('x'))));
    EXPECT_THROW(q.execute(), OutOfMemoryError);
    // The limit leaves no result open, and the session is kept.
    EXPECT_FALSE(q.isOpen());
    EXPECT_TRUE(c->connected());
    EXPECT_EQ(query(*c, QStringLiteral("select 3"))->integer(0, 0), 3);
}

TEST_P(OdbcTest, BadInputGivesClearErrors)
{
    // Each case swaps the server string for one that names no usable DSN or driver. Connect runs
    // on this thread, without the 20 s guard used elsewhere.
    struct Case {
        const char* name;
        std::function<void(Connection&)> change;
        const char* expect;
    } cases[] = {
        {"unknown data source", [](Connection& c) { c.setServer(QStringLiteral("no_such_dsn")); },
         "Data source name not found"},
        {"unknown driver", [](Connection& c) { c.setServer(QStringLiteral("Driver=No Such Driver;Database=x")); },
         "No Such Driver"},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.name);
        auto c = configured();
        cs.change(*c);
        try {
            c->connect();
            ADD_FAILURE() << "connected";
        } catch (const ServerError& e) {
            // Every connect failure must carry the ODBC error kind.
            EXPECT_EQ(str(e.kind()), "EODBCError");
            EXPECT_TRUE(e.message().contains(QString::fromLatin1(cs.expect), Qt::CaseInsensitive)) << str(e.message());
        }
        EXPECT_FALSE(c->connected());
    }
    auto c = open();
    try {
        exec(*c, QStringLiteral("selec 1"));
        ADD_FAILURE();
    } catch (const ServerError& e) {
        // Both drivers' messages contain "syntax error".
        EXPECT_TRUE(e.message().contains("syntax error")) << str(e.message());
        EXPECT_FALSE(e.connectionLost());
    }
    EXPECT_EQ(query(*c, QStringLiteral("select 1"))->integer(0, 0), 1);
}

// Every OdbcTest test runs four times, each driver in-process and in the helper process. Runs are
// named after Backend::name, as in Drivers/OdbcTest.Catalog/SQLite.
INSTANTIATE_TEST_SUITE_P(Drivers, OdbcTest,
                         ::testing::Values(Backend{"SQLite", false}, Backend{"PostgreSQL", true},
                                           Backend{"SQLiteInHelper", false, true},
                                           Backend{"PostgreSQLInHelper", true, true}),
                         [](const ::testing::TestParamInfo<Backend>& info) { return std::string(info.param.name); });

// Server-side failures of the PostgreSQL driver: a wrong password, a closed
// port and a session killed in the middle of a query.
class OdbcPgTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(env("ODBCINI").isEmpty() || env("PELMAR_PG_PORT").isEmpty())
            << "ODBC or PostgreSQL not configured: scripts/test starts both";
    }
    // An unconnected PostgreSQL session on the given port. Unlike OdbcTest::configured, it sets no
    // database, auto-commit or SeparateProcess option, and its connect limit is 2 s.
    static std::unique_ptr<Connection> configured(const QString& port)
    {
        auto c = std::make_unique<Connection>();
        c->setProviderName(QStringLiteral("ODBC"));
        c->setServer(QStringLiteral("DSN=%1;Port=%2").arg(env("PELMAR_ODBC_PG_DSN"), port));
        c->setUserName(env("PELMAR_PG_USER"));
        c->setPassword(env("PELMAR_PG_PASSWORD"));
        c->setConnectTimeout(2);
        return c;
    }
};

TEST_F(OdbcPgTest, WrongPasswordOrPortGivesClearErrorsWithoutHanging)
{
    struct Case {
        const char* name;
        QString port;
        QString password;
        const char* expect;
    } cases[] = {
        {"wrong password", env("PELMAR_PG_PORT"), QStringLiteral("wrong"), "password authentication failed"},
        {"closed port", QStringLiteral("1"), env("PELMAR_PG_PASSWORD"), "refused"},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.name);
        auto c = configured(cs.port);
        // Set after configured(), so each case supplies its own password.
        c->setPassword(cs.password);
        // Connects on another thread, so a connect taking longer than 20 s is reported as a
        // failure.
        auto attempt = std::async(std::launch::async, [&] {
            try {
                c->connect();
            } catch (const ServerError& e) {
                return e.message();
            }
            return QString();
        });
        ASSERT_EQ(attempt.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "connect hangs";
        const QString message = attempt.get();
        EXPECT_TRUE(message.contains(QString::fromLatin1(cs.expect), Qt::CaseInsensitive)) << str(message);
    }
}

TEST_F(OdbcPgTest, ServerSideKillGivesAnErrorAndReconnectWorks)
{
    auto c = configured(env("PELMAR_PG_PORT"));
    c->connect();
    // The backend pid of c's session, which the second session terminates.
    const auto pid = query(*c, QStringLiteral("select pg_backend_pid()"))->integer(0, 0);
    Query q(c.get());
    q.setSql(QStringLiteral("select pg_sleep(60)"));
    auto run = std::async(std::launch::async, [&] {
        try {
            q.execute();
        } catch (const DbError& e) {
            return e.message();
        }
        return QString();
    });
    for (int i = 0; i < 500 && !q.executing(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // admin is never connected explicitly; the query is expected to open it, as the query after
    // the kill does for c.
    auto admin = configured(env("PELMAR_PG_PORT"));
    query(*admin, QStringLiteral("select pg_terminate_backend(%1)").arg(pid));
    ASSERT_EQ(run.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // Only a non-empty error is required; its wording is not checked.
    EXPECT_FALSE(run.get().isEmpty());
    EXPECT_FALSE(c->connected()) << "the session is known to be gone";
    EXPECT_EQ(query(*c, QStringLiteral("select 5"))->integer(0, 0), 5);
    // A different pid shows the query ran on a new session.
    EXPECT_NE(query(*c, QStringLiteral("select pg_backend_pid()"))->integer(0, 0), pid);
}

} // namespace
