#pragma once
namespace pelmar::db
{
// Attaches the run-time loaded OCI driver to the "Oracle" provider.
void registerOracleDriver();
} // namespace pelmar::db
