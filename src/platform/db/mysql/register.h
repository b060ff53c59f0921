#pragma once
namespace pelmar::db
{
// Attaches the MariaDB Connector/C driver to the "MySQL" provider.
void registerMysqlDriver();
} // namespace pelmar::db
