#pragma once
// The contract between the layer and one client library. A driver object
// belongs to one Connection and is used by one thread at a time, except
// cancel(), which another thread may call while execute() runs.

#include "platform/db/catalog.h"
#include "platform/db/result_builder.h"
#include "platform/db/sql_parser.h"
#include "platform/db/types.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <memory>
#include <utility>
#include <vector>

namespace pelmar::db
{

// Named provider options ("UseUnicode", "SCHEMA", "Direct", ...): names compare
// without regard to letter case, and a "Provider." prefix ("SQLite.Direct")
// is ignored.
class ProviderOptions
{
public:
    void set(const QString& name, const QString& value);
    QString value(const QString& name) const; // empty when not set
    bool isSet(const QString& name) const;
    bool flag(const QString& name) const; // "True"/"1"/"Yes" (any case)
    void clear() { items_.clear(); }
    const std::vector<std::pair<QString, QString>>& items() const { return items_; }

private:
    std::vector<std::pair<QString, QString>> items_;
};

struct ConnectSettings {
    QString server;
    int port = 0; // 0: the driver's default
    QString user;
    QString password;
    QString database;
    bool autoCommit = true;
    ProviderOptions options;
    int connectTimeoutSeconds = 5;
};

// One bound value, already converted to its data type.
struct ParamValue {
    ParamType type = ParamType::Text;
    bool isNull = true;
    std::int64_t integer = 0;
    double real = 0;
    QByteArray text; // UTF-8
};

// What execute() runs: the text with macros pasted in and placeholders in the
// driver's style, and the values for those placeholders in placeholder order.
struct ExecRequest {
    QByteArray sql; // UTF-8
    std::vector<const ParamValue*> binds;
    bool wantRows = false; // Query: collect rows; Statement: discard them
};

// Run state shared with the thread that may break the execution.
class ExecContext
{
public:
    ExecContext(ResultBuilder* rows, const std::atomic<bool>* cancel) : rows_(rows), cancel_(cancel) {}
    // Null for a Statement (rows are read and thrown away, or not asked for).
    ResultBuilder* rows() const { return rows_; }
    bool cancelRequested() const { return cancel_ && cancel_->load(std::memory_order_relaxed); }
    // Drivers report what they learnt here.
    std::int64_t rowsAffected = -1;
    std::int64_t lastInsertId = 0;
    // Set when the first row arrives (drives the "fetching" state).
    std::atomic<bool>* fetching = nullptr;

private:
    ResultBuilder* rows_;
    const std::atomic<bool>* cancel_;
};

class Driver
{
public:
    virtual ~Driver() = default;

    // Opens the session; throws ServerError (kind of this driver, server's text).
    virtual void connect(const ConnectSettings& settings) = 0;
    virtual void disconnect() noexcept = 0;
    // False once the session is known to be gone.
    virtual bool isConnected() const = 0;

    virtual void setAutoCommit(bool on) = 0;
    virtual bool inTransaction() const = 0;
    virtual void startTransaction() = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;

    // Runs one statement, streaming rows into ctx.rows() when it is set;
    // throws ServerError (connectionLost when the session died) or
    // CancelledError. Must end promptly after cancel().
    virtual void execute(const ExecRequest& request, ExecContext& ctx) = 0;

    // Thread-safe: asks the server to stop what execute() runs right now; a
    // no-op when nothing runs. execute() also looks at ctx.cancelRequested()
    // (set before this call) between rows and before it blocks.
    // Must not block: a request that waits for the server goes to a thread
    // of its own.
    virtual void cancel() noexcept = 0;
    // Thread-safe: closes the session from outside (its socket shut), so that
    // an execute() the server never answers ends with a lost connection. For
    // a driver that cannot break a run; the default does nothing.
    virtual void abort() noexcept {}

    // Catalog rows of one kind: call out.setFields(catalogFields(kind)) and
    // append rows in that field order (see catalog.h).
    virtual void readCatalog(const CatalogRequest& request, ResultBuilder& out) = 0;
};

} // namespace pelmar::db
