// The history store on real SQLite files in a temporary folder.
#include "core/history_store.h"

#include "core/history_search_index.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace pelmar;

namespace
{

// Each test gets a fresh temporary folder, which is removed with the fixture, so every test starts
// without a history file.
struct HistoryStoreTest : ::testing::Test {
    QTemporaryDir dir;
    QString path() const { return dir.filePath("LogDB.sqlite3"); }

    // Reads a column of every row straight from the file, oldest first.
    QStringList column(const char* name) const
    {
        // The helper opens its own SQLite connection, independent of the store's, to see what
        // actually reached the file. Ordering by id gives the order in which rows were written.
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

// Ids start at 1 in a new file and carry on across reopening: the second store's first write gets
// 2.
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
    // Whitespace around a statement is trimmed, and so are the control characters \x01 and \x1f at
    // its ends. Quotes inside statements and session names are stored as typed, and an empty
    // statement is still stored as an empty row.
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
    // An empty search lists every statement of the session, up to the list limit.
    const auto listed = store.latest("O'Brien's db", "");
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].statement, "delete from t; drop table t; --");
    EXPECT_FALSE(listed[0].ts.isEmpty());
}

TEST_F(HistoryStoreTest, ListIsNewestFirstAtMostTwentyAndPerConnection)
{
    HistoryStore store;
    store.open(path());
    // Two sessions whose names differ only in case, "A" and "a", each get 25 statements.
    for (int i = 1; i <= 25; ++i) {
        store.logStatement("A", QString("select %1").arg(i));
        store.logStatement("a", QString("other %1").arg(i)); // case matters
    }
    const auto listed = store.latest("A", "");
    // Only the 20 newest are listed, newest first: select 25 down to select 6, since 25 - 20 + 1 =
    // 6.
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
    // LIKE ignores ASCII letter case, so "customers" finds "Customers".
    EXPECT_EQ(statements("customers"), QStringList({"SELECT name FROM Customers"}));
    // In LIKE the underscore matches any one character, so "a_b" also finds "axb". The axb row
    // comes first because it was written later.
    EXPECT_EQ(statements("a_b"), QStringList({"update t set axb = 1", "update t set a_b = 1"}));
    // The percent sign matches any run of characters, so "sel%from" finds both select statements.
    EXPECT_EQ(statements("sel%from"), QStringList({"select id from orders", "SELECT name FROM Customers"}));
    // Text that looks like SQL is only a pattern value here, and it finds nothing.
    EXPECT_EQ(statements("' or 1=1 --"), QStringList());
    EXPECT_EQ(statements("").size(), 5);
}

// A file of 4096 'x' bytes is not an SQLite database, so open throws a HistoryError with a
// message.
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
    // After a failed open, and on a store never opened, each write returns 0 instead of throwing.
    // Listing, however, throws.
    EXPECT_EQ(store.logStatement("a", "select 1"), 0);
    EXPECT_THROW(store.latest("a", ""), HistoryError);

    HistoryStore never;
    EXPECT_EQ(never.logStatement("a", "select 1"), 0);
    // A batch on an unopened store gives one 0 for each statement.
    EXPECT_EQ(never.logStatements("a", {"select 1", "select 2"}), (std::vector<qint64>{0, 0}));
}

TEST_F(HistoryStoreTest, ABatchIsStoredInOrderWithItsIds)
{
    HistoryStore store;
    store.open(path());
    const qint64 first = store.logStatement("a", "select 0");
    const std::vector<qint64> ids = store.logStatements("a", {" select 1 ", "select 2", "select 3"});
    // A batch gets consecutive ids right after the previous write, in the order given, and "
    // select 1 " is stored trimmed.
    EXPECT_EQ(ids, (std::vector<qint64>{first + 1, first + 2, first + 3}));
    EXPECT_EQ(column("statement"), QStringList({"select 0", "select 1", "select 2", "select 3"}));
    // The store is back in auto-commit: a single write after it lands too.
    EXPECT_EQ(store.logStatement("a", "select 4"), first + 4);
    EXPECT_EQ(column("statement").size(), 5);
}

