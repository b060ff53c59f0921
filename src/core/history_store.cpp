#include "core/history_store.h"

#include "core/history_search_index.h"
#include "core/scope_exit.h"
#include "core/sqlite_statement.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

namespace pelmar
{

const char* const HistoryStore::kCreateSql =
    "create table if not exists sql_history (id INTEGER PRIMARY KEY AUTOINCREMENT, sess TEXT, statement  TEXT, "
    "ts DATETIME DEFAULT CURRENT_TIMESTAMP);";

const char* const HistoryStore::kSearchSql = "select\n"
                                             "  *\n"
                                             "from\n"
                                             "  sql_history\n"
                                             "where\n"
                                             "  (:P_SEARCH = '' or statement like '%' || :P_SEARCH || '%')\n"
                                             "  and sess = :P_SESSION\n"
                                             "order by\n"
                                             "  id desc\n"
                                             "limit\n"
                                             "  20";

namespace
{

// A prepared statement with its result code.
class Stmt
{
public:
    Stmt(sqlite3* db, const char* sql) : s_(prepareStatement(db, sql, -1, rc_)) {}
    bool ok() const { return rc_ == SQLITE_OK && s_; }
    sqlite3_stmt* get() const { return s_.get(); }
    bool bindBytes(const char* name, const QByteArray& utf8)
    {
        const int i = sqlite3_bind_parameter_index(s_.get(), name);
        return i > 0 &&
               sqlite3_bind_text(s_.get(), i, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT) == SQLITE_OK;
    }
    bool bind(const char* name, const QString& value) { return bindBytes(name, value.toUtf8()); }

private:
    int rc_ = SQLITE_ERROR;
    SqliteStatement s_;
};

QString columnText(sqlite3_stmt* s, int column)
{
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, column));
    return p ? QString::fromUtf8(p, sqlite3_column_bytes(s, column)) : QString();
}

const char* const kSessionIndexSql = "create index if not exists sql_history_sess on sql_history (sess)";

// The row under the statement, its columns found by name.
HistoryEntry readEntry(sqlite3_stmt* s)
{
    HistoryEntry e;
    const int columns = sqlite3_column_count(s);
    for (int c = 0; c < columns; ++c) {
        const char* name = sqlite3_column_name(s, c);
        if (std::strcmp(name, "id") == 0)
            e.id = sqlite3_column_int64(s, c);
        else if (std::strcmp(name, "sess") == 0)
            e.sess = columnText(s, c);
        else if (std::strcmp(name, "statement") == 0)
            e.statement = columnText(s, c);
        else if (std::strcmp(name, "ts") == 0)
            e.ts = columnText(s, c);
    }
    return e;
}

} // namespace

HistoryStore::~HistoryStore()
{
    stopIndexer();
    if (db_)
        sqlite3_close_v2(db_);
}

void HistoryStore::waitForIndex()
{
    if (indexer_.joinable())
        indexer_.join();
}

void HistoryStore::stopIndexer()
{
    {
        const std::lock_guard lock(stopMutex_);
        stop_ = true;
    }
    stopWake_.notify_all();
    waitForIndex();
    const std::lock_guard lock(stopMutex_);
    stop_ = false;
}

void HistoryStore::ensureIndexes(const QByteArray& path)
{
    // The list and the search read one connection's rows: an index on the
    // connection name spares them a scan of the whole history. The search
    // for a text has the trigram index. A history written before them gets
    // them on a thread of its own (a million rows take a second for the
    // first, half a minute for the second); an empty one at once.
    bool sessionIndex = false;
    Stmt exists(db_, "select 1 from sqlite_master where type = 'index' and name = 'sql_history_sess'");
    if (exists.ok() && sqlite3_step(exists.get()) != SQLITE_ROW) {
        Stmt rows(db_, "select exists (select 1 from sql_history)");
        if (rows.ok() && sqlite3_step(rows.get()) == SQLITE_ROW && sqlite3_column_int(rows.get(), 0) == 0)
            sqlite3_exec(db_, kSessionIndexSql, nullptr, nullptr, nullptr);
        else
            sessionIndex = true;
    }
    historyindex::create(db_);
    const historyindex::State state = historyindex::state(db_);
    searchIndexReady_ = state == historyindex::State::Complete;
    const bool fill = state == historyindex::State::Filling;
    if (sessionIndex || fill)
        indexer_ = std::thread([this, path, sessionIndex, fill] { buildIndexes(path, sessionIndex, fill); });
}

