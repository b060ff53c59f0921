#pragma once
namespace pelmar::db
{
// Attaches the libpq driver to the "PostgreSQL" provider.
void registerPostgresDriver();
} // namespace pelmar::db
