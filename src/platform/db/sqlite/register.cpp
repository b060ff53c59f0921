/*
 * Registers a factory under the provider name "SQLite" that builds a new SqliteDriver each time
 * the provider is asked for a driver.
 */
#include "platform/db/sqlite/register.h"

#include "platform/db/provider.h"
#include "platform/db/sqlite/sqlite_driver.h"

namespace pelmar::db
{

void registerSqliteDriver()
{
    registerDriver(QStringLiteral("SQLite"), [] { return std::make_unique<SqliteDriver>(); });
}

} // namespace pelmar::db
