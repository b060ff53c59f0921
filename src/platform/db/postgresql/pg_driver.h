#pragma once
// PostgreSQL through libpq: single-row mode streaming, real bind parameters,
// cancel requests, "SCHEMA" as the search path.

#include "platform/db/driver.h"

#include <atomic>
#include <libpq-fe.h>
#include <map>
#include <memory>
#include <mutex>

namespace pelmar::db
{

class PgDriver : public Driver
{
public:
    ~PgDriver() override;

    void connect(const ConnectSettings& settings) override;
    void disconnect() noexcept override;
    bool isConnected() const override;

    void setAutoCommit(bool on) override { autoCommit_ = on; }
    bool inTransaction() const override;
    void startTransaction() override;
    void commit() override;
    void rollback() override;

    void execute(const ExecRequest& request, ExecContext& ctx) override;
    void cancel() noexcept override;
    void abort() noexcept override;
    void readCatalog(const CatalogRequest& request, ResultBuilder& out) override;

    // A small statement with text parameters, whole result at once (catalog
    // queries, BEGIN/COMMIT). Throws ServerError.
    PGresult* run(const char* sql, const std::vector<QByteArray>& params = {});
    [[noreturn]] void fail(const PGresult* result);

private:
    void sendCancel() noexcept;
    void waitForResult(ExecContext& ctx, bool& cancelSent);
    void setFields(const PGresult* res, ResultBuilder& out);
    void appendRow(const PGresult* res, ResultBuilder& out);
    void resolveNames(ResultBuilder& out);

    PGconn* conn_ = nullptr;
    // Shared with the cancel request in flight, which may outlive the
    // session; one request at a time.
    struct Canceller {
        PGcancel* cancel = nullptr;
        std::atomic<bool> inFlight{false};
        ~Canceller();
    };
    std::shared_ptr<Canceller> canceller_;
    std::mutex cancelMutex_; // canceller_ and the socket against other threads
    int socket_ = -1;
    bool autoCommit_ = true;
    std::map<unsigned, QString> typeNames_; // OID -> type name, filled as met
    std::vector<int> byteaColumns_;
    // Of the result being fetched: table OID and column number per field, and
    // each field's type OID, for resolveNames().
    std::vector<std::pair<unsigned, int>> baseRefs_;
    std::vector<unsigned> typeOids_;
};

} // namespace pelmar::db
