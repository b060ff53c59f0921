#pragma once
// Statements that write one edited result row back to its table: UPDATE,
// INSERT and DELETE with every value bound as a named parameter (:p1, :p2,
// ...), never pasted into the text. Identifiers are quoted in the server's
// style; a NULL in a row's identifying values compares with IS NULL.

#include <QString>
#include <QVariant>
#include <utility>
#include <vector>

namespace pelmar
{

enum class IdentifierQuote { Double, Backtick, Bracket };

struct RowTable {
    QString schema; // may be empty
    QString name;
    IdentifierQuote quote = IdentifierQuote::Double;
};

struct ColumnValue {
    QString column;
    QVariant value; // invalid or null: NULL
};

struct RowStatement {
    QString sql;
    std::vector<std::pair<QString, QVariant>> params; // name without the colon, value
};

QString quoteIdentifier(const QString& name, IdentifierQuote quote);

RowStatement buildRowUpdate(const RowTable& table, const std::vector<ColumnValue>& set,
                            const std::vector<ColumnValue>& where);
RowStatement buildRowInsert(const RowTable& table, const std::vector<ColumnValue>& values);
RowStatement buildRowDelete(const RowTable& table, const std::vector<ColumnValue>& where);

} // namespace pelmar
