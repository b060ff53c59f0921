#pragma once
// SQLite through the sqlite3 library itself ("Direct" mode is the only mode).

#include "platform/db/driver.h"

#include <mutex>

struct sqlite3;
struct sqlite3_stmt;

namespace pelmar::db
{

class SqliteDriver : public Driver
{
public:
    ~SqliteDriver() override;

    void connect(const ConnectSettings& settings) override;
    void disconnect() noexcept override;
    bool isConnected() const override { return db_ != nullptr; }

    void setAutoCommit(bool on) override { autoCommit_ = on; }
    bool inTransaction() const override;
    void startTransaction() override;
    void commit() override;
    void rollback() override;

    void execute(const ExecRequest& request, ExecContext& ctx) override;
    void cancel() noexcept override;
    void readCatalog(const CatalogRequest& request, ResultBuilder& out) override;

    // Runs a statement without parameters or rows (BEGIN, COMMIT, ...).
    void exec(const char* sql);
    [[noreturn]] void fail(int code) const;
    sqlite3* handle() const { return db_; }
    const QString& databasePath() const { return path_; }

private:
    void bind(sqlite3_stmt* stmt, const ExecRequest& request);
    void fetch(sqlite3_stmt* stmt, ExecContext& ctx, bool first);

    sqlite3* db_ = nullptr;
    QString path_;
    bool autoCommit_ = true;
    // db_ against cancel() from another thread; the handle itself is opened
    // without SQLite's own mutex, since one thread at a time uses it.
    mutable std::mutex handleMutex_;
};

} // namespace pelmar::db
