// The history store on real SQLite files in a temporary folder.
#include "core/history_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace pelmar;

namespace
{

struct HistoryStoreTest : ::testing::Test {
    QTemporaryDir dir;
    QString path() const { return dir.filePath("LogDB.sqlite3"); }

    // Reads a column of every row straight from the file, oldest first.
    QStringList column(const char* name) const
    {
        sqlite3* db = nullptr;
        sqlite3_open(QFile::encodeName(path()).constData(), &db);
        sqlite3_stmt* s = nullptr;
        const QByteArray sql = QByteArray("select ") + name + " from sql_history order by id";
        sqlite3_prepare_v2(db, sql.constData(), -1, &s, nullptr);
        QStringList out;
        while (sqlite3_step(s) == SQLITE_ROW)
            out << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
        sqlite3_finalize(s);
        sqlite3_close(db);
        return out;
    }
};

TEST_F(HistoryStoreTest, FirstOpenCreatesAnOwnerOnlyFileAndLaterOpensKeepRows)
{
    {
        HistoryStore store;
        store.open(path());
        EXPECT_TRUE(QFileInfo(path()).isFile());
        EXPECT_EQ(QFileInfo(path()).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
        EXPECT_EQ(store.logStatement("a", "select 1"), 1);
    }
    HistoryStore again;
    again.open(path());
    EXPECT_EQ(again.logStatement("a", "select 2"), 2);
    EXPECT_EQ(column("statement"), QStringList({"select 1", "select 2"}));
}

TEST_F(HistoryStoreTest, StatementsAreStoredTrimmedAndQuotesKeptAsTyped)
{
    HistoryStore store;
    store.open(path());
    struct Case {
        QString sess, statement, stored;
    };
    const Case cases[] = {
        {"db", "  \tselect 1 \r\n ", "select 1"},
        {"db", "select 'it''s' from t where a = 'x'", "select 'it''s' from t where a = 'x'"},
        {"O'Brien's db", "delete from t; drop table t; --", "delete from t; drop table t; --"},
        {"db", "", ""},
        {"db", "\x01select\x1f", "select"},
    };
    for (const Case& c : cases)
        EXPECT_GT(store.logStatement(c.sess, c.statement), 0) << c.statement.toStdString();
    QStringList stored;
    for (const Case& c : cases)
        stored << c.stored;
    EXPECT_EQ(column("statement"), stored);
    EXPECT_EQ(column("sess").at(2), "O'Brien's db");
    const auto listed = store.latest("O'Brien's db", "");
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].statement, "delete from t; drop table t; --");
    EXPECT_FALSE(listed[0].ts.isEmpty());
}

TEST_F(HistoryStoreTest, ListIsNewestFirstAtMostTwentyAndPerConnection)
{
    HistoryStore store;
    store.open(path());
    for (int i = 1; i <= 25; ++i) {
        store.logStatement("A", QString("select %1").arg(i));
        store.logStatement("a", QString("other %1").arg(i)); // case matters
    }
    const auto listed = store.latest("A", "");
    ASSERT_EQ(listed.size(), 20u);
    EXPECT_EQ(listed.front().statement, "select 25");
    EXPECT_EQ(listed.back().statement, "select 6");
    for (const auto& e : listed)
        EXPECT_EQ(e.sess, "A");
    EXPECT_TRUE(store.latest("B", "").empty());
}

TEST_F(HistoryStoreTest, SearchUsesLikeWithWildcardsAndAsciiCaseIgnored)
{
    HistoryStore store;
    store.open(path());
    for (const char* s : {"SELECT name FROM Customers", "select id from orders", "update t set a_b = 1",
                          "update t set axb = 1", "select 100% done"})
        store.logStatement("c", s);
    const auto statements = [&](const QString& search) {
        QStringList out;
        for (const auto& e : store.latest("c", search))
            out << e.statement;
        return out;
    };
    EXPECT_EQ(statements("customers"), QStringList({"SELECT name FROM Customers"}));
    EXPECT_EQ(statements("a_b"), QStringList({"update t set axb = 1", "update t set a_b = 1"}));
    EXPECT_EQ(statements("sel%from"), QStringList({"select id from orders", "SELECT name FROM Customers"}));
    EXPECT_EQ(statements("' or 1=1 --"), QStringList());
    EXPECT_EQ(statements("").size(), 5);
}

