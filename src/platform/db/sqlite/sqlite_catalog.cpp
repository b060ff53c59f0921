// Catalog kinds for SQLite: tables and views from sqlite_master, columns and
// indexes from the table-valued pragmas, constraints from the CREATE TABLE
// text. SQLite has no procedures or functions to list.

#include "core/sqlite_statement.h"
#include "platform/db/errors.h"
#include "platform/db/sqlite/create_table_parser.h"
#include "platform/db/sqlite/sqlite_driver.h"

#include <QRegularExpression>
#include <sqlite3.h>

namespace pelmar::db
{

namespace
{

// Wraps one prepared statement on the driver's handle. A failed prepare or step goes through
// SqliteDriver::fail, which is [[noreturn]] and throws, so no caller ever steps a statement that
// did not prepare.
class Stmt
{
public:
    Stmt(SqliteDriver& d, const char* sql) : d_(d)
    {
        int rc = SQLITE_OK;
        s_ = prepareStatement(d.handle(), sql, -1, rc);
        if (rc != SQLITE_OK)
            d.fail(rc);
    }
    Stmt& bind(int i, const QString& v)
    {
        const QByteArray u = v.toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes. That copy is needed because `u` is a local
        // that is destroyed when bind returns.
        sqlite3_bind_text(s_.get(), i, u.constData(), int(u.size()), SQLITE_TRANSIENT);
        return *this;
    }
    // Returns true for each row and false at SQLITE_DONE, and throws on any other code, so `while
    // (s.step())` loops stop cleanly at the end of the rows.
    bool step()
    {
        const int rc = sqlite3_step(s_.get());
        if (rc == SQLITE_ROW)
            return true;
        if (rc != SQLITE_DONE)
            d_.fail(rc);
        return false;
    }
    QString text(int c) const
    {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s_.get(), c));
        // SQL NULL yields a null pointer and so a null QString, which put() writes as a null cell.
        // The byte count is read after the text call, so it counts the UTF-8 form, and embedded
        // NUL bytes are kept.
        return p ? QString::fromUtf8(p, sqlite3_column_bytes(s_.get(), c)) : QString();
    }
    bool isNull(int c) const { return sqlite3_column_type(s_.get(), c) == SQLITE_NULL; }
    std::int64_t integer(int c) const { return sqlite3_column_int64(s_.get(), c); }

private:
    SqliteDriver& d_;
    SqliteStatement s_;
};

// A null QString becomes a null cell, while an empty but non-null string becomes zero bytes. Since
// text() returns null only for SQL NULL, this keeps NULL apart from ''.
void put(ResultBuilder& out, const QString& v)
{
    if (v.isNull()) {
        out.appendNull();
    } else {
        const QByteArray u = v.toUtf8();
        out.appendBytes(u.constData(), size_t(u.size()));
    }
}

// One sqlite_master row of one attached database. type is "TABLE" or "VIEW" (upper-cased by the
// query), and sql is the CREATE text that readConstraints parses.
struct Table {
    QString schema;
    QString name;
    QString type;
    QString sql;
};

// The attached databases a TABLE_CATALOG / TABLE_SCHEMA value names: a schema
// name, its file, or the connection's own database setting (= "main").
QStringList schemasFor(SqliteDriver& d, const CatalogRequest& r)
{
    QStringList out;
    Stmt s(d, "select name, file from pragma_database_list order by seq");
    while (s.step()) {
        const QString name = s.text(0);
        const QString file = s.text(1);
        bool keep = true;
        // Each key that is given must match, and an empty key places no filter. For example,
        // TABLE_SCHEMA="MAIN" keeps only main, because names compare case-insensitively.
        for (const char* key : {"TABLE_CATALOG", "TABLE_SCHEMA"}) {
            const QString v = r.value(key);
            if (v.isEmpty())
                continue;
            const bool match = v.compare(name, Qt::CaseInsensitive) == 0 || (!file.isEmpty() && v == file) ||
                               (name == u"main" && v == d.databasePath());
            keep = keep && match;
        }
        // With no filter, every attached database except temp is listed. temp appears only when a
        // filter names it.
        if (r.value("TABLE_CATALOG").isEmpty() && r.value("TABLE_SCHEMA").isEmpty() && name == u"temp")
            keep = false;
        if (keep)
            out << name;
    }
    return out;
}

