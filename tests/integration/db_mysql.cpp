// The MySQL provider (MariaDB Connector/C) against the private MariaDB of
// scripts/servers/mariadb.sh (PELMAR_MYSQL_* variables). Each test works in a
// database of its own.

#include "db_checks.h"
#include "platform/db/connection.h"
#include "support/test_env.h"

#include <functional>

using namespace pelmar::db;
using namespace pelmar::db::test;

namespace
{

QString env(const char* name)
{
    return pelmar::test::serverEnv(name);
}

class MysqlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(env("PELMAR_MYSQL_PORT").isEmpty())
            << "PELMAR_MYSQL_* not set: start the server with scripts/servers/mariadb.sh (scripts/test does)";
        // The name is "pelmar_t" followed by the seed XOR rand() in hex, so a seed of 0x1f and a
        // rand() of 0x2a give "pelmar_t35". It must be set before configured() runs, because
        // configured() copies db_ into every new connection.
        db_ = QStringLiteral("pelmar_t%1")
                  .arg(unsigned(::testing::UnitTest::GetInstance()->random_seed() ^ rand()), 0, 16);
        // db_ does not exist yet, so admin_ is pointed at the configured shared database before it
        // connects and creates db_.
        admin_ = configured();
        admin_->setDatabase(env("PELMAR_MYSQL_DB"));
        admin_->connect();
        exec(*admin_, QStringLiteral("create database %1").arg(db_));
    }
    void TearDown() override
    {
        // If SetUp failed before admin_ connected, nothing was created and the drop is skipped.
        // Dropping the database removes every table, view and routine a test made in it.
        if (admin_ && admin_->connected())
            exec(*admin_, QStringLiteral("drop database %1").arg(db_));
    }

    // Returns an unconnected session on db_ with UseUnicode and auto-commit on and a 3 s connect
    // limit. Callers may change any setting before connecting, as the bad-input cases do.
    std::unique_ptr<Connection> configured()
    {
        auto c = std::make_unique<Connection>();
        c->setProviderName(QStringLiteral("MySQL"));
        c->setServer(env("PELMAR_MYSQL_HOST"));
        c->setPort(env("PELMAR_MYSQL_PORT").toInt());
        c->setUserName(env("PELMAR_MYSQL_USER"));
        c->setPassword(env("PELMAR_MYSQL_PASSWORD"));
        c->setDatabase(db_);
        c->setOption(QStringLiteral("UseUnicode"), QStringLiteral("True"));
        c->setAutoCommit(true);
        c->setConnectTimeout(3);
        return c;
    }
    std::unique_ptr<Connection> open()
    {
        auto c = configured();
        c->connect();
        return c;
    }

    // Objects the tests read back. The named constraints, index, view, procedure and function feed
    // the catalog checks, and parents 1 and 2 are what child rows refer to.
    static void createFixture(Connection& c)
    {
        exec(c, QStringLiteral("create table parent (id int primary key, name varchar(20) not null)"));
        exec(c, QStringLiteral("create table child (id int, parent_id int, qty int, code varchar(10), "
                               "price decimal(12,2) default 0, constraint primary key (id), "
                               "constraint child_parent_fk foreign key (parent_id) references parent(id), "
                               "constraint child_qty_check check (qty > 0), "
                               "constraint child_code_uq unique (code))"));
        exec(c, QStringLiteral("create index child_qty_idx on child(qty)"));
        exec(c, QStringLiteral("create view child_view as select id, qty from child"));
        // The procedure inserts a child with only id and qty = 1, so parent_id and code stay NULL
        // and price takes its default 0.
        exec(c, QStringLiteral("create procedure add_child(p int) insert into child (id, qty) values (p, 1)"));
        exec(c, QStringLiteral("create function child_count() returns bigint reads sql data "
                               "return (select count(*) from child)"));
        exec(c, QStringLiteral("insert into parent values (1, 'one'), (2, 'two')"));
    }

    QString db_;
    std::unique_ptr<Connection> admin_;
};

