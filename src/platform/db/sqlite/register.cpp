#include "platform/db/sqlite/register.h"

#include "platform/db/provider.h"

namespace pelmar::db
{

void registerSqliteDriver()
{
    // The driver object arrives with sqlite_driver.cpp.
}

} // namespace pelmar::db
