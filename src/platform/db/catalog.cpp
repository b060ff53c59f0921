/*
 * Maps catalog kind names to the enum and back through one shared table, builds each kind's result
 * field list in the contract's order, and reads the restrictions of a request. Name lookup ignores
 * letter case and throws DbError for an unknown name, while the reverse lookup returns an empty
 * string for a value missing from the table. Table-type filtering normalizes the TABLE_TYPE
 * restriction on each call into an upper-case list without duplicates, which wantsTableType then
 * checks.
 */
#include "platform/db/catalog.h"

#include "platform/db/errors.h"

namespace pelmar::db
{

namespace
{

struct KindName {
    CatalogKind kind;
    const char* name;
};
// One row per enum value; both lookups scan this array, so a new kind needs a row here as well as
// a case in catalogFields.
constexpr KindName kKinds[] = {{CatalogKind::Tables, "Tables"},
                               {CatalogKind::Procedures, "Procedures"},
                               {CatalogKind::Columns, "Columns"},
                               {CatalogKind::Constraints, "Constraints"},
                               {CatalogKind::Indexes, "Indexes"}};

// Fields are Text unless a type is given, so only the fields passed a type become Memo, Integer or
// Boolean.
FieldInfo f(const char* name, FieldType type = FieldType::Text)
{
    FieldInfo info;
    info.name = QLatin1String(name);
    info.type = type;
    return info;
}

} // namespace

CatalogKind catalogKindFromName(const QString& name)
{
    for (const auto& k : kKinds)
        if (name.compare(QLatin1String(k.name), Qt::CaseInsensitive) == 0)
            return k.kind;
    // For example "tables" and "TABLES" both match; "views" reaches this throw, and the message
    // names "views".
    throw DbError(QStringLiteral("Unknown metadata kind \"%1\"").arg(name));
}

QString catalogKindName(CatalogKind kind)
{
    for (const auto& k : kKinds)
        if (k.kind == kind)
            return QLatin1String(k.name);
    return {};
}

std::vector<FieldInfo> catalogFields(CatalogKind kind)
{
    using T = FieldType;
    switch (kind) {
    case CatalogKind::Tables:
        return {f("TABLE_CATALOG"), f("TABLE_SCHEMA"), f("TABLE_NAME"), f("TABLE_TYPE"), f("DESCRIPTION", T::Memo)};
    case CatalogKind::Procedures:
        return {f("PROCEDURE_CATALOG"),  f("PROCEDURE_SCHEMA"), f("PROCEDURE_NAME"), f("PROCEDURE_TYPE"),
                f("ARGUMENTS", T::Memo), f("RESULT_TYPE"),      f("LANGUAGE")};
    case CatalogKind::Columns:
        return {f("TABLE_CATALOG"),
                f("TABLE_SCHEMA"),
                f("TABLE_NAME"),
                f("COLUMN_NAME"),
                f("POSITION", T::Integer),
                f("DATA_TYPE"),
                f("DATA_LENGTH", T::Integer),
                f("DATA_PRECISION", T::Integer),
                f("DATA_SCALE", T::Integer),
                f("NULLABLE", T::Boolean),
                f("DEFAULT_VALUE", T::Memo),
                f("DESCRIPTION", T::Memo)};
    case CatalogKind::Constraints:
        return {f("TABLE_CATALOG"),    f("TABLE_SCHEMA"),       f("TABLE_NAME"),
                f("CONSTRAINT_NAME"),  f("CONSTRAINT_TYPE"),    f("COLUMNS"),
                f("REFERENCED_TABLE"), f("REFERENCED_COLUMNS"), f("DEFINITION", T::Memo)};
    case CatalogKind::Indexes:
        return {f("TABLE_CATALOG"), f("TABLE_SCHEMA"),       f("TABLE_NAME"),
                f("INDEX_NAME"),    f("UNIQUE", T::Boolean), f("PRIMARY_KEY", T::Boolean),
                f("COLUMNS"),       f("INDEX_TYPE")};
    }
    // Reached only for a value outside the enum, which yields an empty field list.
    return {};
}

QString CatalogRequest::value(const char* name) const
{
    // A missing key yields a null QString, so an unset restriction reads the same as an empty one.
    const auto it = restrictions.find(QLatin1String(name));
    return it == restrictions.end() ? QString() : it->second;
}

QStringList CatalogRequest::tableTypes() const
{
    QStringList out;
    // Splitting drops empty items, so "VIEW,,TABLE" gives two; an item of only spaces survives the
    // split but is dropped by the isEmpty check after trimming.
    for (QString t : value("TABLE_TYPE").split(u',', Qt::SkipEmptyParts)) {
        t = t.trimmed().toUpper();
        // For example "base table, TABLE, view" becomes ["TABLE", "VIEW"]: BASE TABLE turns into
        // TABLE, and the second TABLE is skipped as a duplicate.
        if (t == QLatin1String("BASE TABLE"))
            t = QStringLiteral("TABLE");
        if (!t.isEmpty() && !out.contains(t))
            out << t;
    }
    return out;
}

bool CatalogRequest::wantsTableType(const QString& type) const
{
    // TABLE_TYPE is parsed again on every call. With no restriction every type is wanted;
    // otherwise the argument is only upper-cased before the lookup, not trimmed or mapped.
    const QStringList types = tableTypes();
    return types.isEmpty() || types.contains(type.toUpper());
}

} // namespace pelmar::db