TEST_F(HistoryStoreTest, DamagedFileFailsToOpenAndLaterWritesReturnZero)
{
    {
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
    }
    HistoryStore store;
    try {
        store.open(path());
        FAIL() << "a damaged file opened";
    } catch (const HistoryError& e) {
        EXPECT_FALSE(e.message().isEmpty());
    }
    EXPECT_EQ(store.logStatement("a", "select 1"), 0);
    EXPECT_THROW(store.latest("a", ""), HistoryError);

    HistoryStore never;
    EXPECT_EQ(never.logStatement("a", "select 1"), 0);
    EXPECT_EQ(never.logStatements("a", {"select 1", "select 2"}), (std::vector<qint64>{0, 0}));
}

TEST_F(HistoryStoreTest, ABatchIsStoredInOrderWithItsIds)
{
    HistoryStore store;
    store.open(path());
    const qint64 first = store.logStatement("a", "select 0");
    const std::vector<qint64> ids = store.logStatements("a", {" select 1 ", "select 2", "select 3"});
    EXPECT_EQ(ids, (std::vector<qint64>{first + 1, first + 2, first + 3}));
    EXPECT_EQ(column("statement"), QStringList({"select 0", "select 1", "select 2", "select 3"}));
    // The store is back in auto-commit: a single write after it lands too.
    EXPECT_EQ(store.logStatement("a", "select 4"), first + 4);
    EXPECT_EQ(column("statement").size(), 5);
}

TEST_F(HistoryStoreTest, MissingFolderIsAFileError)
{
    HistoryStore store;
    EXPECT_THROW(store.open(dir.filePath("missing/LogDB.sqlite3")), FileError);
}

} // namespace

TEST_F(HistoryStoreTest, HistoryWrittenBeforeTheIndexGetsItAndListsTheSame)
{
    // A file as an earlier version left it: the table, rows, no index.
    {
        sqlite3* db = nullptr;
        sqlite3_open(QFile::encodeName(path()).constData(), &db);
        sqlite3_exec(db, HistoryStore::kCreateSql, nullptr, nullptr, nullptr);
        sqlite3_exec(db,
                     "with recursive g(x) as (select 1 union all select x + 1 from g where x < 3000) "
                     "insert into sql_history (sess, statement) select 'conn ' || (x % 3), 'select ' || x from g",
                     nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    const auto indexes = [&] {
        sqlite3* db = nullptr;
        sqlite3_open(QFile::encodeName(path()).constData(), &db);
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, "select count(*) from sqlite_master where type = 'index' and tbl_name = 'sql_history'",
                           -1, &s, nullptr);
        sqlite3_step(s);
        const int n = sqlite3_column_int(s, 0);
        sqlite3_finalize(s);
        sqlite3_close(db);
        return n;
    };
    EXPECT_EQ(indexes(), 0);
    HistoryStore store;
    store.open(path());
    // Writes go on while the index is built.
    EXPECT_GT(store.logStatement("conn 1", "select 'new'"), 0);
    store.waitForIndex();
    EXPECT_EQ(indexes(), 1);

    const auto listed = store.latest("conn 1", "");
    ASSERT_EQ(listed.size(), 20u);
    EXPECT_EQ(listed[0].statement, "select 'new'");
    EXPECT_EQ(listed[1].statement, "select 2998");
    EXPECT_EQ(listed[19].statement, "select 2944");
    const auto found = store.latest("conn 2", "select 29_9");
    ASSERT_EQ(found.size(), 4u); // 2909 2939 2969 2999 among conn 2 (x % 3 == 2)
    EXPECT_EQ(found[0].statement, "select 2999");
    EXPECT_EQ(found[3].statement, "select 2909");

    // A fresh file has the index from the start.
    HistoryStore fresh;
    QFile::remove(path());
    fresh.open(path());
    EXPECT_EQ(indexes(), 1);
}
