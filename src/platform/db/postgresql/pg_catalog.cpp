// Catalog kinds for PostgreSQL from pg_catalog, and the base table and type
// names of a fetched result. Restriction values are always bound parameters.

#include "platform/db/errors.h"
#include "platform/db/postgresql/pg_driver.h"
#include "platform/db/postgresql/pg_result.h"

#include <cstdlib>

namespace pelmar::db
{

namespace
{

// Every query takes $1 catalog, $2 schema, $3 object name, $4 sub-object name
// ('' = no restriction). System schemas are left out unless asked for.
const char* const kTables = R"SQL(
select current_database(), n.nspname, c.relname,
       case c.relkind when 'v' then 'VIEW' when 'm' then 'MATERIALIZED VIEW'
                      when 'f' then 'FOREIGN TABLE' else 'TABLE' end,
       obj_description(c.oid, 'pg_class')
from pg_class c join pg_namespace n on n.oid = c.relnamespace
where c.relkind in ('r', 'p', 'v', 'm', 'f')
  and ($1 = '' or $1 = current_database())
  and (n.nspname = $2 or ($2 = '' and n.nspname <> 'information_schema' and n.nspname !~ '^pg_'))
  and ($3 = '' or c.relname = $3)
order by n.nspname, c.relname)SQL";

// The fourth restriction is matched against the computed 'PROCEDURE' or 'FUNCTION' label, which
// readCatalog() upper-cases first; ordering by oid keeps overloads of one name in a stable order.
const char* const kProcedures = R"SQL(
select current_database(), n.nspname, p.proname,
       case p.prokind when 'p' then 'PROCEDURE' else 'FUNCTION' end,
       pg_get_function_arguments(p.oid), pg_get_function_result(p.oid), l.lanname
from pg_proc p join pg_namespace n on n.oid = p.pronamespace join pg_language l on l.oid = p.prolang
where ($1 = '' or $1 = current_database())
  and (n.nspname = $2 or ($2 = '' and n.nspname <> 'information_schema' and n.nspname !~ '^pg_'))
  and ($3 = '' or p.proname = $3)
  and ($4 = '' or $4 = case p.prokind when 'p' then 'PROCEDURE' else 'FUNCTION' end)
order by n.nspname, p.proname, p.oid)SQL";

// attnum > 0 and attisdropped leave out system and dropped columns. The three case expressions
// give null unless atttypmod exceeds 4; for the last two the modifier minus 4 is split into its
// high and low 16 bits, so 655366 gives 10 and 2.
const char* const kColumns = R"SQL(
select current_database(), n.nspname, c.relname, a.attname, a.attnum::int8,
       format_type(a.atttypid, a.atttypmod),
       case when a.atttypid in (1042, 1043) and a.atttypmod > 4 then a.atttypmod - 4 end,
       case when a.atttypid = 1700 and a.atttypmod > 4 then ((a.atttypmod - 4) >> 16) & 65535 end,
       case when a.atttypid = 1700 and a.atttypmod > 4 then (a.atttypmod - 4) & 65535 end,
       not a.attnotnull, pg_get_expr(d.adbin, d.adrelid), col_description(c.oid, a.attnum)
from pg_attribute a join pg_class c on c.oid = a.attrelid join pg_namespace n on n.oid = c.relnamespace
left join pg_attrdef d on d.adrelid = a.attrelid and d.adnum = a.attnum
where a.attnum > 0 and not a.attisdropped and c.relkind in ('r', 'p', 'v', 'm', 'f')
  and ($1 = '' or $1 = current_database())
  and (n.nspname = $2 or ($2 = '' and n.nspname <> 'information_schema' and n.nspname !~ '^pg_'))
  and ($3 = '' or c.relname = $3)
  and ($4 = '' or a.attname = $4)
order by n.nspname, c.relname, a.attnum)SQL";

// Key columns come out as comma-joined names in conkey/confkey order via WITH ORDINALITY; for
// constraints without a referenced table the two referenced-side columns are null. position(...)
// in 'pfcux' sorts primary keys first, then foreign, check, unique and exclusion constraints.
const char* const kConstraints = R"SQL(
select current_database(), n.nspname, c.relname, k.conname,
       case k.contype when 'p' then 'PRIMARY KEY' when 'f' then 'FOREIGN KEY' when 'c' then 'CHECK'
                      when 'u' then 'UNIQUE' else 'EXCLUDE' end,
       (select string_agg(a.attname, ',' order by u.ord)
          from unnest(k.conkey) with ordinality u(num, ord)
          join pg_attribute a on a.attrelid = k.conrelid and a.attnum = u.num),
       (select r.relname from pg_class r where r.oid = k.confrelid),
       (select string_agg(a.attname, ',' order by u.ord)
          from unnest(k.confkey) with ordinality u(num, ord)
          join pg_attribute a on a.attrelid = k.confrelid and a.attnum = u.num),
       pg_get_constraintdef(k.oid)
