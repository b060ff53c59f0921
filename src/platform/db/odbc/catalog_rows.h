/*
 * Turns catalog rows read as text (one optional QString per cell) into output cells, keeping NULL
 * distinct from an empty string. The helpers filter rows exactly, name ODBC rule and type codes,
 * sort rows by key columns and turn restriction values into catalog-function arguments. Null
 * arguments mean no restriction.
 */
#pragma once
// Helpers shared by the catalog readers of the ODBC driver (odbc_catalog.cpp,
// odbc_keys.cpp): catalog rows as text and how their cells reach the result.

#include "platform/db/odbc/odbc_util.h"
#include "platform/db/result_builder.h"

#include <algorithm>
#include <initializer_list>

#include <sqlext.h>
#include <sqlucode.h>

namespace pelmar::db::odbc
{

// A cell that is missing (past the end of the row) and a NULL cell both read as an empty string;
// the static object lets the function return a reference that outlives the call.
inline const QString& cell(const TextRow& row, std::size_t column)
{
    static const QString empty;
    return column < row.size() && row[column] ? *row[column] : empty;
}

inline bool isNullCell(const TextRow& row, std::size_t column)
{
    return column >= row.size() || !row[column];
}

// Appends one output value: NULL for a missing or NULL cell.
inline void put(ResultBuilder& out, const std::optional<QString>& v)
{
    if (!v) {
        out.appendNull();
        return;
    }
    const QByteArray b = v->toUtf8();
    out.appendText(b.constData(), std::size_t(b.size()));
}

// Unlike cell, keeps a NULL cell distinct from an empty one.
inline std::optional<QString> opt(const TextRow& row, std::size_t column)
{
    return isNullCell(row, column) ? std::nullopt : row[column];
}

inline std::optional<QString> nonEmpty(const QString& v)
{
    return v.isEmpty() ? std::nullopt : std::optional<QString>(v);
}

// An empty restriction matches everything; otherwise the comparison is exact and case-sensitive,
// which is how rows from pattern-based catalog calls are checked again.
inline bool matches(const QString& restriction, const QString& value)
{
    return restriction.isEmpty() || restriction == value;
}

// Any code not listed, SQL_NO_ACTION included, is reported as "NO ACTION".
inline const char* ruleName(int rule)
{
    switch (rule) {
    case SQL_CASCADE:
        return "CASCADE";
    case SQL_RESTRICT:
        return "RESTRICT";
    case SQL_SET_NULL:
        return "SET NULL";
    case SQL_SET_DEFAULT:
        return "SET DEFAULT";
    default:
        return "NO ACTION";
    }
}

// Binary types count here too, so callers report their size as a length rather than as a precision
// and scale.
inline bool isCharacterType(int sqlType)
{
    switch (sqlType) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
        return true;
    default:
        return false;
    }
}

inline const char* sqlTypeName(int sqlType)
{
    switch (sqlType) {
    case SQL_BIT:
        return "BIT";
    case SQL_TINYINT:
        return "TINYINT";
    case SQL_SMALLINT:
        return "SMALLINT";
    case SQL_INTEGER:
        return "INTEGER";
    case SQL_BIGINT:
        return "BIGINT";
    case SQL_REAL:
        return "REAL";
    case SQL_FLOAT:
        return "FLOAT";
    case SQL_DOUBLE:
        return "DOUBLE";
    case SQL_DECIMAL:
        return "DECIMAL";
    case SQL_NUMERIC:
        return "NUMERIC";
    case SQL_TYPE_DATE:
        return "DATE";
    case SQL_TYPE_TIME:
        return "TIME";
    case SQL_TYPE_TIMESTAMP:
        return "TIMESTAMP";
    case SQL_CHAR:
        return "CHAR";
    case SQL_VARCHAR:
        return "VARCHAR";
    case SQL_LONGVARCHAR:
        return "LONGVARCHAR";
    case SQL_WCHAR:
        return "WCHAR";
    case SQL_WVARCHAR:
        return "WVARCHAR";
    case SQL_WLONGVARCHAR:
        return "WLONGVARCHAR";
    case SQL_BINARY:
        return "BINARY";
    case SQL_VARBINARY:
        return "VARBINARY";
    case SQL_LONGVARBINARY:
        return "LONGVARBINARY";
    case SQL_GUID:
        return "GUID";
    default:
        return "UNKNOWN";
    }
}

// Drivers return catalog rows in their own order (SQLite: creation order);
// the layer promises catalog, schema, name.
inline void sortRows(std::vector<TextRow>& rows, std::initializer_list<std::size_t> keys)
{
    // Compares cells as case-sensitive strings, key by key, with missing cells compared as empty;
    // the stable sort keeps the driver's order among rows whose keys are all equal.
    std::stable_sort(rows.begin(), rows.end(), [&](const TextRow& a, const TextRow& b) {
        for (std::size_t k : keys) {
            const int c = cell(a, k).compare(cell(b, k));
            if (c != 0)
                return c < 0;
        }
        return false;
    });
}

// A pointer for a catalog function argument: null for "no restriction".
inline SQLCHAR* arg(const QByteArray& v)
{
    // Only a null QByteArray passes a null pointer; the argument helpers return a
    // default-constructed QByteArray for empty input so that it means no restriction.
    return v.isNull() ? nullptr : reinterpret_cast<SQLCHAR*>(const_cast<char*>(v.constData()));
}

inline SQLSMALLINT argLength(const QByteArray& v)
{
    return v.isNull() ? 0 : SQLSMALLINT(v.size());
}

} // namespace pelmar::db::odbc
