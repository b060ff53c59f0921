/*
 * Passes every Driver call on to an inner driver chosen at connect time: an OdbcDriver in this
 * process or a RemoteDriver in a helper process. connect() builds a new inner driver only when
 * there is none yet or the in-process/helper choice has changed. It swaps the new driver in under
 * the mutex so that a concurrent cancel() never sees a half-replaced pointer. The old driver is
 * destroyed only after the lock is released. All calls except cancel() read inner_ without
 * locking.
 */
#include "platform/db/odbc/odbc_front.h"

#include "platform/db/errors.h"
#include "platform/db/remote/remote_driver.h"

namespace pelmar::db
{

OdbcFront::~OdbcFront()
{
    disconnect();
}

bool OdbcFront::separate(OdbcDriver::Flavor flavor, const ConnectSettings& settings)
{
    const QString option = QStringLiteral("SeparateProcess");
    // An empty value counts as unset, so "SeparateProcess=" falls back to the flavor's default:
    // Access runs in the helper, Generic in this process.
    if (settings.options.isSet(option) && !settings.options.value(option).isEmpty())
        return settings.options.flag(option);
    return flavor == OdbcDriver::Flavor::Access;
}

void OdbcFront::connect(const ConnectSettings& settings)
{
    const bool remote = separate(flavor_, settings);
    if (!inner_ || remote != remote_) {
        std::unique_ptr<Driver> fresh;
        if (remote)
            fresh = std::make_unique<RemoteDriver>(flavor_ == OdbcDriver::Flavor::Access ? QStringLiteral("Access")
                                                                                         : QStringLiteral("ODBC"));
        else
            fresh = std::make_unique<OdbcDriver>(flavor_);
        std::unique_ptr<Driver> old;
        {
            std::lock_guard lock(mutex_);
            old = std::move(inner_);
            inner_ = std::move(fresh);
            remote_ = remote;
        }
    }
    inner_->connect(settings);
}

void OdbcFront::disconnect() noexcept
{
    if (inner_)
        inner_->disconnect();
}

bool OdbcFront::isConnected() const
{
    return inner_ && inner_->isConnected();
}

bool OdbcFront::inTransaction() const
{
    return inner_ && inner_->inTransaction();
}

void OdbcFront::cancel() noexcept
{
    std::lock_guard lock(mutex_);
    if (inner_)
        inner_->cancel();
}

Driver& OdbcFront::inner()
{
    if (!inner_)
        throw DbError(QStringLiteral("Not connected"));
    return *inner_;
}

} // namespace pelmar::db
