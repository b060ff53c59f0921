/*
 * Holds a connection's settings and its driver, which the provider's factory creates lazily and
 * replaces when the provider name changes. connected_ is an atomic flag kept apart from the
 * driver: disconnect and markLost clear it, and driver() reconnects when it is clear. guarded runs
 * work on the driver; when the driver has lost its session it marks the connection lost and puts
 * the route's reason in front of the error. driverMutex_ lets cancelRunning and abort reach the
 * driver from other threads while ensureDriver replaces it, and routeMutex_ guards the two route
 * hooks.
 */
#include "platform/db/connection.h"

#include "platform/db/errors.h"

namespace pelmar::db
{

Connection::Connection() = default;

Connection::~Connection()
{
    disconnect();
}

const ProviderInfo& Connection::provider() const
{
    return findProvider(providerName_);
}

SqlDialect Connection::dialect() const
{
    return provider().dialect;
}

Driver* Connection::ensureDriver()
{
    // The driver is reused only while the provider name is unchanged.
    if (driver_ && driverProvider_ == providerName_)
        return driver_.get();
    const ProviderInfo& p = provider();
    if (!p.factory)
        throw DbError(QStringLiteral("Provider \"%1\" is not available in this build").arg(p.name));
    // The factory runs outside the lock; only the swap is done under driverMutex_, the lock that
    // cancelRunning and abort take.
    auto fresh = p.factory();
    std::lock_guard lock(driverMutex_);
    if (driver_)
        driver_->disconnect();
    driver_ = std::move(fresh);
    driverProvider_ = providerName_;
    return driver_.get();
}

void Connection::setAutoCommit(bool on)
{
    settings_.autoCommit = on;
    // Pushed to the driver only while connected; otherwise it is kept in settings_ for the next
    // connect.
    if (connected())
        driver_->setAutoCommit(on);
}

void Connection::connect()
{
    Driver* d = ensureDriver();
    // On a live connection this returns after only making sure the driver matches the provider.
    if (connected())
        return;
    {
        std::lock_guard route(routeMutex_);
        // The hook runs under routeMutex_, so setRoute waits for it to finish.
        if (beforeConnect_)
            beforeConnect_();
    }
    d->disconnect(); // a lost session still holds its handle
    d->connect(settings_);
    connected_.store(true, std::memory_order_release);
}

void Connection::disconnect() noexcept
{
    connected_.store(false, std::memory_order_release);
    if (driver_)
        driver_->disconnect();
}

void Connection::setConnected(bool on)
{
    if (on)
        connect();
    else
        disconnect();
}

bool Connection::inTransaction() const
{
    return connected() && driver_->inTransaction();
}

void Connection::startTransaction()
{
    guarded([](Driver& d) { d.startTransaction(); });
}

void Connection::commit()
{
    guarded([](Driver& d) { d.commit(); });
}

void Connection::rollback()
{
    guarded([](Driver& d) { d.rollback(); });
}

void Connection::guarded(const std::function<void(Driver&)>& work)
{
    // driver() connects outside the try, so a failed connect reaches the caller without the
    // lost-session handling.
    Driver& d = driver();
    try {
        work(d);
    } catch (const Error& e) {
        // Errors from a session that is still connected pass through unchanged.
        if (d.isConnected())
            throw;
        markLost();
        QString reason;
        {
            std::lock_guard route(routeMutex_);
            if (lostReason_)
                reason = lostReason_();
        }
        if (reason.isEmpty())
            throw;
        // The message becomes the reason, a newline, then the driver's message; a ServerError
        // keeps its SQLSTATE and native code.
        const QString message = reason + QLatin1Char('\n') + e.message();
        if (const auto* server = dynamic_cast<const ServerError*>(&e))
            throw ServerError(e.kind(), message, server->sqlState(), server->nativeCode(), true);
        throw DbError(message, e.kind());
    } catch (...) {
        // Exceptions that are not Error also mark the connection lost when the driver has dropped,
        // then pass on unchanged.
        if (!d.isConnected())
            markLost();
        throw;
    }
}

void Connection::setRoute(std::function<void()> beforeConnect, std::function<QString()> lostReason)
{
    std::lock_guard route(routeMutex_); // waits for a hook that runs on another thread
    beforeConnect_ = std::move(beforeConnect);
    lostReason_ = std::move(lostReason);
}

Driver& Connection::driver()
{
    if (!connected())
        connect();
    return *driver_;
}

void Connection::markLost() noexcept
{
    // Clears only the flag; the driver keeps its handle until the next connect disconnects it
    // first.
    connected_.store(false, std::memory_order_release);
}

void Connection::cancelRunning() noexcept
{
    std::lock_guard lock(driverMutex_);
    if (driver_)
        driver_->cancel();
}

void Connection::abort() noexcept
{
    std::lock_guard lock(driverMutex_);
    if (driver_)
        driver_->abort();
}

} // namespace pelmar::db
