/*
 * Keeps the scanner, the table names and one look per token class for the editors of a connection
 * tab. Each setter compares against the current value and emits only on a real change. Dialect and
 * table names emit wordsChanged, which makes editors rescan; token looks emit stylesChanged, which
 * makes them reapply their styles.
 */
#include "platform/ui/sql_lexer.h"

namespace pelmar
{

SqlLexer::SqlLexer(QObject* parent) : QObject(parent)
{
    // Each token class starts with its built-in look.
    for (int i = 0; i < kSqlTokenCount; ++i)
        styles_[size_t(i)] = defaultTokenStyle(SqlToken(i));
}

void SqlLexer::setDialect(HighlightDialect dialect)
{
    if (dialect == scanner_.dialect())
        return;
    scanner_.setDialect(dialect);
    emit wordsChanged();
}

void SqlLexer::setTableNames(const QStringList& names)
{
    if (names == tableNames_)
        return;
    tableNames_ = names;
    scanner_.setTableNames(names);
    emit wordsChanged();
}

void SqlLexer::setTokenStyle(SqlToken token, const TokenStyle& style)
{
    TokenStyle& s = styles_[size_t(token)];
    if (s == style)
        return;
    s = style;
    emit stylesChanged();
}

TokenStyle SqlLexer::defaultTokenStyle(SqlToken token)
{
    TokenStyle s;
    switch (token) {
    case SqlToken::Comment:
        s.foreground = QColor(0x00, 0x80, 0x00);
        break;
    case SqlToken::Function:
        s.foreground = QColor(0xFF, 0x00, 0xFF);
        break;
    case SqlToken::Key:
        s.foreground = QColor(0x00, 0x00, 0x00);
        break;
    case SqlToken::Number:
        s.foreground = QColor(0x00, 0x00, 0xFF);
        break;
    case SqlToken::String:
        s.foreground = QColor(0xFF, 0x00, 0x00);
        break;
    case SqlToken::DataType:
        s.foreground = QColor(0x80, 0x00, 0x00);
        break;
    case SqlToken::TableName:
        s.foreground = QColor(0x80, 0x80, 0x00);
        break;
    case SqlToken::Variable:
        s.foreground = QColor(0x00, 0x80, 0x80);
        break;
    // Other classes keep invalid colours and no bold or italic, so they show in the editor's own
    // colours.
    default:
        break;
    }
    return s;
}

} // namespace pelmar
