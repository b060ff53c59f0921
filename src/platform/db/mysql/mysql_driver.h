#pragma once
// MySQL / MariaDB over MariaDB Connector/C.
//
// Statements without parameters go over the text protocol and stream with
// mysql_use_result; statements with parameters are prepared and bound
// (mysql_stmt_*) and fetched row by row without mysql_stmt_store_result, so
// no result is ever held by the client library as a whole. A break opens a
// second connection and sends KILL QUERY for this session's thread id.

#include "platform/db/driver.h"

#include <QByteArray>
#include <condition_variable>
#include <mutex>

struct st_mysql;
struct st_mysql_stmt;
struct st_mysql_res;

namespace pelmar::db
{

class MysqlDriver final : public Driver
{
public:
    MysqlDriver();
    ~MysqlDriver() override;

    void connect(const ConnectSettings& settings) override;
    void disconnect() noexcept override;
    bool isConnected() const override;

    void setAutoCommit(bool on) override;
    bool inTransaction() const override;
    void startTransaction() override;
    void commit() override;
    void rollback() override;

    void execute(const ExecRequest& request, ExecContext& ctx) override;
    void cancel() noexcept override;
    void abort() noexcept override;
    void readCatalog(const CatalogRequest& request, ResultBuilder& out) override;

    // Where the session went, for the second connection that breaks a query.
    struct Target {
        QByteArray host;
        QByteArray user;
        QByteArray password;
        unsigned port = 0;
        unsigned timeout = 5;
    };

private:
    st_mysql* session(); // throws when not connected
    [[noreturn]] void fail();
    [[noreturn]] void failStmt(st_mysql_stmt* stmt);
    [[noreturn]] void raise(unsigned code, const char* message, const char* sqlState);
    void simple(const char* sql);

    void runText(const ExecRequest& request, ExecContext& ctx);
    void runPrepared(const ExecRequest& request, ExecContext& ctx);
    void streamText(st_mysql_res* res, ResultBuilder* out, ExecContext& ctx);
    void streamPrepared(st_mysql_stmt* stmt, ResultBuilder* out, ExecContext& ctx, bool textOnly);
    void finishResults() noexcept;
    // Stops the server side of the running statement (KILL QUERY), so that
    // dropping a half-read result does not read the rest of it.
    void stopServerSide() noexcept;

    // Catalog reads: a prepared query with the restriction values bound, every
    // column read as text into `out`, whose fields are already set.
    void catalogQuery(const QByteArray& sql, const std::vector<QByteArray>& values, ResultBuilder& out);

    st_mysql* mysql_ = nullptr;
    bool lost_ = false;
    unsigned long threadId_ = 0;
    unsigned charMaxLen_ = 4;
    Target target_;

    // Guards mysql_, lost_, running_ and target_ against cancel() from another
    // thread. A statement ends only after a KILL QUERY in flight for it has
    // been delivered, so the kill can never hit the next statement.
    mutable std::mutex mutex_;
    std::condition_variable killDone_;
    bool running_ = false;
    bool killInFlight_ = false;
    friend class MysqlRun;
};

} // namespace pelmar::db
