#pragma once
// A database connection: provider, server, port, user, password, database,
// auto-commit and provider options; connect, disconnect, transactions.
// Used by one thread at a time (the tab's worker, or the main thread for
// catalog reads on a second connection); connected() may be read from any
// thread.

#include "platform/db/driver.h"
#include "platform/db/provider.h"

#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace pelmar::db
{

class Connection
{
public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Settings take effect at the next connect (auto-commit also at once).
    void setProviderName(const QString& name) { providerName_ = name; }
    const QString& providerName() const { return providerName_; }
    // The registered provider; throws DbError naming an empty or unknown name.
    const ProviderInfo& provider() const;

    void setServer(const QString& v) { settings_.server = v; }
    const QString& server() const { return settings_.server; }
    void setPort(int v) { settings_.port = v; }
    int port() const { return settings_.port; }
    void setUserName(const QString& v) { settings_.user = v; }
    const QString& userName() const { return settings_.user; }
    void setPassword(const QString& v) { settings_.password = v; }
    const QString& password() const { return settings_.password; }
    void setDatabase(const QString& v) { settings_.database = v; }
    const QString& database() const { return settings_.database; }
    void setConnectTimeout(int seconds) { settings_.connectTimeoutSeconds = seconds; }

    ProviderOptions& options() { return settings_.options; }
    const ProviderOptions& options() const { return settings_.options; }
    void setOption(const QString& name, const QString& value) { settings_.options.set(name, value); }
    QString option(const QString& name) const { return settings_.options.value(name); }

    bool autoCommit() const { return settings_.autoCommit; }
    void setAutoCommit(bool on);

    // Throws DbError (provider) or ServerError (the server's message).
    void connect();
    void disconnect() noexcept;
    bool connected() const { return connected_.load(std::memory_order_acquire); }
    void setConnected(bool on); // true connects, false disconnects

    bool inTransaction() const;
    void startTransaction();
    void commit();
    void rollback();

    // For Query, Statement and MetaData: the connected driver (connects first
    // when needed) and the dialect of the provider.
    Driver& driver();
    SqlDialect dialect() const;
    // Called when a driver reported the session lost.
    void markLost() noexcept;
    // Thread-safe: forwards to the driver's cancel() while connected.
    void cancelRunning() noexcept;
    // Thread-safe: shuts the session from outside (see Driver::abort).
    void abort() noexcept;
    // Runs work on the connected driver; a session found lost afterwards
    // marks the connection closed before the error travels on.
    void guarded(const std::function<void(Driver&)>& work);

    // For a connection carried by something that can break on its own (an
    // SSH tunnel): `beforeConnect` runs before every connect, on the
    // connecting thread, and may rebuild the route or throw; `lostReason`
    // says why a lost session was lost (empty: nothing to add) and is put
    // in front of the error of the work that found it lost. Once setRoute
    // returns, no earlier hook runs any more (it waits for one that runs), so
    // what the hooks use may go.
    void setRoute(std::function<void()> beforeConnect, std::function<QString()> lostReason);

private:
    QString providerName_;
    ConnectSettings settings_;
    Driver* ensureDriver();
    std::unique_ptr<Driver> driver_;
    QString driverProvider_;         // provider the driver was made for
    mutable std::mutex driverMutex_; // guards driver_ replacement against cancelRunning()
    std::atomic<bool> connected_{false};
    mutable std::mutex routeMutex_;
    std::function<void()> beforeConnect_;
    std::function<QString()> lostReason_;
};

} // namespace pelmar::db