void HistoryStore::buildIndexes(const QByteArray& path, bool sessionIndex, bool fillSearchIndex)
{
    // Rows per transaction of the fill: a few dozen milliseconds, the
    // longest a write of the window waits for it.
    constexpr int kFillRows = 500;
    sqlite3* db = nullptr;
    const auto close = onScopeExit([&db] { sqlite3_close_v2(db); });
    if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK)
        return; // without the indexes, only slower
    // Each write here takes the store's write turn: a write of the window
    // waits for the one under way, not for SQLite's next retry. Waits for
    // other programs are short, as the turn is held meanwhile.
    sqlite3_busy_timeout(db, 1000);
    if (sessionIndex) {
        const std::lock_guard turn(writeTurn_);
        sqlite3_exec(db, kSessionIndexSql, nullptr, nullptr, nullptr);
    }
    while (fillSearchIndex) {
        const auto started = std::chrono::steady_clock::now();
        std::unique_lock turn(writeTurn_);
        const historyindex::State state = historyindex::fill(db, kFillRows);
        turn.unlock();
        if (state != historyindex::State::Filling) {
            searchIndexReady_ = state == historyindex::State::Complete;
            return;
        }
        // As long a pause as the chunk took: writes of other programs,
        // waiting for the file, get their turn; a closing store stops here.
        const auto took = std::chrono::steady_clock::now() - started;
        std::unique_lock lock(stopMutex_);
        if (stopWake_.wait_for(lock, std::max<std::chrono::steady_clock::duration>(took, std::chrono::milliseconds(10)),
                               [this] { return stop_; }))
            return;
    }
}

void HistoryStore::fail(const char* what) const
{
    QString message = db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QStringLiteral("out of memory");
    if (what && *what)
        message = QString::fromUtf8(what) + message;
    throw HistoryError(message);
}

