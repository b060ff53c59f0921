#pragma once
namespace pelmar::db
{
// Attaches the unixODBC driver to the "ODBC" and "Access" providers.
void registerOdbcDrivers();
} // namespace pelmar::db
