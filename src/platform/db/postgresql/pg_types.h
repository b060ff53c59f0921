#pragma once
// PostgreSQL type OIDs of the built-in types and how they are stored.

#include "platform/db/types.h"

namespace pelmar::db::pg
{

FieldType fieldType(unsigned oid);
// Name of a built-in type, empty for others (looked up in pg_type then).
const char* builtinTypeName(unsigned oid);
// Length, precision and scale from the type modifier.
void applyTypmod(FieldInfo& f, unsigned oid, int typmod);

inline constexpr unsigned kBytea = 17;

} // namespace pelmar::db::pg