from pg_constraint k join pg_class c on c.oid = k.conrelid join pg_namespace n on n.oid = c.relnamespace
where k.contype in ('p', 'f', 'c', 'u', 'x')
  and ($1 = '' or $1 = current_database())
  and (n.nspname = $2 or ($2 = '' and n.nspname <> 'information_schema' and n.nspname !~ '^pg_'))
  and ($3 = '' or c.relname = $3)
  and ($4 = '' or k.conname = $4)
order by n.nspname, c.relname, position(k.contype in 'pfcux'), k.conname)SQL";

// Only the key columns (indnkeyatts) are listed, each as the expression pg_get_indexdef returns
// for its position, so INCLUDE columns are left out; the access method name is upper-cased.
const char* const kIndexes = R"SQL(
select current_database(), n.nspname, t.relname, i.relname, x.indisunique, x.indisprimary,
       (select string_agg(pg_get_indexdef(x.indexrelid, k + 1, true), ',' order by k)
          from generate_series(0, x.indnkeyatts - 1) k),
       upper(am.amname)
from pg_index x join pg_class i on i.oid = x.indexrelid join pg_class t on t.oid = x.indrelid
join pg_namespace n on n.oid = t.relnamespace join pg_am am on am.oid = i.relam
where ($1 = '' or $1 = current_database())
  and (n.nspname = $2 or ($2 = '' and n.nspname <> 'information_schema' and n.nspname !~ '^pg_'))
  and ($3 = '' or t.relname = $3)
  and ($4 = '' or i.relname = $4)
order by n.nspname, t.relname, i.relname)SQL";

// Copies every column of every row as text or NULL; with typeFilter set, rows whose value in
// typeColumn is not a wanted table type are skipped.
void copyRows(const PGresult* r, ResultBuilder& out, int typeColumn, const CatalogRequest* typeFilter)
{
    const int rows = PQntuples(r);
    const int cols = PQnfields(r);
    for (int row = 0; row < rows; ++row) {
        if (typeFilter && !typeFilter->wantsTableType(QString::fromUtf8(PQgetvalue(r, row, typeColumn))))
            continue;
        for (int c = 0; c < cols; ++c) {
            if (PQgetisnull(r, row, c))
                out.appendNull();
            else
                out.appendText(PQgetvalue(r, row, c), size_t(PQgetlength(r, row, c)));
        }
        out.endRow();
    }
}

} // namespace

void PgDriver::readCatalog(const CatalogRequest& request, ResultBuilder& out)
{
    // Fields are set before any query runs, so even when the query throws the builder already has
    // the catalog's column layout.
    out.setFields(catalogFields(request.kind));
    const char* sql = nullptr;
    // Restriction names default to the TABLE_* keys; a null sub means the query takes no fourth
    // parameter.
    const char *catalog = "TABLE_CATALOG", *schema = "TABLE_SCHEMA", *name = "TABLE_NAME", *sub = nullptr;
    switch (request.kind) {
    case CatalogKind::Tables:
        sql = kTables;
        break;
    case CatalogKind::Procedures:
        sql = kProcedures;
        catalog = "PROCEDURE_CATALOG";
        schema = "PROCEDURE_SCHEMA";
        name = "PROCEDURE_NAME";
        sub = "PROCEDURE_TYPE";
        break;
    case CatalogKind::Columns:
        sql = kColumns;
        sub = "COLUMN_NAME";
        break;
    case CatalogKind::Constraints:
        sql = kConstraints;
        sub = "CONSTRAINT_NAME";
        break;
    case CatalogKind::Indexes:
        sql = kIndexes;
        sub = "INDEX_NAME";
        break;
    }
    // Only the sub-object value is trimmed; the other restrictions are passed as given.
    std::vector<QByteArray> params{request.value(catalog).toUtf8(), request.value(schema).toUtf8(),
                                   request.value(name).toUtf8(),
                                   sub ? request.value(sub).trimmed().toUtf8() : QByteArray("")};
    // Procedure type labels in kProcedures are upper case, so 'procedure' also matches.
    if (request.kind == CatalogKind::Procedures)
        params[3] = params[3].toUpper();
    // kTables uses only $1 to $3, so the unused fourth value is dropped to match its parameter
    // count.
    if (!sub)
        params.pop_back();
    // A missing restriction becomes '' rather than NULL: a NULL parameter would make the "$n = ''"
    // tests null and filter out every row.
    for (auto& p : params)
        if (p.isNull())
            p = QByteArray("");
    const PgResult g(run(sql, params));
    // Column 3 of kTables holds the table type, the only kind filtered on the client side.
    copyRows(g.get(), out, 3, request.kind == CatalogKind::Tables ? &request : nullptr);
}

