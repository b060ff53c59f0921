// Catalog reads from information_schema, restriction values bound as
// parameters. MySQL has no catalogs (TABLE_CATALOG is always "def"), so the
// TABLE_CATALOG and PROCEDURE_CATALOG restrictions are not used; the schema
// is the database.

#include "platform/db/mysql/mysql_driver.h"

#include "platform/db/errors.h"

namespace pelmar::db
{

namespace
{

// Collects "and <column> = ?" conditions with their values.
struct Where {
    // Each condition starts with " and", so it can follow the queries' "where 1=1" whether or not
    // other conditions come before it.
    QByteArray sql;
    // Values stay in the order their "?" placeholders were appended, which is the order they are
    // bound in.
    std::vector<QByteArray> values;

    // An empty value means no restriction: it adds neither a condition nor a value. For example,
    // TABLE_SCHEMA "shop" adds " and t.table_schema = ?" with "shop" bound.
    void equals(const char* column, const QString& value)
    {
        if (value.isEmpty())
            return;
        sql += QByteArray(" and ") + column + " = ?";
        values.push_back(value.toUtf8());
    }
    // A list {"TABLE", "VIEW"} adds " and <expression> in (?,?)" and two values; an empty list
    // adds nothing.
    void oneOf(const char* expression, const QStringList& list)
    {
        if (list.isEmpty())
            return;
        sql += QByteArray(" and ") + expression + " in (";
        for (int i = 0; i < list.size(); ++i) {
            sql += i ? ",?" : "?";
            values.push_back(list[i].toUtf8());
        }
        sql += ")";
    }
};

// Shown as the table type and also used as its filter, so a type restriction matches the names the
// rows show: 'BASE TABLE' becomes 'TABLE', and 'view' would become 'VIEW'.
const char* const kTableType = "case t.table_type when 'BASE TABLE' then 'TABLE' else upper(t.table_type) end";

} // namespace

void MysqlDriver::readCatalog(const CatalogRequest& r, ResultBuilder& out)
{
    // The fields are set before the query runs, because catalogQuery reads every column as text
    // into fields that must already exist.
    out.setFields(catalogFields(r.kind));
    Where w;
    QByteArray sql;
    switch (r.kind) {
    case CatalogKind::Tables:
        w.equals("t.table_schema", r.value("TABLE_SCHEMA"));
        w.equals("t.table_name", r.value("TABLE_NAME"));
        w.oneOf(kTableType, r.tableTypes());
        sql = QByteArray("select t.table_catalog, t.table_schema, t.table_name, ") + kTableType +
              ", t.table_comment from information_schema.tables t where 1=1" + w.sql +
              " order by t.table_schema, t.table_name";
        break;
    case CatalogKind::Procedures:
        w.equals("r.routine_schema", r.value("PROCEDURE_SCHEMA"));
        w.equals("r.routine_name", r.value("PROCEDURE_NAME"));
        // Upper-cased so that "function" matches the server's 'FUNCTION'.
        w.equals("r.routine_type", r.value("PROCEDURE_TYPE").toUpper());
        // The subquery joins the parameters as "mode name type" in declaration order, skipping
        // position 0, which is a function's return value; the return type appears only for
        // functions.
        sql = "select r.routine_catalog, r.routine_schema, r.routine_name, r.routine_type,"
              " (select group_concat(concat_ws(' ', p.parameter_mode, p.parameter_name, p.dtd_identifier)"
              "   order by p.ordinal_position separator ', ')"
              "  from information_schema.parameters p where p.specific_schema = r.routine_schema"
              "  and p.specific_name = r.specific_name and p.ordinal_position > 0),"
              " case when r.routine_type = 'FUNCTION' then r.dtd_identifier end, r.routine_body"
              " from information_schema.routines r where 1=1" +
              w.sql + " order by r.routine_schema, r.routine_name, r.routine_type";
        break;
    case CatalogKind::Columns:
        w.equals("c.table_schema", r.value("TABLE_SCHEMA"));
        w.equals("c.table_name", r.value("TABLE_NAME"));
        w.equals("c.column_name", r.value("COLUMN_NAME"));
        // The precision column falls back to the datetime precision when there is no numeric one,
        // and the nullable column is the comparison's result rather than 'YES'/'NO'.
        sql = "select c.table_catalog, c.table_schema, c.table_name, c.column_name, c.ordinal_position,"
              " c.column_type, c.character_maximum_length, coalesce(c.numeric_precision, c.datetime_precision),"
              " c.numeric_scale, c.is_nullable = 'YES', c.column_default, c.column_comment"
              " from information_schema.columns c where 1=1" +
              w.sql + " order by c.table_schema, c.table_name, c.ordinal_position";
        break;
    case CatalogKind::Constraints:
        w.equals("tc.table_schema", r.value("TABLE_SCHEMA"));
        w.equals("tc.table_name", r.value("TABLE_NAME"));
        w.equals("tc.constraint_name", r.value("CONSTRAINT_NAME"));
        // Key columns come from key_column_usage, check expressions from
        // check_constraints, referential actions from referential_constraints.
        sql = "select tc.constraint_catalog, tc.table_schema, tc.table_name, tc.constraint_name, tc.constraint_type,"
              " (select group_concat(k.column_name order by k.ordinal_position separator ', ')"
              "  from information_schema.key_column_usage k where k.constraint_schema = tc.constraint_schema"
              "  and k.table_name = tc.table_name and k.constraint_name = tc.constraint_name),"
              " rc.referenced_table_name,"
              " (select group_concat(k.referenced_column_name order by k.ordinal_position separator ', ')"
              "  from information_schema.key_column_usage k where k.constraint_schema = tc.constraint_schema"
              "  and k.table_name = tc.table_name and k.constraint_name = tc.constraint_name),"
              " case when tc.constraint_type = 'CHECK' then"
              "   (select cc.check_clause from information_schema.check_constraints cc"
              "    where cc.constraint_schema = tc.constraint_schema and cc.table_name = tc.table_name"
              "    and cc.constraint_name = tc.constraint_name limit 1)"
              "  when tc.constraint_type = 'FOREIGN KEY' then"
              "   concat('ON UPDATE ', rc.update_rule, ' ON DELETE ', rc.delete_rule) end"
              " from information_schema.table_constraints tc"
              " left join information_schema.referential_constraints rc"
              "  on rc.constraint_schema = tc.constraint_schema and rc.table_name = tc.table_name"
              "  and rc.constraint_name = tc.constraint_name and tc.constraint_type = 'FOREIGN KEY'"
              " where 1=1" +
              w.sql +
              " order by tc.table_schema, tc.table_name,"
              " field(tc.constraint_type, 'PRIMARY KEY', 'FOREIGN KEY', 'CHECK', 'UNIQUE'), tc.constraint_name";
        break;
    case CatalogKind::Indexes:
        w.equals("s.table_schema", r.value("TABLE_SCHEMA"));
        w.equals("s.table_name", r.value("TABLE_NAME"));
        w.equals("s.index_name", r.value("INDEX_NAME"));
        // statistics has one row per index column; grouping makes one row per index. The index is
        // unique when none of its rows is non-unique, and the columns are listed in index order.
        // Because false sorts before true, PRIMARY comes first for each table.
        sql = "select s.table_catalog, s.table_schema, s.table_name, s.index_name, max(s.non_unique) = 0,"
              " s.index_name = 'PRIMARY', group_concat(s.column_name order by s.seq_in_index separator ', '),"
              " max(s.index_type) from information_schema.statistics s where 1=1" +
              w.sql +
              " group by s.table_catalog, s.table_schema, s.table_name, s.index_name"
              " order by s.table_schema, s.table_name, s.index_name <> 'PRIMARY', s.index_name";
        break;
    }
    // Only one condition set was built, so its values match the placeholders in the chosen query.
    catalogQuery(sql, w.values, out);
}

} // namespace pelmar::db
