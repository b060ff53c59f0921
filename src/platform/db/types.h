#pragma once
// Value types shared by the result storage, the parameters and the drivers.

#include <QString>
#include <cstdint>

namespace pelmar::db
{

// Type of a result column. Decimal, Date, Time and DateTime are kept as their
// text (exact; ISO 8601 order "YYYY-MM-DD", "HH:MM:SS[.ffffff]",
// "YYYY-MM-DD HH:MM:SS[.ffffff][+TZ]"); Integer as int64, Float as double,
// Boolean as one byte; Text, Memo (long text) and Blob as bytes.
enum class FieldType : std::uint8_t { Integer, Float, Decimal, Boolean, Text, Memo, Blob, Date, Time, DateTime };

// Name of a field type for messages and the inspector ("Integer", "Memo", ...).
QString fieldTypeName(FieldType type);

// True for the types stored as a byte string (everything but Integer, Float, Boolean).
constexpr bool isVariableWidth(FieldType t)
{
    return t != FieldType::Integer && t != FieldType::Float && t != FieldType::Boolean;
}

// A result column. baseTable/baseColumn name the table column the value was
// read from when the server tells (empty for expressions); they are what
// editing result rows writes back to.
struct FieldInfo {
    QString name;
    FieldType type = FieldType::Text;
    QString nativeType; // server's type name, e.g. "int8", "numeric", "TEXT"
    QString baseSchema;
    QString baseTable;
    QString baseColumn;
    int size = 0; // declared length for text types, 0 when unknown
    int precision = 0;
    int scale = 0;
    // Values the driver handed over cut at its own length limit: how many
    // cells, and the limit (characters for text, bytes for blobs).
    std::int64_t cutValues = 0;
    std::int64_t cutAt = 0;
};

// Data type of a bound parameter.
enum class ParamType : std::uint8_t { Text, Integer, Float };

} // namespace pelmar::db
