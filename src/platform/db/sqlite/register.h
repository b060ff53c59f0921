#pragma once
namespace pelmar::db
{
// Attaches the SQLite driver to the "SQLite" provider.
void registerSqliteDriver();
} // namespace pelmar::db