// Doubles embedded quotes, so a"b becomes "a""b". The schema name is pasted into the SQL text
// because it cannot be bound as a parameter.
QString quoteIdent(const QString& name)
{
    QString q = name;
    q.replace(u'"', QLatin1String("\"\""));
    return u'"' + q + u'"';
}

std::vector<Table> tablesFor(SqliteDriver& d, const CatalogRequest& r, bool viewsToo)
{
    std::vector<Table> out;
    const QString only = r.value("TABLE_NAME");
    for (const QString& schema : schemasFor(d, r)) {
        // The backslash escape makes the underscore literal, so only names starting with "sqlite_"
        // are skipped, not names like "sqliteX". An empty TABLE_NAME matches every name; otherwise
        // the name must match exactly.
        const QByteArray sql = QStringLiteral("select name, upper(type), sql from %1.sqlite_master "
                                              "where type in ('table', 'view') and name not like 'sqlite\\_%' "
                                              "escape '\\' and (?1 = '' or name = ?1) order by name")
                                   .arg(quoteIdent(schema))
                                   .toUtf8();
        Stmt s(d, sql.constData());
        s.bind(1, only);
        while (s.step()) {
            Table t{schema, s.text(0), s.text(1), s.text(2)};
            // viewsToo is false for constraints and indexes, so views are dropped there but kept
            // for tables and columns.
            if (t.type == u"TABLE" || viewsToo)
                out.push_back(t);
        }
    }
    return out;
}

// Writes five cells per row: schema, null, name, type, null. The order must match the fields
// readCatalog set through catalogFields(Tables). wantsTableType filters on the upper-cased "TABLE"
// or "VIEW".
void readTables(SqliteDriver& d, const CatalogRequest& r, ResultBuilder& out)
{
    for (const Table& t : tablesFor(d, r, true)) {
        if (!r.wantsTableType(t.type))
            continue;
        put(out, t.schema);
        out.appendNull();
        put(out, t.name);
        put(out, t.type);
        out.appendNull();
        out.endRow();
    }
}

// "NUMERIC(12,2)" -> 12, 2; "VARCHAR(20)" -> 20.
void typeSizes(const QString& type, QString& base, int& a, int& b)
{
    // The lazy base group leaves the spaces before "(" to \s*, and the pattern is not anchored at
    // the end, so text after ")" is ignored. For example, "DECIMAL( 10 )" gives base "DECIMAL",
    // a=10, b=-1, and "TEXT" does not match, so base is "TEXT", a=0, b=-1.
    static const QRegularExpression re(QStringLiteral("^\\s*([^(]*?)\\s*\\(\\s*(\\d+)\\s*(?:,\\s*(\\d+)\\s*)?\\)"));
    const auto m = re.match(type);
    base = m.hasMatch() ? m.captured(1) : type;
    a = m.hasMatch() ? m.captured(2).toInt() : 0;
    b = m.hasMatch() && m.hasCaptured(3) ? m.captured(3).toInt() : -1;
}

void readColumns(SqliteDriver& d, const CatalogRequest& r, ResultBuilder& out)
{
    const QString onlyColumn = r.value("COLUMN_NAME");
    for (const Table& t : tablesFor(d, r, true)) {
        Stmt s(d, "select cid, name, type, \"notnull\", dflt_value from pragma_table_info(?1, ?2) order by cid");
        s.bind(1, t.name).bind(2, t.schema);
        while (s.step()) {
            if (!onlyColumn.isEmpty() && s.text(1) != onlyColumn)
                continue;
            QString base;
            int a = 0, b = -1;
            typeSizes(s.text(2), base, a, b);
            // NUM or DEC in the base moves the size into precision and scale instead of length.
            // "NUMERIC(12,2)" gives null, 12, 2; "VARCHAR(20)" gives 20, null, null; "NUMERIC(12)"
            // gives null, 12, null, because b stays -1.
            const bool numeric =
                base.contains(u"NUM", Qt::CaseInsensitive) || base.contains(u"DEC", Qt::CaseInsensitive);
            put(out, t.schema);
            out.appendNull();
            put(out, t.name);
            put(out, s.text(1));
            out.appendInt(s.integer(0) + 1);
            put(out, s.text(2));
            a && !numeric ? out.appendInt(a) : out.appendNull();
            a&& numeric ? out.appendInt(a) : out.appendNull();
            numeric&& b >= 0 ? out.appendInt(b) : out.appendNull();
            // The column is nullable exactly when the notnull flag is 0. dflt_value is the
            // default's SQL text and is NULL when there is none.
            out.appendBool(s.integer(3) == 0);
            s.isNull(4) ? out.appendNull() : put(out, s.text(4));
            out.appendNull();
            out.endRow();
        }
    }
}