void HistoryStore::open(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    if (::access(native.constData(), F_OK) != 0) {
        // SQLite takes an empty file for an empty database.
        const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            throw FileError(QStringLiteral("Cannot create file \"%1\". %2")
                                .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
        if (fd >= 0)
            ::close(fd);
    }
    stopIndexer();
    searchIndexReady_ = false;
    if (db_) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
    if (sqlite3_open_v2(native.constData(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr) !=
        SQLITE_OK) {
        const QString message = db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QStringLiteral("out of memory");
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw HistoryError(message);
    }
    sqlite3_busy_timeout(db_, 2000);
    char* error = nullptr;
    if (sqlite3_exec(db_, kCreateSql, nullptr, nullptr, &error) != SQLITE_OK) {
        const QString message = error ? QString::fromUtf8(error) : QString::fromUtf8(sqlite3_errmsg(db_));
        sqlite3_free(error);
        throw HistoryError(message);
    }
    ensureIndexes(native);
}

QString HistoryStore::trimmedStatement(const QString& statement)
{
    qsizetype begin = 0;
    qsizetype end = statement.size();
    while (begin < end && statement.at(begin).unicode() <= 32)
        ++begin;
    while (end > begin && statement.at(end - 1).unicode() <= 32)
        --end;
    return statement.mid(begin, end - begin);
}

qint64 HistoryStore::logStatement(const QString& connectionName, const QString& statement) noexcept
{
    try {
        if (!db_)
            return 0;
        const std::lock_guard turn(writeTurn_);
        Stmt s(db_, "insert into sql_history (sess, statement) values (:sess, :statement);");
        if (!s.ok() || !s.bind(":sess", connectionName) || !s.bind(":statement", trimmedStatement(statement)))
            return 0;
        if (sqlite3_step(s.get()) != SQLITE_DONE)
            return 0;
        return qint64(sqlite3_last_insert_rowid(db_));
    } catch (...) {
        return 0;
    }
}

std::vector<qint64> HistoryStore::logStatements(const QString& connectionName, const QStringList& statements) noexcept
{
    std::vector<qint64> ids;
    try {
        ids.reserve(size_t(statements.size()));
        const std::lock_guard turn(writeTurn_);
        const bool batch = db_ && sqlite3_exec(db_, "begin", nullptr, nullptr, nullptr) == SQLITE_OK;
        for (const QString& statement : statements)
            ids.push_back(logStatement(connectionName, statement));
        if (batch && sqlite3_exec(db_, "commit", nullptr, nullptr, nullptr) != SQLITE_OK) {
            sqlite3_exec(db_, "rollback", nullptr, nullptr, nullptr);
            std::fill(ids.begin(), ids.end(), 0);
        }
    } catch (...) {
    }
    ids.resize(size_t(statements.size()), 0);
    return ids;
}

std::vector<HistoryEntry> HistoryStore::latest(const QString& connectionName, const QString& search) const
{
    if (!db_)
        throw HistoryError(QStringLiteral("The history database is not open"));
    if (!search.isEmpty() && searchIndexReady_) {
        const QByteArray trigrams = historyindex::trigramQuery(search, connectionName);
        if (!trigrams.isEmpty())
            return indexedLatest(connectionName, search, trigrams);
    }
    return plainLatest(connectionName, search);
}

std::vector<HistoryEntry> HistoryStore::plainLatest(const QString& connectionName, const QString& search) const
{
    Stmt s(db_, kSearchSql);
    if (!s.ok())
        fail("");
    if (!s.bind(":P_SEARCH", search.isNull() ? QStringLiteral("") : search) || !s.bind(":P_SESSION", connectionName))
        fail("");
    std::vector<HistoryEntry> out;
    int rc;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW)
        out.push_back(readEntry(s.get()));
    if (rc != SQLITE_DONE)
        fail("");
    return out;
}

std::vector<HistoryEntry> HistoryStore::indexedLatest(const QString& connectionName, const QString& search,
                                                      const QByteArray& trigrams) const
{
    // Two ways to the same rows, newest first, each telling for every row
    // it looks at whether the search's LIKE holds: the connection's rows,
    // and the rows the trigram index names (every row that holds the text
    // is among them). The connection's rows are quick when the text is
    // common there (the first twenty are near), the index when the text is
    // rare in the whole history; which one is quick only the rows know, so
    // both go in turn, each for as long as the other took so far, and the
    // first one done gives the list: never more than twice the time of the
    // quicker one alone. The index also asks for a few sequences of the
    // connection's name: a text rare in this connection but common in the
    // others is quick too, unless their names hold this one's ("db" and
    // "db 2", or a name shorter than three characters).
    static const char* const kScanSql =
        "select *, statement like '%' || :P_SEARCH || '%' from sql_history where sess = :P_SESSION order by id desc";
    static const char* const kIndexSql =
        "select h.*, h.sess = :P_SESSION and h.statement like '%' || :P_SEARCH || '%'\n"
        "from sql_history_fts f cross join sql_history h on h.id = f.rowid\n"
        "where f.sql_history_fts match :P_TRIGRAMS order by f.rowid desc";
    struct Walk {
        Walk(sqlite3* db, const char* sql) : s(db, sql) {}
        Stmt s;
        std::vector<HistoryEntry> found;
        int rc = SQLITE_ROW;
        // One row further; false once done or failed.
        bool step()
        {
            rc = sqlite3_step(s.get());
            if (rc != SQLITE_ROW)
                return false;
            if (sqlite3_column_int(s.get(), sqlite3_column_count(s.get()) - 1) != 0)
                found.push_back(readEntry(s.get()));
            return found.size() < size_t(kListLimit);
        }
        bool failed() const { return rc != SQLITE_ROW && rc != SQLITE_DONE; }
    };
    Walk index(db_, kIndexSql);
    if (!index.s.ok() || !index.s.bind(":P_SESSION", connectionName) || !index.s.bind(":P_SEARCH", search) ||
        !index.s.bindBytes(":P_TRIGRAMS", trigrams))
        return plainLatest(connectionName, search);
    Walk scan(db_, kScanSql);
    if (!scan.s.ok() || !scan.s.bind(":P_SESSION", connectionName) || !scan.s.bind(":P_SEARCH", search))
        fail("");
    // The connection's newest rows go first alone: a common text is found
    // there before the index's first row costs its few milliseconds.
    constexpr int kScanHeadStart = 256, kStepsPerTurn = 64;
    using Clock = std::chrono::steady_clock;
    Clock::duration scanTime{}, indexTime{};
    bool indexOn = true;
    for (int turn = 0;; ++turn) {
        const bool scanTurn = !indexOn || turn * kStepsPerTurn < kScanHeadStart || scanTime <= indexTime;
        Walk& walk = scanTurn ? scan : index;
        const Clock::time_point started = Clock::now();
        bool more = true;
        for (int i = 0; i < kStepsPerTurn && more; ++i)
            more = walk.step();
        (scanTurn ? scanTime : indexTime) += Clock::now() - started;
        if (more)
            continue;
        if (!walk.failed())
            return std::move(walk.found);
        if (scanTurn)
            fail("");
        // An index that fails (damaged, changed by another program) leaves
        // the search to the connection's rows.
        indexOn = false;
    }
}

} // namespace pelmar
