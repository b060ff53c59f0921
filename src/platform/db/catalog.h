#pragma once
// The catalog contract: five kinds, named restrictions, and the result fields
// every driver returns for a kind, in this order (drivers may leave a field
// NULL when their server does not know it, never drop or reorder one).
//
// "Tables":      TABLE_CATALOG, TABLE_SCHEMA, TABLE_NAME, TABLE_TYPE, DESCRIPTION
//                restrictions TABLE_CATALOG, TABLE_SCHEMA, TABLE_NAME,
//                TABLE_TYPE (comma list of "TABLE", "BASE TABLE" (= TABLE),
//                "VIEW", "SYSTEM TABLE", ...); TABLE_TYPE values are upper case.
// "Procedures":  PROCEDURE_CATALOG, PROCEDURE_SCHEMA, PROCEDURE_NAME,
//                PROCEDURE_TYPE ("PROCEDURE" or "FUNCTION"), ARGUMENTS,
//                RESULT_TYPE, LANGUAGE
//                restrictions PROCEDURE_CATALOG, PROCEDURE_SCHEMA,
//                PROCEDURE_NAME, PROCEDURE_TYPE
// "Columns":     TABLE_CATALOG, TABLE_SCHEMA, TABLE_NAME, COLUMN_NAME, POSITION,
//                DATA_TYPE, DATA_LENGTH, DATA_PRECISION, DATA_SCALE,
//                NULLABLE (bool), DEFAULT_VALUE, DESCRIPTION
//                restrictions TABLE_CATALOG, TABLE_SCHEMA, TABLE_NAME, COLUMN_NAME
// "Constraints": TABLE_CATALOG, TABLE_SCHEMA, TABLE_NAME, CONSTRAINT_NAME,
//                CONSTRAINT_TYPE ("PRIMARY KEY", "FOREIGN KEY", "CHECK",
//                "UNIQUE"), COLUMNS (comma list), REFERENCED_TABLE,
//                REFERENCED_COLUMNS, DEFINITION
//                restrictions TABLE_CATALOG, TABLE_SCHEMA, TABLE_NAME, CONSTRAINT_NAME
// "Indexes":     TABLE_CATALOG, TABLE_SCHEMA, TABLE_NAME, INDEX_NAME,
//                UNIQUE (bool), PRIMARY_KEY (bool), COLUMNS (comma list), INDEX_TYPE
//                restrictions TABLE_CATALOG, TABLE_SCHEMA, TABLE_NAME, INDEX_NAME
//
// A kind reads only the restriction names listed for it; an empty restriction
// value means "no restriction". Names compare exactly as the server stores
// them. Rows come in a stable order (schema, table, then position or name).

#include "platform/db/types.h"

#include <QString>
#include <QStringList>
#include <map>
#include <vector>

namespace pelmar::db
{

enum class CatalogKind { Tables, Procedures, Columns, Constraints, Indexes };

// "Tables" -> CatalogKind::Tables (letter case ignored); throws DbError for
// any other name, naming it.
CatalogKind catalogKindFromName(const QString& name);
QString catalogKindName(CatalogKind kind);

// The result fields of a kind, in order (names and types as listed above).
std::vector<FieldInfo> catalogFields(CatalogKind kind);

struct CatalogRequest {
    CatalogKind kind = CatalogKind::Tables;
    std::map<QString, QString> restrictions; // upper-case names

    // The restriction's value, empty when not set.
    QString value(const char* name) const;
    // TABLE_TYPE as a list of upper-case, trimmed names; "BASE TABLE" becomes
    // "TABLE". Empty when not restricted.
    QStringList tableTypes() const;
    // True when the comma list of TABLE_TYPE is empty or holds `type`.
    bool wantsTableType(const QString& type) const;
};

} // namespace pelmar::db
