/*
 * Registers a factory under the provider name "MySQL" that creates a new MysqlDriver on each call.
 */
#include "platform/db/mysql/register.h"

#include "platform/db/mysql/mysql_driver.h"
#include "platform/db/provider.h"

namespace pelmar::db
{

void registerMysqlDriver()
{
    registerDriver(QStringLiteral("MySQL"), [] { return std::make_unique<MysqlDriver>(); });
}

} // namespace pelmar::db
