// The Access provider: ODBC with the MDB Tools driver on a copy of the test
// file ../shared/fixtures/access/test.mdb (PELMAR_ACCESS_MDB, set by
// scripts/servers/odbc.sh). Table Tabelle1: ID (Long Integer), f1 (Text 50),
// f2 (Memo); 8 rows, rows 7 and 8 without f2.

#include "db_checks.h"
#include "platform/db/connection.h"
#include "support/test_env.h"

#include <QFile>
#include <QTemporaryDir>

using namespace pelmar::db;
using namespace pelmar::db::test;

namespace
{

class AccessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString fixture = pelmar::test::serverEnv("PELMAR_ACCESS_MDB");
        ASSERT_FALSE(fixture.isEmpty()) << "PELMAR_ACCESS_MDB not set: scripts/servers/odbc.sh sets it (scripts/test)";
        ASSERT_TRUE(dir_.isValid());
        file_ = dir_.filePath(QStringLiteral("test.mdb"));
        ASSERT_TRUE(QFile::copy(fixture, file_)) << str(fixture);
        QFile(file_).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }

    std::unique_ptr<Connection> open()
    {
        auto c = std::make_unique<Connection>();
        c->setProviderName(QStringLiteral("Access"));
        c->setDatabase(file_);
        c->setAutoCommit(false); // the stored default; the read-only driver must not mind
        c->connect();
        return c;
    }

    QTemporaryDir dir_;
    QString file_;
};

TEST_F(AccessTest, ReadsTheTableWithLongMemosAndNulls)
{
    auto c = open();
    ResultPtr r = query(*c, QStringLiteral("select * from Tabelle1"));
    ASSERT_EQ(r->rowCount(), 8);
    ASSERT_EQ(r->columnCount(), 3);
    EXPECT_EQ(r->field(0).type, FieldType::Integer);
    EXPECT_EQ(r->field(1).type, FieldType::Text);
    EXPECT_EQ(r->field(1).size, 50);
    EXPECT_EQ(r->field(2).type, FieldType::Memo);
    EXPECT_EQ(column(r, "ID"), (QStringList{"1", "2", "3", "4", "5", "6", "7", "8"}));
    EXPECT_EQ(column(r, "f1"), (QStringList{"z1", "z2", "z3", "z4", "z5", "z6", "z7", "z8"}));
    EXPECT_EQ(str(r->text(0, 2)), "sdasdgasdg");
    // Row 3 holds umlauts; rows 4 and 6 are longer than one read of the driver.
    EXPECT_TRUE(r->text(2, 2).contains(QString::fromUtf8("p\xc3\xa4o"))) << str(r->text(2, 2).left(80));
    EXPECT_EQ(r->bytes(3, 2).size(), 6215u);
    EXPECT_EQ(r->bytes(5, 2).size(), 16383u);
    EXPECT_TRUE(r->text(5, 2).startsWith("ANFANG--ENDE"));
    // Rows 7 and 8 have no f2: NULL, not an empty text.
    EXPECT_TRUE(r->isNull(6, 2));
    EXPECT_TRUE(r->isNull(7, 2));
    EXPECT_FALSE(r->isNull(6, 1));

    r = query(*c, QStringLiteral("select ID from Tabelle1 where ID > 6"));
    EXPECT_EQ(column(r, "ID"), (QStringList{"7", "8"}));
}

