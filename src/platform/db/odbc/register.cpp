/*
 * Registers the ODBC and Access providers; each factory call creates a new OdbcFront of the
 * matching flavor.
 */
#include "platform/db/odbc/register.h"

#include "platform/db/odbc/odbc_front.h"
#include "platform/db/provider.h"

namespace pelmar::db
{

void registerOdbcDrivers()
{
    registerDriver(QStringLiteral("ODBC"), [] { return std::make_unique<OdbcFront>(OdbcDriver::Flavor::Generic); });
    registerDriver(QStringLiteral("Access"), [] { return std::make_unique<OdbcFront>(OdbcDriver::Flavor::Access); });
}

} // namespace pelmar::db