TEST_F(MysqlTest, QueryStatementAndColumnStorage)
{
    auto c = open();
    createFixture(*c);
    EXPECT_EQ(exec(*c, QStringLiteral("insert into child (id, parent_id, qty, code, price) values "
                                      "(1, 1, 5, 'a', 1.25), (2, 1, 6, '', 2), (3, 2, 7, null, null)")),
              3);
    // Rows 1 and 2 have parent 1, so two rows change: qty 5 becomes 6 and 6 becomes 7.
    EXPECT_EQ(exec(*c, QStringLiteral("update child set qty = qty + 1 where parent_id = 1")), 2);
    // Adds child 4 with no parent; the left join below turns it into a row with a NULL name.
    exec(*c, QStringLiteral("call add_child(4)"));

    const QString unicode = QString::fromUtf8("\xc3\xa4\xf0\x9f\x98\x80"); // a-umlaut and an emoji
    ResultPtr r = query(*c, QStringLiteral("select c.id, c.code, c.price, p.name, c.qty * 1.5e0 as calc, "
                                           "cast('2024-02-29 13:14:15' as datetime) as dt, date('2024-02-29') as d, "
                                           "x'00ff' as b, '%1' as u "
                                           "from child c left join parent p on p.id = c.parent_id order by c.id")
                                .arg(unicode));
    // Three inserted rows plus the one from add_child.
    ASSERT_EQ(r->rowCount(), 4);
    // Expected type of each selected column in order; the 1.5e0 product is Float and the hex
    // literal is Blob.
    const FieldType types[] = {FieldType::Integer, FieldType::Text,  FieldType::Decimal,
                               FieldType::Text,    FieldType::Float, FieldType::DateTime,
                               FieldType::Date,    FieldType::Blob,  FieldType::Text};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(r->field(i).type, types[i]) << i;
    EXPECT_EQ(str(r->field(3).baseTable), "parent");
    EXPECT_EQ(str(r->field(3).baseColumn), "name");
    EXPECT_EQ(str(r->field(0).baseTable), "child");
    // A computed column has no base table.
    EXPECT_TRUE(r->field(4).baseTable.isEmpty());
    EXPECT_EQ(r->field(2).precision, 12);
    EXPECT_EQ(r->field(2).scale, 2);
    EXPECT_EQ(r->field(1).size, 10);
    // An empty string and NULL stay distinct: row 2 holds '' and rows 3 and 4 hold NULL.
    EXPECT_EQ(column(r, "code"), (QStringList{"a", "", "<null>", "<null>"}));
    // Decimal text keeps scale 2, so the inserted 2 reads "2.00". Child 4 shows the default "0.00"
    // because add_child never wrote price.
    EXPECT_EQ(column(r, "price"), (QStringList{"1.25", "2.00", "<null>", "0.00"}));
    EXPECT_EQ(column(r, "name"), (QStringList{"one", "one", "two", "<null>"}));
    // Row 1 has qty 6 after the update, and 6 * 1.5 = 9.0.
    EXPECT_DOUBLE_EQ(r->real(0, 4), 9.0);
    EXPECT_EQ(str(r->text(0, 5)), "2024-02-29 13:14:15");
    EXPECT_EQ(str(r->text(0, 6)), "2024-02-29");
    EXPECT_EQ(r->bytes(0, 7), std::string_view("\0\xff", 2));
    // UseUnicode: characters outside the BMP survive (utf8mb4).
    EXPECT_EQ(r->bytes(0, 8), std::string_view("\xc3\xa4\xf0\x9f\x98\x80"));

    // A query of a statement without rows leaves no result open.
    Query q(c.get());
    q.setSql(QStringLiteral("delete from child where id = 4"));
    q.execute();
    EXPECT_FALSE(q.isOpen());
    EXPECT_EQ(q.rowsAffected(), 1);

    // Without UseUnicode the session uses the 3-byte utf8.
    auto plain = configured();
    // Clearing the options removes UseUnicode before connecting, so the session uses the server's
    // default character set.
    plain->options().clear();
    plain->connect();
    EXPECT_EQ(str(query(*plain, QStringLiteral("select @@character_set_connection"))->text(0, 0)), "utf8mb3");
}

TEST_F(MysqlTest, Transactions)
{
    // Two sessions on the same database, so one can see what the other has committed.
    auto a = open();
    auto b = open();
    checkTransactions(*a, *b);
}

