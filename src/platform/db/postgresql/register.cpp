#include "platform/db/postgresql/register.h"

#include "platform/db/provider.h"

namespace pelmar::db
{

void registerPostgresDriver()
{
    // The driver object arrives with pg_driver.cpp.
}

} // namespace pelmar::db
