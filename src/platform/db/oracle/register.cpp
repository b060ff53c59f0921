#include "platform/db/oracle/register.h"

#include "platform/db/oracle/oracle_driver.h"
#include "platform/db/provider.h"

namespace pelmar::db
{

void registerOracleDriver()
{
    // Registered whether or not a client library is installed: connecting
    // then says what to install.
    registerDriver(QStringLiteral("Oracle"), [] { return std::make_unique<OracleDriver>(); });
}

} // namespace pelmar::db