TEST_F(MysqlTest, ParametersAndMacros)
{
    auto c = open();
    createFixture(*c);
    // The statement uses both :t and :T. The helper binds only "T" yet expects column 0 to hold
    // the text, so the two spellings must name one parameter. The fifth column is not read.
    checkParamsAndMacros(*c, QStringLiteral("select :t, :i + 1, :f * 2, :n, concat(:T, 'x') as again"));
    // Parameters stream rows like plain queries and keep the column types.
    Query q(c.get());
    q.setSql(QStringLiteral("select id, name, id * 0.5e0 as half from parent where id >= :low order by id"));
    q.paramByName(QStringLiteral("low")).setDataType(ParamType::Integer);
    q.paramByName(QStringLiteral("low")).setValue(1);
    q.execute();
    ResultPtr r = q.result();
    EXPECT_EQ(column(r, "name"), (QStringList{"one", "two"}));
    EXPECT_EQ(r->field(0).type, FieldType::Integer);
    EXPECT_EQ(r->field(2).type, FieldType::Float);
    // The base table is still reported when the query has parameters.
    EXPECT_EQ(str(r->field(1).baseTable), "parent");
    // A long text value through the prepared path.
    q.setSql(QStringLiteral("select repeat(:s, 1000) as long_text"));
    // "abc" repeated 1000 times is 3000 bytes.
    q.paramByName(QStringLiteral("s")).setValue(QStringLiteral("abc"));
    q.execute();
    EXPECT_EQ(q.result()->bytes(0, 0).size(), 3000u);
}

TEST_F(MysqlTest, Catalog)
{
    auto c = open();
    createFixture(*c);
    // Adds the schema restriction to each catalog call, so only this test's database is listed and
    // not those of other tests.
    auto loc = [&](std::map<QString, QString> more) {
        more[QStringLiteral("TABLE_SCHEMA")] = db_;
        return more;
    };
    // TABLE_TYPE "TABLE" leaves the view out, and a comma list takes several types. The names are
    // expected in sorted order.
    EXPECT_EQ(column(catalog(*c, "Tables", loc({{"TABLE_TYPE", "TABLE"}})), "TABLE_NAME"),
              (QStringList{"child", "parent"}));
    EXPECT_EQ(column(catalog(*c, "Tables", loc({{"TABLE_TYPE", "TABLE,BASE TABLE,VIEW"}})), "TABLE_NAME"),
              (QStringList{"child", "child_view", "parent"}));
    EXPECT_EQ(column(catalog(*c, "Tables", loc({{"TABLE_NAME", "child_view"}})), "TABLE_TYPE"), QStringList{"VIEW"});

    ResultPtr p = catalog(*c, "Procedures", {{"PROCEDURE_SCHEMA", db_}, {"PROCEDURE_TYPE", "PROCEDURE"}});
    EXPECT_EQ(column(p, "PROCEDURE_NAME"), QStringList{"add_child"});
    // The type appears as the server reports it, with its display width.
    EXPECT_EQ(column(p, "ARGUMENTS"), QStringList{"IN p int(11)"});
    p = catalog(*c, "Procedures", {{"PROCEDURE_SCHEMA", db_}, {"PROCEDURE_TYPE", "FUNCTION"}});
    EXPECT_EQ(column(p, "PROCEDURE_NAME"), QStringList{"child_count"});
    EXPECT_EQ(column(p, "RESULT_TYPE"), QStringList{"bigint(20)"});
    // With no type restriction, the name alone finds the procedure.
    EXPECT_EQ(catalog(*c, "Procedures", {{"PROCEDURE_SCHEMA", db_}, {"PROCEDURE_NAME", "add_child"}})->rowCount(), 1);

    ResultPtr cols = catalog(*c, "Columns", loc({{"TABLE_NAME", "child"}}));
    EXPECT_EQ(column(cols, "COLUMN_NAME"), (QStringList{"id", "parent_id", "qty", "code", "price"}));
    EXPECT_EQ(column(cols, "POSITION"), (QStringList{"1", "2", "3", "4", "5"}));
    // Only id, the primary key, is not nullable.
    EXPECT_EQ(column(cols, "NULLABLE"), (QStringList{"False", "True", "True", "True", "True"}));
    cols = catalog(*c, "Columns", loc({{"TABLE_NAME", "child"}, {"COLUMN_NAME", "price"}}));
    EXPECT_EQ(column(cols, "DATA_TYPE"), QStringList{"decimal(12,2)"});
    EXPECT_EQ(column(cols, "DATA_PRECISION"), QStringList{"12"});
    EXPECT_EQ(column(cols, "DATA_SCALE"), QStringList{"2"});
    EXPECT_EQ(column(cols, "DEFAULT_VALUE"), QStringList{"0.00"});
    EXPECT_EQ(column(catalog(*c, "Columns", loc({{"TABLE_NAME", "child"}, {"COLUMN_NAME", "code"}})), "DATA_LENGTH"),
              QStringList{"10"});

    // Restrictions of other kinds (INDEX_NAME here) do not narrow the result.
    ResultPtr cons = catalog(*c, "Constraints", loc({{"TABLE_NAME", "child"}, {"INDEX_NAME", "zzz"}}));
    // The expected order is that of the declarations. The CHECK has no column list, so its COLUMNS
    // entry is NULL.
    EXPECT_EQ(column(cons, "CONSTRAINT_NAME"),
              (QStringList{"PRIMARY", "child_parent_fk", "child_qty_check", "child_code_uq"}));
    EXPECT_EQ(column(cons, "CONSTRAINT_TYPE"), (QStringList{"PRIMARY KEY", "FOREIGN KEY", "CHECK", "UNIQUE"}));
    EXPECT_EQ(column(cons, "COLUMNS"), (QStringList{"id", "parent_id", "<null>", "code"}));
    EXPECT_EQ(column(cons, "REFERENCED_TABLE"), (QStringList{"<null>", "parent", "<null>", "<null>"}));
    EXPECT_EQ(column(cons, "REFERENCED_COLUMNS"), (QStringList{"<null>", "id", "<null>", "<null>"}));
    // The check text as the server stores it, with the column name quoted.
    EXPECT_EQ(column(cons, "DEFINITION")[2], "`qty` > 0");
    EXPECT_EQ(
        catalog(*c, "Constraints", loc({{"TABLE_NAME", "child"}, {"CONSTRAINT_NAME", "child_qty_check"}}))->rowCount(),
        1);

    ResultPtr idx = catalog(*c, "Indexes", loc({{"TABLE_NAME", "child"}}));
    // The server also makes an index for the foreign key, named after the constraint. PRIMARY
    // comes first and the rest follow by name.
    EXPECT_EQ(column(idx, "INDEX_NAME"), (QStringList{"PRIMARY", "child_code_uq", "child_parent_fk", "child_qty_idx"}));
    EXPECT_EQ(column(idx, "UNIQUE"), (QStringList{"True", "True", "False", "False"}));
    EXPECT_EQ(column(idx, "PRIMARY_KEY"), (QStringList{"True", "False", "False", "False"}));
    // Restrictions combine: child_qty_idx exists, but not on parent, so no rows come back.
    EXPECT_EQ(catalog(*c, "Indexes", loc({{"TABLE_NAME", "parent"}, {"INDEX_NAME", "child_qty_idx"}}))->rowCount(), 0);
}

