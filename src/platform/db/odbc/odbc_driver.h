#pragma once
// ODBC through unixODBC, for the "ODBC" provider (the server names a DSN or
// is a whole connection string when it holds "=") and the "Access" provider
// (the MDB Tools driver on the database file, read-only).
//
// Rows are fetched one at a time with SQLFetch and read with SQLGetData in
// pieces, so neither the driver manager nor this driver holds a result as a
// whole (what a driver buffers below the API is its own setting, e.g.
// psqlODBC's UseDeclareFetch). A break calls SQLCancel on the running
// statement from the breaking thread.

#include "platform/db/driver.h"

#include <QString>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include <sql.h>
#include <sqlext.h>

namespace pelmar::db
{

class OdbcDriver final : public Driver
{
public:
    enum class Flavor { Generic, Access };
    explicit OdbcDriver(Flavor flavor);
    ~OdbcDriver() override;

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

    // The driver library's name (SQL_DRIVER_NAME), empty when not connected.
    QString driverName() const;

    // What the connected driver offers (asked once after connecting).
    struct Capabilities {
        unsigned short functions[SQL_API_ODBC3_ALL_FUNCTIONS_SIZE] = {};
        bool catalogs = false; // catalog names are meaningful
        bool schemas = false;  // schema names are meaningful
        QString patternEscape; // escapes '_' and '%' in catalog search patterns
        bool has(unsigned short function) const;
    };

private:
    friend class OdbcRun;
    SQLHDBC dbc();
    [[noreturn]] void fail(SQLSMALLINT handleType, SQLHANDLE handle, const QString& hint = {});
    void check(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle);
    QByteArray connectionString(const ConnectSettings& s) const;
    void endTransaction(SQLSMALLINT completion);

    void bindParams(SQLHSTMT stmt, const ExecRequest& request, std::vector<QString>& texts,
                    std::vector<SQLLEN>& indicators);
    void stream(SQLHSTMT stmt, SQLSMALLINT columns, ResultBuilder* out, ExecContext& ctx);

    // Catalog reads (odbc_catalog.cpp).
    void readTables(const CatalogRequest& r, ResultBuilder& out);
    void readProcedures(const CatalogRequest& r, ResultBuilder& out);
    void readColumns(const CatalogRequest& r, ResultBuilder& out);
    void readColumnsFromResult(const CatalogRequest& r, ResultBuilder& out);
    void readConstraints(const CatalogRequest& r, ResultBuilder& out);
    void readIndexes(const CatalogRequest& r, ResultBuilder& out);
    struct TableRef {
        QString catalog, schema, name;
    };
    std::vector<TableRef> tablesFor(const CatalogRequest& r);
    // The columns of a table as the driver describes an empty result of it.
    struct DescribedColumn {
        QString name;
        SQLSMALLINT sqlType = 0;
        SQLULEN size = 0;
        SQLSMALLINT digits = 0;
        SQLSMALLINT nullable = SQL_NULLABLE_UNKNOWN;
    };
    std::vector<DescribedColumn> describeTable(const TableRef& t);
    // Runs one catalog function on a fresh statement and returns its rows as text.
    std::vector<std::vector<std::optional<QString>>> rowsOf(const std::function<SQLRETURN(SQLHSTMT)>& call);
    QByteArray catalogArg(const QString& v) const;
    QByteArray schemaArg(const QString& v, bool pattern) const;
    QByteArray patternArg(const QString& v) const;

    Flavor flavor_;
    SQLHENV env_ = SQL_NULL_HENV;
    SQLHDBC dbc_ = SQL_NULL_HDBC;
    bool connected_ = false;
    bool lost_ = false;
    bool autoCommit_ = true;
    bool explicitTransaction_ = false; // startTransaction() turned auto-commit off
    bool dirty_ = false;               // statements ran since the last commit/rollback
    Capabilities caps_;

    // Guards running_ and the handles against cancel() from another thread.
    mutable std::mutex mutex_;
    SQLHSTMT running_ = SQL_NULL_HSTMT;
};

} // namespace pelmar::db
