/*
 * Hooks the PostgreSQL driver into the provider registry; each call to the factory makes a new
 * PgDriver.
 */
#include "platform/db/postgresql/register.h"

#include "platform/db/postgresql/pg_driver.h"
#include "platform/db/provider.h"

namespace pelmar::db
{

void registerPostgresDriver()
{
    registerDriver(QStringLiteral("PostgreSQL"), [] { return std::make_unique<PgDriver>(); });
}

} // namespace pelmar::db
