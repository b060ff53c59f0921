// Catalog reads through the ODBC catalog functions (SQLTables, SQLColumns,
// SQLPrimaryKeys, SQLForeignKeys, SQLStatistics, SQLProcedures).
//
// Restrictions go to the functions where the driver knows the concept
// (catalogs, schemas) and are checked again exactly on the rows, since name
// arguments of several functions are search patterns. What ODBC cannot tell
// stays out: CHECK constraints have no catalog function. A driver without a
// function gets a fallback where one exists (columns from the metadata of an
// empty result) and an empty result otherwise. The MDB Tools driver has
// SQLTables and SQLColumns only; its SQLStatistics crashes, so it is never
// called for Access.

#include "platform/db/odbc/odbc_driver.h"

#include "platform/db/errors.h"
#include "platform/db/odbc/odbc_util.h"

#include <algorithm>
#include <map>

#include <sqlext.h>
#include <sqlucode.h>

namespace pelmar::db
{

using namespace odbc;

namespace
{

const QString& cell(const TextRow& row, std::size_t column)
{
    static const QString empty;
    return column < row.size() && row[column] ? *row[column] : empty;
}

bool isNullCell(const TextRow& row, std::size_t column)
{
    return column >= row.size() || !row[column];
}

// Appends one output value: NULL for a missing or NULL cell.
void put(ResultBuilder& out, const std::optional<QString>& v)
{
    if (!v) {
        out.appendNull();
        return;
    }
    const QByteArray b = v->toUtf8();
    out.appendText(b.constData(), std::size_t(b.size()));
}

std::optional<QString> opt(const TextRow& row, std::size_t column)
{
    return isNullCell(row, column) ? std::nullopt : row[column];
}

std::optional<QString> nonEmpty(const QString& v)
{
    return v.isEmpty() ? std::nullopt : std::optional<QString>(v);
}

bool matches(const QString& restriction, const QString& value)
{
    return restriction.isEmpty() || restriction == value;
}

const char* ruleName(int rule)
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

bool isCharacterType(int sqlType)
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

const char* sqlTypeName(int sqlType)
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
void sortRows(std::vector<TextRow>& rows, std::initializer_list<std::size_t> keys)
{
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
SQLCHAR* arg(const QByteArray& v)
{
    return v.isNull() ? nullptr : reinterpret_cast<SQLCHAR*>(const_cast<char*>(v.constData()));
}

SQLSMALLINT argLength(const QByteArray& v)
{
    return v.isNull() ? 0 : SQLSMALLINT(v.size());
}

} // namespace

QByteArray OdbcDriver::catalogArg(const QString& v) const
{
    return caps_.catalogs && !v.isEmpty() ? v.toUtf8() : QByteArray();
}

QByteArray OdbcDriver::schemaArg(const QString& v, bool pattern) const
{
    if (!caps_.schemas || v.isEmpty())
        return {};
    return pattern ? patternArg(v) : v.toUtf8();
}

QByteArray OdbcDriver::patternArg(const QString& v) const
{
    if (v.isEmpty())
        return {};
    if (caps_.patternEscape.isEmpty())
        return v.toUtf8(); // wildcards may match more; rows are filtered exactly
    QString escaped;
    for (const QChar c : v) {
        if (c == QLatin1Char('_') || c == QLatin1Char('%') || caps_.patternEscape == QString(c))
            escaped += caps_.patternEscape;
        escaped += c;
    }
    return escaped.toUtf8();
}

void OdbcDriver::readCatalog(const CatalogRequest& r, ResultBuilder& out)
{
    dbc();
    out.setFields(catalogFields(r.kind));
    switch (r.kind) {
    case CatalogKind::Tables:
        readTables(r, out);
        break;
    case CatalogKind::Procedures:
        readProcedures(r, out);
        break;
    case CatalogKind::Columns:
        if (caps_.has(SQL_API_SQLCOLUMNS))
            readColumns(r, out);
        else
            readColumnsFromResult(r, out);
        break;
    case CatalogKind::Constraints:
        readConstraints(r, out);
        break;
    case CatalogKind::Indexes:
        readIndexes(r, out);
        break;
    }
}

std::vector<TextRow> OdbcDriver::rowsOf(const std::function<SQLRETURN(SQLHSTMT)>& call)
{
    Stmt stmt(dbc());
    if (!stmt.valid())
        fail(SQL_HANDLE_DBC, dbc_);
    std::vector<TextRow> rows;
    if (!ok(call(stmt.get())) || !readAllText(stmt.get(), rows))
        fail(SQL_HANDLE_STMT, stmt.get());
    return rows;
}

std::vector<OdbcDriver::TableRef> OdbcDriver::tablesFor(const CatalogRequest& r)
{
    const QString name = r.value("TABLE_NAME");
    const QByteArray cat = catalogArg(r.value("TABLE_CATALOG"));
    const QByteArray schema = schemaArg(r.value("TABLE_SCHEMA"), true);
    const QByteArray table = patternArg(name);
    std::vector<TextRow> rows = rowsOf([&](SQLHSTMT st) {
        return SQLTables(st, arg(cat), argLength(cat), arg(schema), argLength(schema), arg(table), argLength(table),
                         nullptr, 0);
    });
    sortRows(rows, {0, 1, 2});
    std::vector<TableRef> out;
    for (const TextRow& row : rows) {
        const QString type = cell(row, 3).toUpper();
        if (type != QLatin1String("TABLE") && type != QLatin1String("VIEW"))
            continue;
        if (!matches(name, cell(row, 2)))
            continue;
        out.push_back({cell(row, 0), cell(row, 1), cell(row, 2)});
    }
    return out;
}

void OdbcDriver::readTables(const CatalogRequest& r, ResultBuilder& out)
{
    const QString name = r.value("TABLE_NAME");
    const QByteArray cat = catalogArg(r.value("TABLE_CATALOG"));
    const QByteArray schema = schemaArg(r.value("TABLE_SCHEMA"), true);
    const QByteArray table = patternArg(name);
    std::vector<TextRow> rows = rowsOf([&](SQLHSTMT st) {
        return SQLTables(st, arg(cat), argLength(cat), arg(schema), argLength(schema), arg(table), argLength(table),
                         nullptr, 0);
    });
    sortRows(rows, {0, 1, 2});
    for (const TextRow& row : rows) {
        const QString type = cell(row, 3).toUpper();
        if (!r.wantsTableType(type) || !matches(name, cell(row, 2)))
            continue;
        put(out, opt(row, 0));
        put(out, opt(row, 1));
        put(out, opt(row, 2));
        put(out, type);
        put(out, opt(row, 4));
        out.endRow();
    }
}

void OdbcDriver::readProcedures(const CatalogRequest& r, ResultBuilder& out)
{
    if (!caps_.has(SQL_API_SQLPROCEDURES))
        return;
    const QString name = r.value("PROCEDURE_NAME");
    const QString wantedType = r.value("PROCEDURE_TYPE").toUpper();
    const QByteArray cat = catalogArg(r.value("PROCEDURE_CATALOG"));
    const QByteArray schema = schemaArg(r.value("PROCEDURE_SCHEMA"), true);
    const QByteArray proc = patternArg(name);
    std::vector<TextRow> rows = rowsOf([&](SQLHSTMT st) {
        return SQLProcedures(st, arg(cat), argLength(cat), arg(schema), argLength(schema), arg(proc), argLength(proc));
    });
    sortRows(rows, {0, 1, 2});
    for (const TextRow& row : rows) {
        QString procName = cell(row, 2);
        // SQL Server numbers overloads as "name;1".
        const qsizetype semicolon = procName.lastIndexOf(QLatin1Char(';'));
        if (semicolon > 0)
            procName.truncate(semicolon);
        const QString type =
            cell(row, 7).toInt() == SQL_PT_FUNCTION ? QStringLiteral("FUNCTION") : QStringLiteral("PROCEDURE");
        if (!matches(name, procName) || !matches(wantedType, type))
            continue;
        put(out, opt(row, 0));
        put(out, opt(row, 1));
        put(out, procName);
        put(out, type);
        put(out, std::nullopt); // arguments: not read (one more call per routine)
        put(out, std::nullopt);
        put(out, std::nullopt);
        out.endRow();
    }
}

void OdbcDriver::readColumns(const CatalogRequest& r, ResultBuilder& out)
{
    const QString tableName = r.value("TABLE_NAME");
    const QString columnName = r.value("COLUMN_NAME");
    const QByteArray cat = catalogArg(r.value("TABLE_CATALOG"));
    const QByteArray schema = schemaArg(r.value("TABLE_SCHEMA"), true);
    const QByteArray table = patternArg(tableName);
    const QByteArray column = patternArg(columnName);
    std::vector<TextRow> rows = rowsOf([&](SQLHSTMT st) {
        return SQLColumns(st, arg(cat), argLength(cat), arg(schema), argLength(schema), arg(table), argLength(table),
                          arg(column), argLength(column));
    });
    int position = 0;
    QString lastTable;
    std::vector<DescribedColumn> described; // the MDB Tools driver gives no lengths: take them from a result
    for (const TextRow& row : rows) {
        if (cell(row, 2) != lastTable) {
            lastTable = cell(row, 2);
            position = 0;
            if (flavor_ == Flavor::Access && matches(tableName, lastTable))
                described = describeTable({cell(row, 0), cell(row, 1), lastTable});
        }
        ++position;
        if (!matches(tableName, cell(row, 2)) || !matches(columnName, cell(row, 3)))
            continue;
        const int sqlType = cell(row, 4).toInt();
        const bool characters = isCharacterType(sqlType);
        std::optional<QString> size = opt(row, 6);
        if (!size) {
            for (const DescribedColumn& d : described)
                if (d.name == cell(row, 3) && d.size)
                    size = QString::number(d.size);
        }
        put(out, opt(row, 0));
        put(out, opt(row, 1));
        put(out, opt(row, 2));
        put(out, opt(row, 3));
        put(out, isNullCell(row, 16) ? QString::number(position) : cell(row, 16));
        put(out, opt(row, 5));
        put(out, characters ? size : std::nullopt);        // length
        put(out, characters ? std::nullopt : opt(row, 6)); // precision
        put(out, characters ? std::nullopt : opt(row, 8)); // scale
        // The MDB Tools driver calls every column NOT NULL: unknown instead.
        const int nullable = cell(row, 10).toInt();
        put(out, isNullCell(row, 10) || nullable == SQL_NULLABLE_UNKNOWN || flavor_ == Flavor::Access
                     ? std::nullopt
                     : std::optional<QString>(nullable == SQL_NULLABLE ? QStringLiteral("1") : QStringLiteral("0")));
        put(out, opt(row, 12));
        put(out, opt(row, 11));
        out.endRow();
    }
}

std::vector<OdbcDriver::DescribedColumn> OdbcDriver::describeTable(const TableRef& t)
{
    auto quote = [&](const QString& name) {
        if (flavor_ == Flavor::Access)
            return QLatin1Char('[') + name + QLatin1Char(']');
        return QLatin1Char('"') + QString(name).replace(QLatin1String("\""), QLatin1String("\"\"")) + QLatin1Char('"');
    };
    QString from = quote(t.name);
    if (!t.schema.isEmpty() && caps_.schemas)
        from = quote(t.schema) + QLatin1Char('.') + from;
    const QByteArray sql = "select * from " + from.toUtf8() + " where 1=0";
    Stmt stmt(dbc());
    SQLHSTMT st = stmt.get();
    if (!stmt.valid())
        fail(SQL_HANDLE_DBC, dbc_);
    if (!ok(SQLExecDirect(st, (SQLCHAR*)sql.constData(), SQLINTEGER(sql.size()))))
        fail(SQL_HANDLE_STMT, st);
    SQLSMALLINT n = 0;
    check(SQLNumResultCols(st, &n), SQL_HANDLE_STMT, st);
    std::vector<DescribedColumn> out;
    for (SQLSMALLINT c = 1; c <= n; ++c) {
        SQLWCHAR name[256] = {};
        SQLSMALLINT nameLength = 0;
        DescribedColumn d;
        check(SQLDescribeColW(st, SQLUSMALLINT(c), name, SQLSMALLINT(std::size(name)), &nameLength, &d.sqlType, &d.size,
                              &d.digits, &d.nullable),
              SQL_HANDLE_STMT, st);
        d.name = QString::fromUtf16(reinterpret_cast<const char16_t*>(name),
                                    std::clamp<int>(nameLength, 0, int(std::size(name)) - 1));
        out.push_back(std::move(d));
    }
    return out;
}

void OdbcDriver::readColumnsFromResult(const CatalogRequest& r, ResultBuilder& out)
{
    // No SQLColumns: describe the result of a query that returns no rows.
    const QString columnName = r.value("COLUMN_NAME");
    for (const TableRef& t : tablesFor(r)) {
        const std::vector<DescribedColumn> columns = describeTable(t);
        for (std::size_t i = 0; i < columns.size(); ++i) {
            const DescribedColumn& d = columns[i];
            if (!matches(columnName, d.name))
                continue;
            const bool characters = isCharacterType(d.sqlType);
            const auto number = [](auto v) { return std::optional<QString>(QString::number(v)); };
            put(out, nonEmpty(t.catalog));
            put(out, nonEmpty(t.schema));
            put(out, t.name);
            put(out, d.name);
            put(out, QString::number(i + 1));
            put(out, QString::fromLatin1(sqlTypeName(d.sqlType)));
            put(out, characters && d.size ? number(d.size) : std::nullopt);
            put(out, !characters && d.size ? number(d.size) : std::nullopt);
            put(out, characters ? std::nullopt : number(d.digits));
            put(out,
                d.nullable == SQL_NULLABLE_UNKNOWN
                    ? std::nullopt
                    : std::optional<QString>(d.nullable == SQL_NULLABLE ? QStringLiteral("1") : QStringLiteral("0")));
            put(out, std::nullopt);
            put(out, std::nullopt);
            out.endRow();
        }
    }
}

namespace
{

struct Constraint {
    QString name;
    QString type;
    QStringList columns;
    QString referencedTable;
    QStringList referencedColumns;
    QString definition;
};

struct IndexInfo {
    QString name;
    bool unique = false;
    QStringList columns;
    QString type;
};

} // namespace

void OdbcDriver::readConstraints(const CatalogRequest& r, ResultBuilder& out)
{
    const QString wanted = r.value("CONSTRAINT_NAME");
    for (const TableRef& t : tablesFor(r)) {
        const QByteArray cat = catalogArg(t.catalog);
        const QByteArray schema = schemaArg(t.schema, false);
        const QByteArray table = t.name.toUtf8();
        std::vector<Constraint> found;

        Constraint pk;
        if (caps_.has(SQL_API_SQLPRIMARYKEYS)) {
            std::vector<TextRow> rows = rowsOf([&](SQLHSTMT st) {
                return SQLPrimaryKeys(st, arg(cat), argLength(cat), arg(schema), argLength(schema), arg(table),
                                      argLength(table));
            });
            std::sort(rows.begin(), rows.end(),
                      [](const TextRow& a, const TextRow& b) { return cell(a, 4).toInt() < cell(b, 4).toInt(); });
            for (const TextRow& row : rows) {
                pk.columns << cell(row, 3);
                pk.name = cell(row, 5);
            }
            if (!pk.columns.isEmpty()) {
                pk.type = QStringLiteral("PRIMARY KEY");
                if (pk.name.isEmpty()) // SQLite names no keys
                    pk.name = QStringLiteral("PK_") + t.name;
                found.push_back(pk);
            }
        }

        if (caps_.has(SQL_API_SQLFOREIGNKEYS)) {
            std::vector<TextRow> rows = rowsOf([&](SQLHSTMT st) {
                return SQLForeignKeys(st, nullptr, 0, nullptr, 0, nullptr, 0, arg(cat), argLength(cat), arg(schema),
                                      argLength(schema), arg(table), argLength(table));
            });
            Constraint* current = nullptr;
            for (const TextRow& row : rows) {
                const QString name = cell(row, 11);
                // A new key starts at key sequence 1 (or with a new name).
                if (!current || cell(row, 8).toInt() == 1 || (!name.isEmpty() && name != current->name)) {
                    Constraint fk;
                    fk.type = QStringLiteral("FOREIGN KEY");
                    fk.name = name.isEmpty() ? QStringLiteral("FK_%1_%2").arg(t.name).arg(found.size()) : name;
                    fk.referencedTable = cell(row, 2);
                    fk.definition = QStringLiteral("ON UPDATE %1 ON DELETE %2")
                                        .arg(QLatin1String(ruleName(cell(row, 9).toInt())),
                                             QLatin1String(ruleName(cell(row, 10).toInt())));
                    found.push_back(fk);
                    current = &found.back();
                }
                current->columns << cell(row, 7);
                current->referencedColumns << cell(row, 3);
            }
        }

        // Unique constraints show as unique indexes (ODBC has no other way);
        // the primary key's own index is left out.
        if (caps_.has(SQL_API_SQLSTATISTICS) && flavor_ != Flavor::Access) {
            std::vector<TextRow> rows = rowsOf([&](SQLHSTMT st) {
                return SQLStatistics(st, arg(cat), argLength(cat), arg(schema), argLength(schema), arg(table),
                                     argLength(table), SQL_INDEX_UNIQUE, SQL_QUICK);
            });
            std::vector<IndexInfo> indexes;
            for (const TextRow& row : rows) {
                if (cell(row, 6).toInt() == SQL_TABLE_STAT || cell(row, 3).toInt() != 0)
                    continue;
                if (indexes.empty() || indexes.back().name != cell(row, 5))
                    indexes.push_back({cell(row, 5), true, {}, {}});
                indexes.back().columns << cell(row, 8);
            }
            for (const IndexInfo& ix : indexes) {
                if (ix.name == pk.name || ix.columns == pk.columns)
                    continue;
                found.push_back({ix.name, QStringLiteral("UNIQUE"), ix.columns, {}, {}, {}});
            }
        }

        // Primary key, foreign keys, unique constraints; by name within a kind.
        auto rank = [](const Constraint& c) {
            return c.type == QLatin1String("PRIMARY KEY") ? 0 : c.type == QLatin1String("FOREIGN KEY") ? 1 : 2;
        };
        std::stable_sort(found.begin(), found.end(), [&](const Constraint& a, const Constraint& b) {
            return rank(a) != rank(b) ? rank(a) < rank(b) : a.name < b.name;
        });
        for (const Constraint& c : found) {
            if (!matches(wanted, c.name))
                continue;
            put(out, nonEmpty(t.catalog));
            put(out, nonEmpty(t.schema));
            put(out, t.name);
            put(out, c.name);
            put(out, c.type);
            put(out, c.columns.join(QLatin1String(", ")));
            put(out, nonEmpty(c.referencedTable));
            put(out, nonEmpty(c.referencedColumns.join(QLatin1String(", "))));
            put(out, nonEmpty(c.definition));
            out.endRow();
        }
    }
}

void OdbcDriver::readIndexes(const CatalogRequest& r, ResultBuilder& out)
{
    // The MDB Tools driver offers SQLStatistics but crashes in it.
    if (!caps_.has(SQL_API_SQLSTATISTICS) || flavor_ == Flavor::Access)
        return;
    const QString wanted = r.value("INDEX_NAME");
    for (const TableRef& t : tablesFor(r)) {
        const QByteArray cat = catalogArg(t.catalog);
        const QByteArray schema = schemaArg(t.schema, false);
        const QByteArray table = t.name.toUtf8();

        QString pkName;
        QStringList pkColumns;
        if (caps_.has(SQL_API_SQLPRIMARYKEYS)) {
            std::vector<TextRow> rows = rowsOf([&](SQLHSTMT st) {
                return SQLPrimaryKeys(st, arg(cat), argLength(cat), arg(schema), argLength(schema), arg(table),
                                      argLength(table));
            });
            std::sort(rows.begin(), rows.end(),
                      [](const TextRow& a, const TextRow& b) { return cell(a, 4).toInt() < cell(b, 4).toInt(); });
            for (const TextRow& row : rows) {
                pkColumns << cell(row, 3);
                pkName = cell(row, 5);
            }
        }

        std::vector<TextRow> rows = rowsOf([&](SQLHSTMT st) {
            return SQLStatistics(st, arg(cat), argLength(cat), arg(schema), argLength(schema), arg(table),
                                 argLength(table), SQL_INDEX_ALL, SQL_QUICK);
        });
        std::vector<IndexInfo> indexes;
        for (const TextRow& row : rows) {
            const int type = cell(row, 6).toInt();
            if (type == SQL_TABLE_STAT || isNullCell(row, 5))
                continue;
            if (indexes.empty() || indexes.back().name != cell(row, 5)) {
                const char* kind = type == SQL_INDEX_CLUSTERED ? "CLUSTERED"
                                   : type == SQL_INDEX_HASHED  ? "HASHED"
                                                               : "OTHER";
                indexes.push_back({cell(row, 5), cell(row, 3).toInt() == 0, {}, QLatin1String(kind)});
            }
            indexes.back().columns << cell(row, 8);
        }
        std::stable_sort(indexes.begin(), indexes.end(),
                         [](const IndexInfo& a, const IndexInfo& b) { return a.name < b.name; });
        for (const IndexInfo& ix : indexes) {
            if (!matches(wanted, ix.name))
                continue;
            const bool primary =
                !pkColumns.isEmpty() && (pkName.isEmpty() ? ix.columns == pkColumns : ix.name == pkName);
            put(out, nonEmpty(t.catalog));
            put(out, nonEmpty(t.schema));
            put(out, t.name);
            put(out, ix.name);
            put(out, ix.unique ? QStringLiteral("1") : QStringLiteral("0"));
            put(out, primary ? QStringLiteral("1") : QStringLiteral("0"));
            put(out, ix.columns.join(QLatin1String(", ")));
            put(out, ix.type);
            out.endRow();
        }
    }
}

} // namespace pelmar::db
