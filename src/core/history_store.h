#pragma once
// The statement history: one SQLite file with the table sql_history, rows
// only ever inserted. Every value reaches SQLite as a bound parameter.

#include "core/error.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

struct sqlite3;

namespace pelmar
{

// A database error of the history file (not a database, locked, ...).
class HistoryError : public Error
{
public:
    explicit HistoryError(QString message) : Error(std::move(message), QStringLiteral("ESQLiteError")) {}
};

struct HistoryEntry {
    qint64 id = 0;
    QString sess;
    QString statement;
    QString ts; // as SQLite stores it: "yyyy-MM-dd HH:mm:ss", UTC, no zone
};

class HistoryStore
{
public:
    static const char* const kCreateSql;
    static const char* const kSearchSql;
    static constexpr int kListLimit = 20;

    HistoryStore() = default;
    ~HistoryStore();
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    // Creates an empty file (owner-only) when none exists, opens it and makes
    // the table when it is missing. Throws FileError when the file cannot be
    // created and HistoryError for database errors; the store then stays
    // open when it got that far, and later writes fail quietly.
    void open(const QString& path);
    bool isOpen() const { return db_ != nullptr; }

    // Stores one statement (trimmed of characters of code 32 and below at both
    // ends) for a connection; the new row's id, or 0 when nothing was stored.
    qint64 logStatement(const QString& connectionName, const QString& statement) noexcept;
    // Stores several statements of a connection in one transaction (one
    // write to disk for a whole batch of a script); their ids in order, 0
    // for one not stored.
    std::vector<qint64> logStatements(const QString& connectionName, const QStringList& statements) noexcept;

    // The newest entries of one connection (exact name), at most kListLimit,
    // newest first, whose statement contains `search` by SQLite's LIKE
    // (ASCII case ignored, "%" and "_" are wildcards); an empty search lists
    // all. Throws HistoryError.
    std::vector<HistoryEntry> latest(const QString& connectionName, const QString& search) const;

    static QString trimmedStatement(const QString& statement);

    // Waits for the index builds that open() may have started (the
    // connection index, the search index of a history written before it).
    void waitForIndex();
    // Whether searches use the search index (every row is in it).
    bool searchIndexReady() const { return searchIndexReady_; }

private:
    [[noreturn]] void fail(const char* what) const;
    void ensureIndexes(const QByteArray& path);
    void buildIndexes(const QByteArray& path, bool sessionIndex, bool fillSearchIndex);
    void stopIndexer();
    std::vector<HistoryEntry> plainLatest(const QString& connectionName, const QString& search) const;
    std::vector<HistoryEntry> indexedLatest(const QString& connectionName, const QString& search,
                                            const QByteArray& trigrams) const;
    sqlite3* db_ = nullptr;
    std::thread indexer_;
    std::atomic<bool> searchIndexReady_{false};
    std::recursive_mutex writeTurn_;
    std::mutex stopMutex_;
    std::condition_variable stopWake_;
    bool stop_ = false;
};

} // namespace pelmar
