#pragma once
// What the SQL editor's completion offers at the caret: the context (a table
// after FROM, JOIN, INTO or UPDATE; a column after "alias." or "table.";
// anything elsewhere), the aliases of the statement's FROM and JOIN clauses,
// the quoting of names that need it, and the filtering of a list by the
// word typed so far.

#include "core/row_statements.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <string>
#include <unordered_set>

namespace pelmar
{

struct CompletionSyntax {
    IdentifierQuote quote = IdentifierQuote::Double;
    bool backtickQuotes = false; // `name` is a quoted name
    bool bracketQuotes = false;  // [name] is a quoted name
    bool hashComments = false;   // # starts a comment
    bool foldsToLower = false;   // PostgreSQL: an unquoted Name means name
    // Lower-case reserved words of the dialect: such a name is quoted.
    const std::unordered_set<std::string>* reserved = nullptr;
};

enum class CompletionKind { None, Tables, Columns, Any };

struct CompletionContext {
    CompletionKind kind = CompletionKind::None;
    QString prefix;         // the part of the name typed so far, without its quote
    qsizetype replaceStart; // where the typed name (its opening quote included) starts
    QString qualifier;      // Columns: the name before the ".", as meant (unquoted)
    QString table;          // Columns: the table it stands for, aliases resolved
};

// The context at `caret` (a character offset of `text`). The statement is
// the blank-line-separated block around the caret, cut at ";" outside
// strings. Inside a string or a comment: None.
CompletionContext completionContext(const QString& text, qsizetype caret, const CompletionSyntax& syntax);

struct TableReference {
    QString table; // unquoted, without its schema
    QString alias; // empty when none
};

// The tables of the FROM, JOIN, UPDATE and INTO clauses of one statement.
QList<TableReference> tableReferences(const QString& statement, const CompletionSyntax& syntax);
// The same for the statement around the caret of a text.
QList<TableReference> tableReferencesAt(const QString& text, qsizetype caret, const CompletionSyntax& syntax);

// Words most SQL servers reserve (lower case): names that are one of them
// are quoted.
const std::unordered_set<std::string>& commonReservedWords();

// True when `name` must be quoted to mean itself: not a plain word of
// letters, digits, "_" and "$" starting with a letter or "_", a reserved
// word, or (where names fold to lower case) a name with capitals.
bool needsQuotes(const QString& name, const CompletionSyntax& syntax);
// The name as it is inserted: quoted when it needs it.
QString insertionText(const QString& name, const CompletionSyntax& syntax);

// The entries of `sorted` that start with `prefix` (letter case ignored),
// in their order, at most `limit`.
QStringList filterByPrefix(const QStringList& sorted, const QString& prefix, int limit = 5000);

} // namespace pelmar