TEST_F(MysqlTest, BreakEndsALongQueryOrFetchWithAnError)
{
    auto c = open();
    // The server ends sleep(60) early, and the error says it was interrupted.
    QString error = breakRunningQuery(*c, QStringLiteral("select sleep(60)"));
    EXPECT_TRUE(error.contains("interrupted")) << str(error);
    // While rows stream in (text protocol, then a prepared statement).
    error =
        breakRunningQuery(*c, QStringLiteral("select a.seq, repeat('x', 50) from seq_1_to_100000 a, seq_1_to_10000 b"));
    // The cross join of the two sequence tables yields 100000 × 10000 = 1,000,000,000 rows. Rows
    // are therefore still arriving when the break comes. Only a non-empty error is checked.
    EXPECT_FALSE(error.isEmpty());
    // The steps of breakRunningQuery written out, so the query runs with a parameter on the
    // prepared path.
    Query q(c.get());
    q.setSql(QStringLiteral("select sleep(:s)"));
    q.paramByName(QStringLiteral("s")).setDataType(ParamType::Integer);
    q.paramByName(QStringLiteral("s")).setValue(60);
    auto run = std::async(std::launch::async, [&] {
        try {
            q.execute();
        } catch (const DbError& e) {
            return e.message();
        }
        return QString();
    });
    // Waits up to 500 × 10 ms = 5 s for the run to start, then 300 ms more so the server is inside
    // the sleep.
    for (int i = 0; i < 500 && !q.executing(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    q.breakExecution();
    // ASSERT returns from the test if the query is still running after 2 s.
    ASSERT_EQ(run.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    const QString message = run.get();
    EXPECT_TRUE(message.contains("interrupted")) << str(message);
    // The session stays usable, and a break with nothing running does nothing.
    EXPECT_TRUE(c->connected());
    // q is idle now, so this break must neither throw nor disturb the next query.
    q.breakExecution();
    EXPECT_EQ(query(*c, QStringLiteral("select 7"))->integer(0, 0), 7);
}

TEST_F(MysqlTest, ServerSideKillGivesAnErrorAndReconnectWorks)
{
    auto c = open();
    // The server's id for this session, which admin_ needs to kill it.
    const auto id = query(*c, QStringLiteral("select connection_id()"))->integer(0, 0);
    Query q(c.get());
    q.setSql(QStringLiteral("select sleep(60)"));
    auto run = std::async(std::launch::async, [&] {
        try {
            q.execute();
        } catch (const ServerError& e) {
            return e.connectionLost();
        }
        return false;
    });
    for (int i = 0; i < 500 && !q.executing(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // admin_ is a separate session, so it can end c's session while c waits on the sleep.
    exec(*admin_, QStringLiteral("kill %1").arg(id));
    ASSERT_EQ(run.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // The lambda yields false only if execute returned without a ServerError.
    EXPECT_TRUE(run.get()) << "the error says the session is gone";
    // After the lost session, c reports itself disconnected. The next query is expected to
    // reconnect, and the new connection id proves it did.
    EXPECT_FALSE(c->connected());
    EXPECT_EQ(query(*c, QStringLiteral("select 5"))->integer(0, 0), 5);
    EXPECT_TRUE(c->connected());
    EXPECT_NE(query(*c, QStringLiteral("select connection_id()"))->integer(0, 0), id);
}

TEST_F(MysqlTest, BadInputGivesClearErrors)
{
    // Each case changes one setting of a working configuration and gives text the error must
    // contain.
    struct Case {
        const char* name;
        std::function<void(Connection&)> change;
        const char* expect;
    } cases[] = {
        {"closed port", [](Connection& c) { c.setPort(1); }, "Can't connect"},
        {"unknown host", [](Connection& c) { c.setServer(QStringLiteral("no-such-host.invalid")); }, "no-such-host"},
        {"unreachable host", [](Connection& c) { c.setServer(QStringLiteral("192.0.2.1")); }, "192.0.2.1"},
        {"wrong password", [](Connection& c) { c.setPassword(QStringLiteral("wrong")); }, "Access denied"},
        {"wrong database", [](Connection& c) { c.setDatabase(QStringLiteral("pelmar_nodb")); }, "pelmar_nodb"},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.name);
        auto c = configured();
        // A 2 s limit, which the unreachable-host case needs in order to fail rather than wait.
        c->setConnectTimeout(2);
        cs.change(*c);
        // Connects on another thread, so a connect taking longer than 20 s is reported as a
        // failure.
        auto attempt = std::async(std::launch::async, [&] {
            try {
                c->connect();
            } catch (const ServerError& e) {
                // Every connect failure must carry the MySQL error kind.
                EXPECT_EQ(str(e.kind()), "EMyError");
                return e.message();
            }
            return QString();
        });
        ASSERT_EQ(attempt.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "connect hangs";
        const QString message = attempt.get();
        // Case is ignored in the match.
        EXPECT_TRUE(message.contains(QString::fromLatin1(cs.expect), Qt::CaseInsensitive)) << str(message);
        EXPECT_FALSE(c->connected());
    }

    auto c = open();
    try {
        // The misspelled keyword makes the server reject the statement with a syntax error and SQL
        // state 42000, while the session survives.
        exec(*c, QStringLiteral("selec 1"));
        // Reached only if exec did not throw.
        ADD_FAILURE();
    } catch (const ServerError& e) {
        EXPECT_TRUE(e.message().contains("syntax")) << str(e.message());
        EXPECT_EQ(str(e.sqlState()), "42000");
        EXPECT_FALSE(e.connectionLost());
    }
    Query q(c.get());
    q.setSql(QStringLiteral("select :n + 1"));
    EXPECT_THROW(q.paramByName(QStringLiteral("m")), NotFoundError);
    // A text value bound with no data type set.
    q.paramByName(QStringLiteral("n")).setValue(QStringLiteral("abc"));
    // Changing the type afterwards converts the stored value, and "abc" is not an integer.
    EXPECT_THROW(q.paramByName(QStringLiteral("n")).setDataType(ParamType::Integer), ConvertError);
    // None of the errors above broke the session.
    EXPECT_EQ(query(*c, QStringLiteral("select 1"))->integer(0, 0), 1);
}

} // namespace