void PgDriver::resolveNames(ResultBuilder& out)
{
    // One look-up at the end of a fetch: base table and column names (for
    // editing result rows) and names of types that are not built in.
    // Failures are ignored: the rows are there, only the names are missing.
    if (!isConnected() || PQtransactionStatus(conn_) == PQTRANS_INERROR)
        return;
    // Builds Postgres array literals of the columns that reference a base table: two columns of
    // table 16384 at positions 1 and 3 give tables "{16384,16384}" and columns "{1,3}". A type
    // goes in only when its field has no native type yet and typeNames_ has no entry.
    QByteArray tables = "{", columns = "{", types = "{";
    bool anyTable = false, anyType = false;
    for (size_t c = 0; c < baseRefs_.size(); ++c) {
        // Zero table oids and non-positive column numbers are skipped.
        if (baseRefs_[c].first && baseRefs_[c].second > 0) {
            tables += (anyTable ? "," : "") + QByteArray::number(baseRefs_[c].first);
            columns += (anyTable ? "," : "") + QByteArray::number(baseRefs_[c].second);
            anyTable = true;
        }
        if (out.fieldAt(int(c)).nativeType.isEmpty() && typeNames_.find(typeOids_[c]) == typeNames_.end()) {
            types += (anyType ? "," : "") + QByteArray::number(typeOids_[c]);
            anyType = true;
        }
    }
    tables += "}";
    columns += "}";
    types += "}";
    const bool savepoint = inTransaction();
    try {
        // Inside the user's transaction a failing look-up must not abort it.
        if (savepoint)
            PQclear(run("savepoint pelmar_names"));
        if (anyType) {
            const PgResult g(
                run("select oid, format_type(oid, null) from pg_type where oid = any($1::oid[])", {types}));
            // Found names are added to typeNames_ and reused by later fetches, which then skip
            // those oids.
            for (int r = 0; r < PQntuples(g.get()); ++r)
                typeNames_[unsigned(std::strtoul(PQgetvalue(g.get(), r, 0), nullptr, 10))] =
                    QString::fromUtf8(PQgetvalue(g.get(), r, 1));
        }
        if (anyTable) {
            const PgResult g(run("select c.oid, a.attnum, n.nspname, c.relname, a.attname "
                                 "from unnest($1::oid[], $2::int2[]) u(rel, num) "
                                 "join pg_class c on c.oid = u.rel join pg_namespace n on n.oid = c.relnamespace "
                                 "join pg_attribute a on a.attrelid = u.rel and a.attnum = u.num",
                                 {tables, columns}));
            for (int r = 0; r < PQntuples(g.get()); ++r) {
                const unsigned rel = unsigned(std::strtoul(PQgetvalue(g.get(), r, 0), nullptr, 10));
                const int num = std::atoi(PQgetvalue(g.get(), r, 1));
                // Several result columns can reference the same base column, so every one is
                // checked against each returned row.
                for (size_t c = 0; c < baseRefs_.size(); ++c) {
                    if (baseRefs_[c].first != rel || baseRefs_[c].second != num)
                        continue;
                    FieldInfo& f = out.fieldAt(int(c));
                    f.baseSchema = QString::fromUtf8(PQgetvalue(g.get(), r, 2));
                    f.baseTable = QString::fromUtf8(PQgetvalue(g.get(), r, 3));
                    f.baseColumn = QString::fromUtf8(PQgetvalue(g.get(), r, 4));
                }
            }
        }
        if (savepoint)
            PQclear(run("release savepoint pelmar_names"));
    } catch (const ServerError&) {
        // Only ServerError is handled; the rollback uses PQexec directly and ignores its outcome,
        // so a failed look-up does not reach the caller.
        if (savepoint && isConnected())
            PQclear(PQexec(conn_, "rollback to savepoint pelmar_names"));
    }
    // Runs even after a failed look-up, filling native types from whatever typeNames_ holds,
    // including names cached by earlier fetches.
    for (size_t c = 0; c < typeOids_.size(); ++c) {
        FieldInfo& f = out.fieldAt(int(c));
        if (f.nativeType.isEmpty())
            if (auto it = typeNames_.find(typeOids_[c]); it != typeNames_.end())
                f.nativeType = it->second;
    }
}

} // namespace pelmar::db