TEST_F(HistoryStoreTest, MissingFolderIsAFileError)
{
    HistoryStore store;
    // A folder that does not exist is reported as a FileError, which is a different type from the
    // HistoryError of a damaged file.
    EXPECT_THROW(store.open(dir.filePath("missing/LogDB.sqlite3")), FileError);
}

} // namespace

TEST_F(HistoryStoreTest, HistoryWrittenBeforeTheIndexGetsItAndListsTheSame)
{
    // A file as an earlier version left it: the table, rows, no index.
    {
        sqlite3* db = nullptr;
        sqlite3_open(QFile::encodeName(path()).constData(), &db);
        // The recursive query writes 3000 rows, x = 1..3000, with session "conn " followed by x %
        // 3. This gives sessions conn 0, conn 1 and conn 2 and no search index.
        sqlite3_exec(db, HistoryStore::kCreateSql, nullptr, nullptr, nullptr);
        sqlite3_exec(db,
                     "with recursive g(x) as (select 1 union all select x + 1 from g where x < 3000) "
                     "insert into sql_history (sess, statement) select 'conn ' || (x % 3), 'select ' || x from g",
                     nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    // The lambda counts the indexes SQLite lists for sql_history, read through a separate
    // connection.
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
    // The store is used before the index build finishes; waitForIndex blocks until it is done.
    store.waitForIndex();
    EXPECT_EQ(indexes(), 1);

    const auto listed = store.latest("conn 1", "");
    ASSERT_EQ(listed.size(), 20u);
    EXPECT_EQ(listed[0].statement, "select 'new'");
    // The rows of conn 1 have x % 3 == 1. The newest old one is 2998, and the twentieth entry is
    // 2998 - 3 * 18 = 2944, after the new row at the top.
    EXPECT_EQ(listed[1].statement, "select 2998");
    EXPECT_EQ(listed[19].statement, "select 2944");
    // "29_9" matches 2909, 2919 and so on up to 2999. Only 2909, 2939, 2969 and 2999 have x % 3 ==
    // 2; for example, 2919 % 3 is 0.
    const auto found = store.latest("conn 2", "select 29_9");
    ASSERT_EQ(found.size(), 4u); // 2909 2939 2969 2999 among conn 2 (x % 3 == 2)
    EXPECT_EQ(found[0].statement, "select 2999");
    EXPECT_EQ(found[3].statement, "select 2909");

    // A fresh file has the index from the start.
    HistoryStore fresh;
    // The old file is removed so the fresh store creates a new one, and it has the index without
    // waitForIndex.
    QFile::remove(path());
    fresh.open(path());
    EXPECT_EQ(indexes(), 1);
}

namespace
{

// The connection of the i-th statement: one name holds another's, whose
// searches the index cannot tell from its own.
QString sessionOf(int i)
{
    // "conn 1" is contained in "conn 10", so the index, which takes the session as part of the
    // indexed text, cannot separate their searches. Statement i goes to names[i % 3].
    static const char* const names[] = {"conn 1", "conn 10", "conn 2"};
    return QString::fromLatin1(names[i % 3]);
}

// A file as an earlier version left it: the table and its rows, nothing else.
void writeOldHistory(const QString& path, const QStringList& statements)
{
    // The rows are written in one transaction. SQLITE_TRANSIENT makes SQLite copy each bound text
    // before the QByteArray leaves scope.
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    sqlite3_exec(db, HistoryStore::kCreateSql, nullptr, nullptr, nullptr);
    sqlite3_exec(db, "begin", nullptr, nullptr, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "insert into sql_history (sess, statement) values (?, ?)", -1, &s, nullptr);
    for (int i = 0; i < statements.size(); ++i) {
        const QByteArray sess = sessionOf(i).toUtf8();
        const QByteArray sql = statements.at(i).toUtf8();
        sqlite3_bind_text(s, 1, sess.constData(), int(sess.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 2, sql.constData(), int(sql.size()), SQLITE_TRANSIENT);
        sqlite3_step(s);
        sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    sqlite3_exec(db, "commit", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// The ids the plain LIKE query of the file gives, as every version before
// the search index searched.
std::vector<qint64> likeIds(const QString& path, const QString& sess, const QString& search)
{
    sqlite3* db = nullptr;
    // The connection is read-only, and the busy timeout of 5000 ms makes it wait for a writer's
    // lock rather than fail at once. This matters in the test where another connection holds the
    // file.
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* s = nullptr;
    // kSearchSql with its named parameters gives the reference result that every search of the
    // store is compared against.
    sqlite3_prepare_v2(db, HistoryStore::kSearchSql, -1, &s, nullptr);
    const QByteArray p = search.toUtf8(), c = sess.toUtf8();
    sqlite3_bind_text(s, sqlite3_bind_parameter_index(s, ":P_SEARCH"), p.constData(), int(p.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(s, sqlite3_bind_parameter_index(s, ":P_SESSION"), c.constData(), int(c.size()), SQLITE_TRANSIENT);
    std::vector<qint64> ids;
    while (sqlite3_step(s) == SQLITE_ROW)
        ids.push_back(sqlite3_column_int64(s, 0));
    sqlite3_finalize(s);
    sqlite3_close(db);
    return ids;
}

// The ids the search index names for a search (all connections), and those
// of every row the search's LIKE holds for.
std::vector<qint64> fileIds(const QString& path, const char* sql, const QByteArray& value)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
    // The value is bound as ?1, and ids come back in the query's order.
    sqlite3_bind_text(s, 1, value.constData(), int(value.size()), SQLITE_TRANSIENT);
    std::vector<qint64> ids;
    while (sqlite3_step(s) == SQLITE_ROW)
        ids.push_back(sqlite3_column_int64(s, 0));
    sqlite3_finalize(s);
    sqlite3_close(db);
    return ids;
}

std::vector<qint64> indexedIds(const QString& path, const QString& search, const QString& sess)
{
    // The match text comes from trigramQuery, and ordering by rowid keeps the result sorted for
    // the binary_search below.
    return fileIds(path, "select rowid from sql_history_fts where sql_history_fts match ?1 order by rowid",
                   historyindex::trigramQuery(search, sess));
}

std::vector<qint64> allLikeIds(const QString& path, const QString& search, const QString& sess)
{
    // Lists every row of the session containing the search as a LIKE pattern, in ascending id,
    // with no limit of 20.
    return fileIds(
        path,
        ("select id from sql_history where statement like '%' || ?1 || '%' and sess = '" + sess + "' order by id")
            .toUtf8()
            .constData(),
        search.toUtf8());
}

// Keeps the order of the entries, so lists compare newest first.
std::vector<qint64> ids(const std::vector<HistoryEntry>& entries)
{
    std::vector<qint64> out;
    for (const HistoryEntry& e : entries)
        out.push_back(e.id);
    return out;
}

// Statements the searches below tell apart, some many times over: more rows
// of a connection than the search looks at before it asks the index too.
QStringList searchedStatements()
{
    // Sixteen kinds. The first six repeat often, and the other ten include case variants,
    // non-ASCII text, the Kelvin sign, an emoji, a tab and one rare needle.
    const QStringList kinds = {
        "SELECT name FROM Customers",
        "select id from orders",
        "update t set a_b = 1",
        "update t set axb = 1",
        "select 100% done",
        "insert into t values ('it''s', \"q\")",
        "select 'Ärger' from Straße",
        "select 'ärger'",
        "SELECT 'ÉTÉ'",
        "select 'été'",
        QString("select '") + QChar(0x212A) + "' -- kelvin sign", // folds to k in the index, not in LIKE
        "select 'k'",
        "select '😀😀😀'",
        "select\n\t1",
        "delete from t where name like '%x_%'",
        "select needle_4242 from rare",
    };
    QStringList out;
    // The first six are common; the others come back now and then, in
    // either connection.
    for (int i = 0; i < 1200; ++i) {
        if (i < kinds.size())
            out << kinds.at(i);
        else if (i % 100 == 50)
            out << kinds.at(6 + (i / 100) % (kinds.size() - 6)) + QString(" -- %1").arg(i);
        else
            out << kinds.at(i % 6) + QString(" -- %1").arg(i);
    }
    return out;
}

// Search texts: rare, common (more than a list), wildcards, shorter than
// three characters, letter case, non-ASCII, quotes, a NUL.
QStringList searchTexts()
{
    // QChar(0xD800) is an unpaired UTF-16 surrogate, text that has no valid UTF-8 form.
    return {
        "needle_4242",
        "select",
        "SELECT",
        "SeLeCt NaMe",
        "customers",
        "CUSTOMERS",
        "a_b",
        "a%b",
        "sel%from",
        "%",
        "_",
        "__",
        "%%%",
        "",
        "x",
        "ab",
        "it''s",
        "'it''s'",
        "\"q\"",
        "\"",
        "ärger",
        "ÄRGER",
        "Ärger",
        "été",
        "ÉTÉ",
        "straße",
        "STRASSE",
        "'k'",
        "'K'",
        "😀😀",
        "😀😀😀",
        "select\n\t1",
        "100%",
        "0% d",
        "' or 1=1 --",
        "-- 1",
        "-- 11",
        "%x_%",
        "from t%1",
        "no such text anywhere",
        QString("sel") + QChar(0) + "zzz",
        QString(QChar(0xD800)) + "select",
    };
}

} // namespace

TEST_F(HistoryStoreTest, IndexedSearchGivesExactlyTheRowsOfTheLikeSearch)
{
    // A file with the old table and no rows gets the index at open, as the assert below checks.
    writeOldHistory(path(), {});
    HistoryStore store;
    store.open(path());
    ASSERT_TRUE(store.searchIndexReady()); // an empty history has the index at once
    const QStringList statements = searchedStatements();
    // Statement i is logged under sessionOf(i % 3), the same split writeOldHistory uses. Each
    // third is one batch, so most rows are written through logStatements.
    for (int first = 0; first < 3; ++first) {
        QStringList batch;
        for (int i = first; i < statements.size(); i += 3)
            batch << statements.at(i);
        for (qint64 id : store.logStatements(sessionOf(first), batch))
            ASSERT_GT(id, 0);
    }
    // Every search is checked against the plain LIKE on each session, including "conn 3" and "c",
    // which have no rows.
    for (const QString& search : searchTexts())
        for (const QString sess : {"conn 1", "conn 10", "conn 2", "conn 3", "c"})
            EXPECT_EQ(ids(store.latest(sess, search)), likeIds(path(), sess, search))
                << search.toStdString() << " on " << sess.toStdString();
    // The index names every row of the connection the LIKE finds (where it
    // can narrow at all), and leaves out most rows of the other connection.
    for (const QString& search : searchTexts()) {
        for (const QString sess : {"conn 1", "conn 10", "conn 2"}) {
            // An empty match text means the index cannot narrow that search, so there is nothing
            // to check.
            if (historyindex::trigramQuery(search, sess).isEmpty())
                continue;
            const std::vector<qint64> named = indexedIds(path(), search, sess);
            for (qint64 id : allLikeIds(path(), search, sess))
                EXPECT_TRUE(std::binary_search(named.begin(), named.end(), id)) << search.toStdString() << " " << id;
        }
    }
    // No other session's name contains "conn 2", so for it the index names exactly the rows the
    // LIKE finds.
    EXPECT_EQ(indexedIds(path(), "select", "conn 2"), allLikeIds(path(), "select", "conn 2"));
    // The cases that matter are there: a full list, a rare text, none.
    EXPECT_EQ(store.latest("conn 1", "select").size(), 20u);
    // The needle appears at i = 15 (conn 1) and i = 950 (950 % 3 == 2, conn 2), so conn 1 has
    // exactly one.
    EXPECT_EQ(store.latest("conn 1", "needle_4242").size(), 1u);
    // ASCII k, not the Kelvin sign the index takes for one.
    size_t ks = 0;
    for (const QString sess : {"conn 1", "conn 10", "conn 2"}) {
        // LIKE ignores case only for ASCII, so 'K' finds 'k' but not the Kelvin sign. The count
        // shows that at least one row was checked.
        for (const HistoryEntry& e : store.latest(sess, "'K'")) {
            EXPECT_TRUE(e.statement.startsWith("select 'k'")) << e.statement.toStdString();
            ++ks;
        }
    }
    EXPECT_GT(ks, 0u);
}

TEST_F(HistoryStoreTest, HistoryWrittenBeforeTheSearchIndexGetsItInTheBackgroundAndSearchesTheSame)
{
    const QStringList statements = searchedStatements();
    // The lambda compares the store's conn 1 list with the plain LIKE for every search text.
    const auto compare = [&](const HistoryStore& store, const char* when) {
        for (const QString& search : searchTexts())
            EXPECT_EQ(ids(store.latest("conn 1", search)), likeIds(path(), "conn 1", search))
                << when << ": " << search.toStdString();
    };
    // Untouched: the index is made and filled while writes go on.
    writeOldHistory(path(), statements);
    {
        HistoryStore store;
        store.open(path());
        compare(store, "filling");
        EXPECT_GT(store.logStatement("conn 1", "select needle_4242 written while filling"), 0);
        store.waitForIndex();
        EXPECT_TRUE(store.searchIndexReady());
        compare(store, "filled");
        // The row written while the index was filling comes first once the fill is done.
        EXPECT_EQ(store.latest("conn 1", "needle_4242").at(0).statement, "select needle_4242 written while filling");
    }

    // A fill stopped half way (the program closed), and another writer
    // holding the file when the program starts again: the search stays
    // plain, the writer's rows reach the index through the trigger, the
    // fill goes on where it stopped.
    QFile::remove(path());
    writeOldHistory(path(), statements);
    sqlite3* other = nullptr;
    sqlite3_open(QFile::encodeName(path()).constData(), &other);
    // A write lock is taken before the store opens, so the store meets a file held by another
    // writer.
    ASSERT_EQ(sqlite3_exec(other, "begin immediate", nullptr, nullptr, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, historyindex::kCreateSql, nullptr, nullptr, nullptr), SQLITE_OK);
    // Rows up to id 100 are put into the index, and the fill position is set to 101. The commit
    // and the second "begin immediate" leave the lock held during open.
    ASSERT_EQ(sqlite3_exec(
                  other,
                  "insert into sql_history_fts (rowid, entry) select id, sess || char(10) || statement from "
                  "sql_history where id <= 100; update sql_history_fts_fill set next_id = 101; commit; begin immediate",
                  nullptr, nullptr, nullptr),
              SQLITE_OK);
    HistoryStore store;
    store.open(path());
    // With the fill unfinished, the store is not ready yet its lists still match the LIKE.
    EXPECT_FALSE(store.searchIndexReady());
    compare(store, "stopped half way");
    ASSERT_EQ(sqlite3_exec(other,
                           "insert into sql_history (sess, statement) values ('conn 1', 'select needle_4242 by another "
                           "writer'); commit",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(other);
    compare(store, "refilling");
    store.waitForIndex();
    EXPECT_TRUE(store.searchIndexReady());
    compare(store, "refilled");
    EXPECT_EQ(store.latest("conn 1", "needle_4242").at(0).statement, "select needle_4242 by another writer");
    // Both give the same ids in ascending order, so the refilled rows and the row from the other
    // writer are all in the index.
    EXPECT_EQ(indexedIds(path(), "needle_4242", "conn 1"), allLikeIds(path(), "needle_4242", "conn 1"));
}

TEST_F(HistoryStoreTest, AnInsertByAnotherProgramGoesIntoTheIndex)
{
    {
        HistoryStore store;
        store.open(path());
        // The first store creates the index and its trigger, then closes.
        ASSERT_GT(store.logStatement("conn 1", "select 1"), 0);
    }
    // As an earlier version or another tool writes: SQLite alone, the trigger fires.
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(path()).constData(), &db);
    ASSERT_EQ(sqlite3_exec(db,
                           "insert into sql_history (sess, statement) values ('conn 1', 'select * from older_build')",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // The id is read before closing, from the connection that did the insert.
    const qint64 id = sqlite3_last_insert_rowid(db);
    sqlite3_close(db);
    // The row is in the index right after the plain insert, with no store involved.
    EXPECT_EQ(indexedIds(path(), "older_build", "conn 1"), std::vector<qint64>{id});

    HistoryStore store;
    store.open(path());
    EXPECT_TRUE(store.searchIndexReady());
    // The upper-case search still finds the row, and its id is the one SQLite gave.
    const auto found = store.latest("conn 1", "OLDER_BUILD");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].id, id);
}
