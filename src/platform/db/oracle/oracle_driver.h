#pragma once
// Oracle through the Oracle Call Interface, loaded at run time (oci_api.h).
// Without an installed client library connecting fails with a message that
// says what to install; everything else keeps working.
//
// The server is the connect identifier OCILogon2 takes (a TNS alias or an
// Easy Connect string "host:port/service"). Rows are fetched one at a time
// (OCI prefetches a block per round trip) as text; a break calls OCIBreak.

#include "platform/db/driver.h"

#include "platform/db/oracle/oci_api.h"

#include <mutex>

namespace pelmar::db
{

class OracleDriver final : public Driver
{
public:
    OracleDriver() = default;
    ~OracleDriver() override;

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

private:
    [[noreturn]] void fail();
    void check(oci::sword rc);
    oci::OCISvcCtx* session();
    // Runs one statement. Rows go to `out` when given: with fields described
    // here, or (textOnly) into fields the caller has set, every value as text.
    void run(const QByteArray& sql, const std::vector<const ParamValue*>& binds, ResultBuilder* out, ExecContext* ctx,
             bool textOnly, std::int64_t* affected);

    const oci::Api* api_ = nullptr;
    oci::OCIEnv* env_ = nullptr;
    oci::OCIError* err_ = nullptr;
    oci::OCIError* breakErr_ = nullptr; // error handles are not shared between threads
    oci::OCISvcCtx* svc_ = nullptr;
    bool lost_ = false;
    bool autoCommit_ = true;
    bool explicitTransaction_ = false;
    bool dirty_ = false;

    // Guards svc_ and running_ against cancel() from another thread.
    mutable std::mutex mutex_;
    bool running_ = false;
    friend class OracleRun;
};

} // namespace pelmar::db
