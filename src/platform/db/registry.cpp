/*
 * Holds the fixed provider list with each provider's SQL dialect and attaches driver factories to
 * it. table() builds the list once, on first use. providers() runs every compiled-in registration
 * function once through call_once before returning the list, so drivers are attached the first
 * time anyone lists or finds a provider. lookup and providerKind read the table without triggering
 * registration. Optional driver folders are compiled in only when their register header exists and
 * no skip macro is defined.
 */
#include "platform/db/provider.h"

#include "platform/db/driver.h"
#include "platform/db/errors.h"
#include "platform/db/postgresql/register.h"
#include "platform/db/sqlite/register.h"

#include <mutex>

// Driver folders of other owners register themselves once their header exists.
#if __has_include("platform/db/mysql/register.h") && !defined(PELMAR_DB_SKIP_MYSQL)
#include "platform/db/mysql/register.h"
#define PELMAR_DB_HAVE_MYSQL 1
#endif
#if __has_include("platform/db/odbc/register.h") && !defined(PELMAR_DB_SKIP_ODBC)
#include "platform/db/odbc/register.h"
#define PELMAR_DB_HAVE_ODBC 1
#endif
#if __has_include("platform/db/oracle/register.h") && !defined(PELMAR_DB_SKIP_ORACLE)
#include "platform/db/oracle/register.h"
#define PELMAR_DB_HAVE_ORACLE 1
#endif

namespace pelmar::db
{

namespace
{

using P = SqlDialect::Placeholder;

std::vector<ProviderInfo>& table()
{
    // A function-local static built once on first call and never resized afterwards, so the
    // pointers lookup returns stay valid.
    static std::vector<ProviderInfo> list = [] {
        SqlDialect access;
        access.bracketQuotes = true;
        access.placeholder = P::Question;
        SqlDialect mysql;
        mysql.backtickQuotes = true;
        mysql.hashComments = true;
        mysql.backslashEscapes = true;
        mysql.placeholder = P::Question;
        SqlDialect odbc;
        odbc.bracketQuotes = true;
        odbc.backtickQuotes = true;
        odbc.placeholder = P::Question;
        SqlDialect oracle;
        oracle.placeholder = P::ColonNumbered;
        SqlDialect pg;
        pg.dollarQuotes = true;
        pg.placeholder = P::Dollar;
        SqlDialect sqlite;
        sqlite.bracketQuotes = true;
        sqlite.backtickQuotes = true;
        sqlite.placeholder = P::QuestionNumbered;
        // MySQL and PostgreSQL are the only entries that take a port. ODBC and Oracle are the only
        // ones without a database name.
        return std::vector<ProviderInfo>{
            {QStringLiteral("Access"), false, true, access, {}, ProviderKind::Access},
            {QStringLiteral("MySQL"), true, true, mysql, {}, ProviderKind::MySQL},
            {QStringLiteral("ODBC"), false, false, odbc, {}, ProviderKind::ODBC},
            {QStringLiteral("Oracle"), false, false, oracle, {}, ProviderKind::Oracle},
            {QStringLiteral("PostgreSQL"), true, true, pg, {}, ProviderKind::PostgreSQL},
            {QStringLiteral("SQLite"), false, true, sqlite, {}, ProviderKind::SQLite},
        };
    }();
    return list;
}

// Matches the exact, case-sensitive name and does not run driver registration.
ProviderInfo* lookup(const QString& name)
{
    for (auto& p : table())
        if (p.name == name)
            return &p;
    return nullptr;
}

// The one list of driver registrations.
void registerProviderDrivers()
{
    registerSqliteDriver();
    registerPostgresDriver();
#ifdef PELMAR_DB_HAVE_MYSQL
    registerMysqlDriver();
#endif
#ifdef PELMAR_DB_HAVE_ODBC
    registerOdbcDrivers();
#endif
#ifdef PELMAR_DB_HAVE_ORACLE
    registerOracleDriver();
#endif
}

} // namespace

const std::vector<ProviderInfo>& providers()
{
    static std::once_flag once;
    // Registration runs once, the first time providers() is called, even if several threads ask at
    // the same moment. findProvider and providerNames both go through here.
    std::call_once(once, registerProviderDrivers);
    return table();
}

QStringList providerNames()
{
    QStringList names;
    for (const auto& p : providers())
        names << p.name;
    return names;
}

// Reads the table directly, so a kind is known without running driver registration.
ProviderKind providerKind(const QString& name)
{
    const ProviderInfo* p = lookup(name);
    return p ? p->kind : ProviderKind::Unknown;
}

const ProviderInfo& findProvider(const QString& name)
{
    if (name.isEmpty())
        throw DbError(QStringLiteral("Provider name is empty"));
    for (const auto& p : providers())
        if (p.name == name)
            return p;
    throw DbError(QStringLiteral("Provider \"%1\" is not registered").arg(name));
}

void registerDriver(const QString& providerName, DriverFactory factory)
{
    ProviderInfo* p = lookup(providerName);
    if (!p)
        throw DbError(QStringLiteral("Provider \"%1\" is not registered").arg(providerName));
    // Registering the same name a second time replaces the earlier factory.
    p->factory = std::move(factory);
}

void registerDriver(const QString& providerName, DriverFactory factory, const SqlDialect& dialect)
{
    // registerDriver has already thrown for an unknown name, so lookup cannot return null here.
    registerDriver(providerName, std::move(factory));
    lookup(providerName)->dialect = dialect;
}

} // namespace pelmar::db
