#pragma once
// The driver the "ODBC" and "Access" providers hand out: the ODBC driver in
// this process, or the same driver in a helper process (RemoteDriver), so a
// driver library that crashes ends the helper, not the program.
//
// Access connections run in the helper; ODBC connections when their options
// set "SeparateProcess" (the connection store's db_driver_process). An
// explicit "SeparateProcess=False" keeps either in this process.

#include "platform/db/driver.h"
#include "platform/db/odbc/odbc_driver.h"

#include <memory>
#include <mutex>

namespace pelmar::db
{

class OdbcFront final : public Driver
{
public:
    explicit OdbcFront(OdbcDriver::Flavor flavor) : flavor_(flavor) {}
    ~OdbcFront() override;

    // True when these settings run the driver in a helper process.
    static bool separate(OdbcDriver::Flavor flavor, const ConnectSettings& settings);

    void connect(const ConnectSettings& settings) override;
    void disconnect() noexcept override;
    bool isConnected() const override;
    void setAutoCommit(bool on) override { inner().setAutoCommit(on); }
    bool inTransaction() const override;
    void startTransaction() override { inner().startTransaction(); }
    void commit() override { inner().commit(); }
    void rollback() override { inner().rollback(); }
    void execute(const ExecRequest& request, ExecContext& ctx) override { inner().execute(request, ctx); }
    void cancel() noexcept override;
    void readCatalog(const CatalogRequest& request, ResultBuilder& out) override { inner().readCatalog(request, out); }

    // The driver in use, null before the first connect (for tests).
    Driver* current() const { return inner_.get(); }

private:
    Driver& inner();
    OdbcDriver::Flavor flavor_;
    std::unique_ptr<Driver> inner_;
    bool remote_ = false;
    mutable std::mutex mutex_; // guards inner_ replacement against cancel()
};

} // namespace pelmar::db