TEST_F(AccessTest, WritingFailsWithTheDriversMessage)
{
    auto c = open();
    for (const char* sql :
         {"insert into Tabelle1 (ID, f1) values (9, 'x')", "update Tabelle1 set f1 = 'y'", "delete from Tabelle1"}) {
        SCOPED_TRACE(sql);
        try {
            exec(*c, QString::fromLatin1(sql));
            ADD_FAILURE() << "the read-only driver accepted a change";
        } catch (const ServerError& e) {
            EXPECT_EQ(str(e.kind()), "EODBCError");
            EXPECT_TRUE(e.message().contains("Couldn't parse SQL")) << str(e.message());
        }
    }
    // Parameters are not bound by this driver, and are never pasted instead.
    Query q(c.get());
    q.setSql(QStringLiteral("select f1 from Tabelle1 where ID = :id"));
    q.paramByName(QStringLiteral("id")).setDataType(ParamType::Integer);
    q.paramByName(QStringLiteral("id")).setValue(3);
    try {
        q.execute();
        ADD_FAILURE();
    } catch (const ServerError& e) {
        EXPECT_TRUE(e.message().contains("parameters")) << str(e.message());
    }
    // Macros are pasted text and work.
    q.setSql(QStringLiteral("select f1 from Tabelle1 where ID = &id"));
    q.macroByName(QStringLiteral("id")).setValue(QStringLiteral("3"));
    q.execute();
    EXPECT_EQ(column(q.result(), "f1"), QStringList{"z3"});
    // The session survives the errors; commit and rollback are harmless.
    c->commit();
    EXPECT_EQ(query(*c, QStringLiteral("select count(*) from Tabelle1"))->integer(0, 0), 8);
}

TEST_F(AccessTest, Catalog)
{
    auto c = open();
    // The location rule gives a file path as TABLE_CATALOG; Access has no
    // catalogs, and system tables are not of the listed types.
    const std::map<QString, QString> loc{{"TABLE_CATALOG", file_}};
    auto tables = loc;
    tables[QStringLiteral("TABLE_TYPE")] = QStringLiteral("TABLE,BASE TABLE,VIEW");
    EXPECT_EQ(column(catalog(*c, "Tables", tables), "TABLE_NAME"), QStringList{"Tabelle1"});
    tables[QStringLiteral("TABLE_TYPE")] = QStringLiteral("SYSTEM TABLE");
    EXPECT_TRUE(column(catalog(*c, "Tables", tables), "TABLE_NAME").contains("MSysObjects"));

    auto cols = loc;
    cols[QStringLiteral("TABLE_NAME")] = QStringLiteral("Tabelle1");
    ResultPtr r = catalog(*c, "Columns", cols);
    EXPECT_EQ(column(r, "COLUMN_NAME"), (QStringList{"ID", "f1", "f2"}));
    EXPECT_EQ(column(r, "DATA_TYPE"), (QStringList{"LONGINT", "TEXT", "MEMO"}));
    EXPECT_EQ(column(r, "DATA_LENGTH"), (QStringList{"<null>", "50", "<null>"}));
    cols[QStringLiteral("COLUMN_NAME")] = QStringLiteral("f1");
    EXPECT_EQ(catalog(*c, "Columns", cols)->rowCount(), 1);

    // The driver offers neither keys nor indexes nor procedures: empty
    // results with the usual fields, no error.
    for (const char* kind : {"Constraints", "Indexes"}) {
        SCOPED_TRACE(kind);
        r = catalog(*c, kind, cols);
        EXPECT_EQ(r->rowCount(), 0);
        EXPECT_GE(r->fieldIndex(QStringLiteral("TABLE_NAME")), 0);
    }
    EXPECT_EQ(catalog(*c, "Procedures", {{"PROCEDURE_SCHEMA", file_}})->rowCount(), 0);
}

TEST_F(AccessTest, MissingOrForeignFilesGiveClearErrors)
{
    struct Case {
        const char* name;
        QString path;
        const char* expect;
    } cases[] = {
        {"missing file", dir_.filePath(QStringLiteral("nope.mdb")), "not found"},
        {"not an Access file", dir_.filePath(QStringLiteral("text.mdb")), "cannot open"},
    };
    QFile text(cases[1].path);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("just text\n");
    text.close();
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.name);
        Connection c;
        c.setProviderName(QStringLiteral("Access"));
        c.setDatabase(cs.path);
        try {
            c.connect();
            ADD_FAILURE() << "connected";
        } catch (const DbError& e) {
            EXPECT_TRUE(e.message().contains(QString::fromLatin1(cs.expect))) << str(e.message());
            EXPECT_TRUE(e.message().contains(cs.path)) << str(e.message());
        }
        EXPECT_FALSE(c.connected());
    }
}

} // namespace
