#pragma once
// A driver whose client library runs in a helper process of its own
// (pelmar-driver-host), so a library that crashes or hangs takes down the
// helper, never the program. The helper runs the ordinary driver of the
// provider; this side forwards every operation over a socket (wire.h) and
// rebuilds results in the usual column storage.
//
// A helper that dies turns into a ServerError with connectionLost set ("The
// Access driver stopped unexpectedly (signal 11) while running this
// statement"); the next connect starts a new helper. A break asks the
// helper's driver to cancel and ends the helper when the run has not ended
// 2 s later.

#include "platform/db/driver.h"

#include <QString>
#include <atomic>
#include <mutex>
#include <sys/types.h>

namespace pelmar::db
{

namespace wire
{
class Writer;
}

class RemoteDriver final : public Driver
{
public:
    // `provider` names the driver the helper runs ("Access", "ODBC").
    explicit RemoteDriver(QString provider);
    ~RemoteDriver() override;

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
    void readCatalog(const CatalogRequest& request, ResultBuilder& out) override;

    // Process id of the running helper, 0 when none (for tests).
    pid_t helperPid() const { return pid_.load(); }
    // How long a driver may take to honour a break before its helper is ended.
    static constexpr int kCancelGraceMs = 2000;

private:
    struct Reply;
    void start();
    void stop() noexcept;
    void send(wire::Writer& w, const char* doing);
    // Reads the answer to the last request; rows go to `rows`.
    void await(const char* doing, ResultBuilder* rows, ExecContext* ctx, std::int64_t seq, Reply& reply);
    void simple(int msg, const char* doing);
    [[noreturn]] void died(const char* doing);
    QString driverLabel() const;

    QString provider_;
    QString driverName_; // the library's own name, once connected
    int fd_ = -1;
    std::atomic<pid_t> pid_{0};
    std::atomic<std::int64_t> running_{0}; // request a break applies to, 0 when idle
    std::int64_t seq_ = 0;
    // Read by other threads too (the window asks for an open transaction).
    std::atomic<bool> connected_{false};
    std::atomic<bool> inTransaction_{false};
    mutable std::mutex mutex_; // guards pid_ against cancel() while the helper is ended
};

// The helper executable: $PELMAR_DRIVER_HOST, else pelmar-driver-host beside
// the running program, else the one of this build tree.
QString driverHostPath();

} // namespace pelmar::db
