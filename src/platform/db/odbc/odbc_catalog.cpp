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
#include "platform/db/odbc/catalog_rows.h"
#include "platform/db/odbc/odbc_util.h"

#include <algorithm>
#include <map>

#include <sqlext.h>
#include <sqlucode.h>

namespace pelmar::db
{

using namespace odbc;

// The catalog goes to the driver only when the driver reports catalog support and the value is
// non-empty; otherwise a null argument leaves the catalog unrestricted.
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

// With an escape character, each '_' and '%' and the escape character itself gets prefixed by it;
// for example, with escape "\" the name my_tab becomes my\_tab, so it matches only itself.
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

// The result fields are set before dispatching, so a kind that the driver cannot answer still
// returns an empty result with the expected columns.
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

// Opens a statement on the connection, runs the catalog call on it and reads every row as text; if
// either the call or the read fails, fail is raised with that statement's diagnostics.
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

// Runs the same SQLTables query as readTables, keeps only types TABLE and VIEW (compared in upper
// case) and rows whose name matches exactly, and returns references for describeTable.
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

// Cells 0 to 4 are catalog, schema, name, type and remarks; the type is written in upper case and
// filtered by wantsTableType.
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

// Returns no rows when the driver lacks SQLProcedures; the fields were already set by readCatalog.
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
        // Requiring an index above 0 keeps a name that starts with ';' whole; for example
        // "usp_get;1" becomes "usp_get", and that stripped name is what the restriction is checked
        // against.
        if (semicolon > 0)
            procName.truncate(semicolon);
        // Cell 7 is the procedure type: SQL_PT_FUNCTION gives FUNCTION, and any other value,
        // unknown included, gives PROCEDURE.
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
    // Numbers the columns of each table in the order the driver returns them and restarts when the
    // table name changes; it counts rows that the exact check below skips, and it is used only
    // when ordinal position (cell 16) is NULL.
    int position = 0;
    QString lastTable;
    std::vector<DescribedColumn> described; // the MDB Tools driver gives no lengths: take them from a result
    for (const TextRow& row : rows) {
        if (cell(row, 2) != lastTable) {
            lastTable = cell(row, 2);
            position = 0;
            // For Access, the described result is fetched once per table that passes the name
            // check and is used to fill in missing sizes.
            if (flavor_ == Flavor::Access && matches(tableName, lastTable))
                described = describeTable({cell(row, 0), cell(row, 1), lastTable});
        }
        ++position;
        if (!matches(tableName, cell(row, 2)) || !matches(columnName, cell(row, 3)))
            continue;
        const int sqlType = cell(row, 4).toInt();
        const bool characters = isCharacterType(sqlType);
        std::optional<QString> size = opt(row, 6);
        // Fills a NULL column size from the described column of the same name, ignoring zero
        // sizes.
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
        // Character and binary columns report COLUMN_SIZE as a length, and all other columns
        // report it as a precision, with cell 8 as the scale.
        put(out, characters ? size : std::nullopt);        // length
        put(out, characters ? std::nullopt : opt(row, 6)); // precision
        put(out, characters ? std::nullopt : opt(row, 8)); // scale
        // The MDB Tools driver calls every column NOT NULL: unknown instead.
        const int nullable = cell(row, 10).toInt();
        // The output is "1" for nullable, "0" for not nullable and NULL when the value is unknown,
        // missing or comes from Access; cells 12 and 11 follow as default and remarks.
        put(out, isNullCell(row, 10) || nullable == SQL_NULLABLE_UNKNOWN || flavor_ == Flavor::Access
                     ? std::nullopt
                     : std::optional<QString>(nullable == SQL_NULLABLE ? QStringLiteral("1") : QStringLiteral("0")));
        put(out, opt(row, 12));
        put(out, opt(row, 11));
        out.endRow();
    }
}

// Runs "select * from <table> where 1=0" so the driver describes the columns without returning
// rows, then reads each column with SQLDescribeColW. Access names are wrapped in brackets, while
// other names use double quotes with inner quotes doubled, so a"b becomes "a""b". The catalog is
// not part of the name.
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
        // nameLength gives the full length even when the name was cut off, so it is clamped to the
        // 255 code units the buffer holds; a 300-unit name yields 255.
        d.name = QString::fromUtf16(reinterpret_cast<const char16_t*>(name),
                                    std::clamp<int>(nameLength, 0, int(std::size(name)) - 1));
        out.push_back(std::move(d));
    }
    return out;
}

// Uses the tables from tablesFor and numbers each column by its place in the result, starting at
// 1. A zero size becomes NULL, and default and remarks are always NULL.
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
            // Wraps a number as an optional string so it can share a conditional with
            // std::nullopt.
            const auto number = [](auto v) { return std::optional<QString>(QString::number(v)); };
            put(out, nonEmpty(t.catalog));
            put(out, nonEmpty(t.schema));
            put(out, t.name);
            put(out, d.name);
            put(out, QString::number(i + 1));
            put(out, QString::fromLatin1(sqlTypeName(d.sqlType)));
            put(out, characters && d.size ? number(d.size) : std::nullopt);
            put(out, !characters && d.size ? number(d.size) : std::nullopt);
            // For non-character columns the decimal digits serve as the scale, even when they are
            // 0.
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

} // namespace pelmar::db
