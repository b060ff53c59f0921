/*
 * Builds single-row UPDATE, INSERT and DELETE statements. Each builder starts an empty
 * RowStatement and quotes every identifier with the table's quote style. Each non-null value goes
 * to bind, which appends it to params and returns its placeholder. A null is written as the
 * literal NULL in SET and VALUES lists and as IS NULL in WHERE, and takes no parameter.
 */
#include "core/row_statements.h"

#include <QStringList>

namespace pelmar
{

QString quoteIdentifier(const QString& name, IdentifierQuote quote)
{
    // Every style wraps the name and doubles its closing character inside it: a`b becomes `a``b`,
    // x]y becomes [x]]y], and a"b becomes "a""b".
    switch (quote) {
    case IdentifierQuote::Backtick: {
        QString n = name;
        return QLatin1Char('`') + n.replace(QLatin1Char('`'), QStringLiteral("``")) + QLatin1Char('`');
    }
    case IdentifierQuote::Bracket: {
        QString n = name;
        return QLatin1Char('[') + n.replace(QLatin1Char(']'), QStringLiteral("]]")) + QLatin1Char(']');
    }
    case IdentifierQuote::Double:
        break;
    }
    QString n = name;
    return QLatin1Char('"') + n.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

namespace
{

QString tableName(const RowTable& t)
{
    const QString name = quoteIdentifier(t.name, t.quote);
    // Schema and name are quoted apart, so a dot inside either stays part of that identifier:
    // schema s and table t give "s"."t".
    return t.schema.isEmpty() ? name : quoteIdentifier(t.schema, t.quote) + QLatin1Char('.') + name;
}

QString bind(RowStatement& st, const QVariant& value)
{
    // Numbers count on from the params already bound, so placeholders follow their order in the
    // text: two bound SET values take p1 and p2, and the first WHERE value takes p3.
    const QString name = QStringLiteral("p%1").arg(st.params.size() + 1);
    st.params.emplace_back(name, value);
    return QLatin1Char(':') + name;
}

bool isNull(const QVariant& v)
{
    return !v.isValid() || v.isNull();
}

QString whereClause(RowStatement& st, const RowTable& t, const std::vector<ColumnValue>& where)
{
    QStringList parts;
    for (const ColumnValue& c : where) {
        const QString col = quoteIdentifier(c.column, t.quote);
        parts << (isNull(c.value) ? col + QStringLiteral(" IS NULL") : col + QStringLiteral(" = ") + bind(st, c.value));
    }
    return QStringLiteral(" WHERE ") + parts.join(QStringLiteral(" AND "));
}

} // namespace

RowStatement buildRowUpdate(const RowTable& table, const std::vector<ColumnValue>& set,
                            const std::vector<ColumnValue>& where)
{
    RowStatement st;
    QStringList assignments;
    // Example: set a=1, b=null and where id=5 on table t give UPDATE "t" SET "a" = :p1, "b" = NULL
    // WHERE "id" = :p2, with params p1=1 and p2=5.
    for (const ColumnValue& c : set)
        assignments << quoteIdentifier(c.column, table.quote) + QStringLiteral(" = ") +
                           (isNull(c.value) ? QStringLiteral("NULL") : bind(st, c.value));
    st.sql =
        QStringLiteral("UPDATE ") + tableName(table) + QStringLiteral(" SET ") + assignments.join(QStringLiteral(", "));
    st.sql += whereClause(st, table, where);
    return st;
}

RowStatement buildRowInsert(const RowTable& table, const std::vector<ColumnValue>& values)
{
    RowStatement st;
    if (values.empty()) {
        // With no columns, the backtick style writes empty column and value lists and the other
        // styles write DEFAULT VALUES, so every column takes its default.
        st.sql = QStringLiteral("INSERT INTO ") + tableName(table) +
                 (table.quote == IdentifierQuote::Backtick ? QStringLiteral(" () VALUES ()")
                                                           : QStringLiteral(" DEFAULT VALUES"));
        return st;
    }
    QStringList columns, placeholders;
    for (const ColumnValue& c : values) {
        columns << quoteIdentifier(c.column, table.quote);
        placeholders << (isNull(c.value) ? QStringLiteral("NULL") : bind(st, c.value));
    }
    st.sql = QStringLiteral("INSERT INTO ") + tableName(table) + QStringLiteral(" (") +
             columns.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (") +
             placeholders.join(QStringLiteral(", ")) + QLatin1Char(')');
    return st;
}

RowStatement buildRowDelete(const RowTable& table, const std::vector<ColumnValue>& where)
{
    RowStatement st;
    st.sql = QStringLiteral("DELETE FROM ") + tableName(table);
    st.sql += whereClause(st, table, where);
    return st;
}

} // namespace pelmar
