#include "core/history_store.h"

#include "core/sqlite_statement.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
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
    bool bind(const char* name, const QString& value)
    {
        const int i = sqlite3_bind_parameter_index(s_.get(), name);
        const QByteArray utf8 = value.toUtf8();
        return i > 0 &&
               sqlite3_bind_text(s_.get(), i, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT) == SQLITE_OK;
    }

private:
    int rc_ = SQLITE_ERROR;
    SqliteStatement s_;
};

QString columnText(sqlite3_stmt* s, int column)
{
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, column));
    return p ? QString::fromUtf8(p, sqlite3_column_bytes(s, column)) : QString();
}

} // namespace

HistoryStore::~HistoryStore()
{
    waitForIndex();
    if (db_)
        sqlite3_close_v2(db_);
}

void HistoryStore::waitForIndex()
{
    if (indexer_.joinable())
        indexer_.join();
}

void HistoryStore::ensureSessionIndex(const QByteArray& path)
{
    // The list and the search read one connection's rows: an index on the
    // connection name spares them a scan of the whole history. A history
    // written before the index existed gets it on a thread of its own (a
    // million rows take a second or more); an empty one at once.
    static const char* const kIndexSql = "create index if not exists sql_history_sess on sql_history (sess)";
    Stmt exists(db_, "select 1 from sqlite_master where type = 'index' and name = 'sql_history_sess'");
    if (!exists.ok() || sqlite3_step(exists.get()) == SQLITE_ROW)
        return;
    Stmt rows(db_, "select exists (select 1 from sql_history)");
    if (rows.ok() && sqlite3_step(rows.get()) == SQLITE_ROW && sqlite3_column_int(rows.get(), 0) == 0) {
        sqlite3_exec(db_, kIndexSql, nullptr, nullptr, nullptr);
        return;
    }
    waitForIndex();
    indexer_ = std::thread([path] {
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr) ==
            SQLITE_OK) {
            sqlite3_busy_timeout(db, 10000);
            sqlite3_exec(db, kIndexSql, nullptr, nullptr, nullptr); // without it, only slower
        }
        sqlite3_close_v2(db);
    });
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
    ensureSessionIndex(native);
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
    Stmt s(db_, kSearchSql);
    if (!s.ok())
        fail("");
    if (!s.bind(":P_SEARCH", search.isNull() ? QStringLiteral("") : search) || !s.bind(":P_SESSION", connectionName))
        fail("");
    std::vector<HistoryEntry> out;
    const int columns = sqlite3_column_count(s.get());
    int rc;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
        HistoryEntry e;
        for (int c = 0; c < columns; ++c) {
            const char* name = sqlite3_column_name(s.get(), c);
            if (std::strcmp(name, "id") == 0)
                e.id = sqlite3_column_int64(s.get(), c);
            else if (std::strcmp(name, "sess") == 0)
                e.sess = columnText(s.get(), c);
            else if (std::strcmp(name, "statement") == 0)
                e.statement = columnText(s.get(), c);
            else if (std::strcmp(name, "ts") == 0)
                e.ts = columnText(s.get(), c);
        }
        out.push_back(std::move(e));
    }
    if (rc != SQLITE_DONE)
        fail("");
    return out;
}

} // namespace pelmar
