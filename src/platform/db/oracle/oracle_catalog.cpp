// Catalog reads from the ALL_* dictionary views, restriction values bound.
// Oracle keeps unquoted names in upper case and a schema is a user, so the
// schema restrictions compare without regard to letter case (a connection's
// user name, which is its schema filter, is often typed in lower case).

#include "platform/db/oracle/oracle_driver.h"

#include "platform/db/errors.h"

namespace pelmar::db
{

namespace
{

// Collects "and" conditions with numbered bind markers; values stay in order, so the n-th value
// binds to :n.
struct Where {
    QByteArray sql;
    std::vector<ParamValue> values;

    // An empty value adds no condition. Each ? becomes :n, where n is the count of values so far,
    // so the second condition added writes :2.
    void add(const QByteArray& condition, const QString& value)
    {
        if (value.isEmpty())
            return;
        ParamValue v;
        v.type = ParamType::Text;
        v.isNull = false;
        v.text = value.toUtf8();
        values.push_back(v);
        QByteArray c = condition;
        c.replace("?", ':' + QByteArray::number(qulonglong(values.size())));
        sql += " and " + c;
    }
    // Returns pointers into values, valid only while this Where lives and no further value is
    // added.
    std::vector<const ParamValue*> binds() const
    {
        std::vector<const ParamValue*> out;
        for (const auto& v : values)
            out.push_back(&v);
        return out;
    }
};

} // namespace

// Builds one dictionary query for the requested catalog kind and runs it into out. Fields are set
// before the query is built, so an early return still leaves an empty result with its fields.
void OracleDriver::readCatalog(const CatalogRequest& r, ResultBuilder& out)
{
    session();
    out.setFields(catalogFields(r.kind));
    Where w;
    w.values.reserve(8);
    QByteArray sql;
    switch (r.kind) {
    case CatalogKind::Tables: {
        w.add("o.owner = upper(?)", r.value("TABLE_SCHEMA"));
        w.add("o.object_name = ?", r.value("TABLE_NAME"));
        // Only TABLE and VIEW enter the IN list, as quoted literals. For example, the types TABLE
        // and SYNONYM give 'TABLE'.
        QByteArray types;
        for (const QString& t : r.tableTypes())
            if (t == QLatin1String("TABLE") || t == QLatin1String("VIEW"))
                types += (types.isEmpty() ? "'" : ",'") + t.toLatin1() + "'";
        if (!r.tableTypes().isEmpty() && types.isEmpty())
            return; // only types Oracle does not have
        // The catalog column is null for every kind. Schema restrictions are upper-cased on the
        // bound value; name restrictions compare exactly.
        sql = "select null, o.owner, o.object_name, o.object_type, c.comments from all_objects o"
              " left join all_tab_comments c on c.owner = o.owner and c.table_name = o.object_name"
              " where o.object_type in (" +
              (types.isEmpty() ? QByteArray("'TABLE','VIEW'") : types) + ")" + w.sql +
              " order by o.owner, o.object_name";
        break;
    }
    case CatalogKind::Procedures:
        w.add("owner = upper(?)", r.value("PROCEDURE_SCHEMA"));
        w.add("object_name = ?", r.value("PROCEDURE_NAME"));
        w.add("object_type = upper(?)", r.value("PROCEDURE_TYPE"));
        sql = "select null, owner, object_name, object_type, null, null, 'PL/SQL' from all_objects"
              " where object_type in ('PROCEDURE','FUNCTION')" +
              w.sql + " order by owner, object_name";
        break;
    case CatalogKind::Columns:
        w.add("c.owner = upper(?)", r.value("TABLE_SCHEMA"));
        w.add("c.table_name = ?", r.value("TABLE_NAME"));
        w.add("c.column_name = ?", r.value("COLUMN_NAME"));
        // A length is reported only for character columns, which have char_used set. nullable 'Y'
        // becomes 1, anything else 0.
        sql = "select null, c.owner, c.table_name, c.column_name, c.column_id, c.data_type,"
              " case when c.char_used is not null then c.char_length end, c.data_precision, c.data_scale,"
              " case c.nullable when 'Y' then 1 else 0 end, c.data_default, m.comments from all_tab_columns c"
              " left join all_col_comments m on m.owner = c.owner and m.table_name = c.table_name"
              " and m.column_name = c.column_name where 1=1" +
              w.sql + " order by c.owner, c.table_name, c.column_id";
        break;
    case CatalogKind::Constraints:
        w.add("c.owner = upper(?)", r.value("TABLE_SCHEMA"));
        w.add("c.table_name = ?", r.value("TABLE_NAME"));
        w.add("c.constraint_name = ?", r.value("CONSTRAINT_NAME"));
        // decode maps P, R and U to their names and anything else to CHECK, and the where clause
        // admits only P, R, U and C. Correlated subqueries supply the key columns in position
        // order, plus the referenced table and its columns.
        sql = "select null, c.owner, c.table_name, c.constraint_name,"
              " decode(c.constraint_type, 'P', 'PRIMARY KEY', 'R', 'FOREIGN KEY', 'U', 'UNIQUE', 'CHECK'),"
              " (select listagg(k.column_name, ', ') within group (order by k.position) from all_cons_columns k"
              "  where k.owner = c.owner and k.constraint_name = c.constraint_name),"
              " (select p.table_name from all_constraints p where p.owner = c.r_owner"
              "  and p.constraint_name = c.r_constraint_name),"
              " (select listagg(k.column_name, ', ') within group (order by k.position) from all_cons_columns k"
              "  where k.owner = c.r_owner and k.constraint_name = c.r_constraint_name),"
              " c.search_condition from all_constraints c where c.constraint_type in ('P', 'R', 'U', 'C')" +
              w.sql + " order by c.owner, c.table_name, c.constraint_name";
        break;
    case CatalogKind::Indexes:
        w.add("i.table_owner = upper(?)", r.value("TABLE_SCHEMA"));
        w.add("i.table_name = ?", r.value("TABLE_NAME"));
        w.add("i.index_name = ?", r.value("INDEX_NAME"));
        // The primary flag is 1 when a primary-key constraint of the same table is backed by this
        // index. Columns are listed in index order.
        sql = "select null, i.table_owner, i.table_name, i.index_name,"
              " case i.uniqueness when 'UNIQUE' then 1 else 0 end,"
              " case when exists (select 1 from all_constraints p where p.owner = i.table_owner"
              "  and p.table_name = i.table_name and p.constraint_type = 'P' and p.index_name = i.index_name)"
              "  then 1 else 0 end,"
              " (select listagg(k.column_name, ', ') within group (order by k.column_position) from all_ind_columns k"
              "  where k.index_owner = i.owner and k.index_name = i.index_name),"
              " i.index_type from all_indexes i where 1=1" +
              w.sql + " order by i.table_owner, i.table_name, i.index_name";
        break;
    }
    run(sql, w.binds(), &out, nullptr, true, nullptr);
}

} // namespace pelmar::db
