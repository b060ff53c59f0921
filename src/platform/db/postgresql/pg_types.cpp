/*
 * Maps PostgreSQL built-in type OIDs to their type names and to the program's field kinds by
 * scanning one fixed table. It also reads the length, precision and scale of a column out of its
 * type modifier.
 */
#include "platform/db/postgresql/pg_types.h"

namespace pelmar::db::pg
{

namespace
{

struct Builtin {
    unsigned oid;
    const char* name;
    FieldType type;
};

constexpr Builtin kTypes[] = {
    {16, "bool", FieldType::Boolean},
    {17, "bytea", FieldType::Blob},
    {18, "char", FieldType::Text},
    {19, "name", FieldType::Text},
    {20, "int8", FieldType::Integer},
    {21, "int2", FieldType::Integer},
    {23, "int4", FieldType::Integer},
    {25, "text", FieldType::Memo},
    {26, "oid", FieldType::Integer},
    {114, "json", FieldType::Memo},
    {142, "xml", FieldType::Memo},
    {700, "float4", FieldType::Float},
    {701, "float8", FieldType::Float},
    {790, "money", FieldType::Text},
    {1042, "bpchar", FieldType::Text},
    {1043, "varchar", FieldType::Text},
    {1082, "date", FieldType::Date},
    {1083, "time", FieldType::Time},
    {1114, "timestamp", FieldType::DateTime},
    {1184, "timestamptz", FieldType::DateTime},
    {1186, "interval", FieldType::Text},
    {1266, "timetz", FieldType::Time},
    {1700, "numeric", FieldType::Decimal},
    {2950, "uuid", FieldType::Text},
    {3802, "jsonb", FieldType::Memo},
};

} // namespace

FieldType fieldType(unsigned oid)
{
    // A linear scan in which any OID not in the table, such as a user-defined type or an array, is
    // treated as Text.
    for (const auto& t : kTypes)
        if (t.oid == oid)
            return t.type;
    return FieldType::Text;
}

const char* builtinTypeName(unsigned oid)
{
    for (const auto& t : kTypes)
        if (t.oid == oid)
            return t.name;
    // nullptr tells the caller to look the name up elsewhere.
    return nullptr;
}

void applyTypmod(FieldInfo& f, unsigned oid, int typmod)
{
    // A modifier below 4, such as -1 for none, leaves the field unchanged.
    if (typmod < 4)
        return;
    // For bpchar and varchar the modifier is the length plus 4, so varchar(10) arrives as 14 and
    // gives size 10.
    if (oid == 1042 || oid == 1043) {
        f.size = typmod - 4;
    } else if (oid == 1700) {
        f.precision = ((typmod - 4) >> 16) & 0xffff;
        f.scale = (typmod - 4) & 0xffff;
    }
}

} // namespace pelmar::db::pg