void readConstraints(SqliteDriver& d, const CatalogRequest& r, ResultBuilder& out)
{
    const QString onlyName = r.value("CONSTRAINT_NAME");
    for (const Table& t : tablesFor(d, r, false)) {
        auto list = sqlite::parseCreateTable(t.sql);
        // Fixed order: primary key, foreign keys, checks, unique constraints.
        int counter[4] = {0, 0, 0, 0};
        const char* types[4] = {"PRIMARY KEY", "FOREIGN KEY", "CHECK", "UNIQUE"};
        const char* prefix[4] = {"pk_", "fk_", "ck_", "uq_"};
        // The outer loop over kinds groups the output in the fixed order, whatever order the
        // CREATE text uses. counter[k] counts every constraint of the kind, named ones included.
        for (int k = 0; k < 4; ++k) {
            for (auto& c : list) {
                if (c.type != QLatin1String(types[k]))
                    continue;
                // The count rises before the CONSTRAINT_NAME filter, so a made-up name does not
                // depend on the filter. Example: a table "orders" with an unnamed primary key and
                // two unnamed foreign keys gets pk_orders, fk_orders_1 and fk_orders_2.
                ++counter[k];
                // Unnamed constraints get a stable made-up name.
                if (c.name.isEmpty())
                    c.name =
                        QLatin1String(prefix[k]) + t.name + (k == 0 ? QString() : u'_' + QString::number(counter[k]));
                // The filter also sees made-up names, so asking for "pk_orders" finds an unnamed
                // primary key.
                if (!onlyName.isEmpty() && c.name != onlyName)
                    continue;
                put(out, t.schema);
                out.appendNull();
                put(out, t.name);
                put(out, c.name);
                put(out, c.type);
                // Columns are joined with a bare comma, for example "a,b". The referenced table
                // and columns stay null for every constraint that does not name them, so only
                // foreign keys fill them.
                put(out, c.columns.join(u','));
                c.referencedTable.isEmpty() ? out.appendNull() : put(out, c.referencedTable);
                c.referencedColumns.isEmpty() ? out.appendNull() : put(out, c.referencedColumns.join(u','));
                put(out, c.definition);
                out.endRow();
            }
        }
    }
}

void readIndexes(SqliteDriver& d, const CatalogRequest& r, ResultBuilder& out)
{
    const QString onlyName = r.value("INDEX_NAME");
    for (const Table& t : tablesFor(d, r, false)) {
        // origin "pk" marks the index SQLite made for a PRIMARY KEY. That flag becomes the second
        // boolean cell, after the unique flag.
        Stmt s(d, "select name, \"unique\", origin from pragma_index_list(?1, ?2) order by name");
        s.bind(1, t.name).bind(2, t.schema);
        while (s.step()) {
            const QString name = s.text(0);
            if (!onlyName.isEmpty() && name != onlyName)
                continue;
            QStringList columns;
            // A second statement is prepared and stepped while the outer one still has a row open.
            // Its arguments are the index name and schema, and seqno keeps the key column order.
            Stmt c(d, "select name from pragma_index_info(?1, ?2) order by seqno");
            c.bind(1, name).bind(2, t.schema);
            while (c.step())
                columns << c.text(0);
            put(out, t.schema);
            out.appendNull();
            put(out, t.name);
            put(out, name);
            out.appendBool(s.integer(1) != 0);
            out.appendBool(s.text(2) == u"pk");
            put(out, columns.join(u','));
            out.appendNull();
            out.endRow();
        }
    }
}

} // namespace

// Throws before touching out when there is no handle. The fields are set before the switch, so
// Procedures still returns an empty result with the proper columns.
void SqliteDriver::readCatalog(const CatalogRequest& request, ResultBuilder& out)
{
    if (!db_)
        throw DbError(QStringLiteral("Not connected"));
    out.setFields(catalogFields(request.kind));
    switch (request.kind) {
    case CatalogKind::Tables:
        readTables(*this, request, out);
        break;
    case CatalogKind::Procedures:
        break; // SQLite has none
    case CatalogKind::Columns:
        readColumns(*this, request, out);
        break;
    case CatalogKind::Constraints:
        readConstraints(*this, request, out);
        break;
    case CatalogKind::Indexes:
        readIndexes(*this, request, out);
        break;
    }
}

} // namespace pelmar::db
