#pragma once
// The SQL highlighter of a connection tab, shared by all its editors: the
// dialect's word lists, the connection's table names and the look of each
// token class. Editors colour their text through it (SqlEditor attaches a
// per-editor QScintilla lexer that reads this object) and follow its
// changes at once.

#include "platform/ui/sql_scanner.h"

#include <QColor>
#include <QObject>
#include <QStringList>
#include <array>

namespace pelmar
{

// Look of one token class. An invalid colour means "the editor's own"
// (its text colour or background).
struct TokenStyle {
    QColor foreground;
    QColor background;
    bool bold = false;
    bool italic = false;
    bool operator==(const TokenStyle&) const = default;
};

class SqlLexer : public QObject
{
    Q_OBJECT
public:
    explicit SqlLexer(QObject* parent = nullptr);

    HighlightDialect dialect() const { return scanner_.dialect(); }
    void setDialect(HighlightDialect dialect);
    // Table names of the connection, highlighted as their own class
    // (letter case ignored).
    void setTableNames(const QStringList& names);
    const QStringList& tableNames() const { return tableNames_; }

    TokenStyle tokenStyle(SqlToken token) const { return styles_[size_t(token)]; }
    void setTokenStyle(SqlToken token, const TokenStyle& style);
    // The built-in look: comments green, functions fuchsia, keywords black,
    // numbers blue, strings red, data types maroon, table names olive,
    // variables teal, everything else in the editor's text colour.
    static TokenStyle defaultTokenStyle(SqlToken token);

    const SqlScanner& scanner() const { return scanner_; }

signals:
    // The dialect or the table names changed: text must be coloured again.
    void wordsChanged();
    // The look of a token class changed.
    void stylesChanged();

private:
    SqlScanner scanner_;
    QStringList tableNames_;
    std::array<TokenStyle, kSqlTokenCount> styles_;
};

} // namespace pelmar
