#pragma once
// Splitting a script into the statements it holds, to run them one after
// another. A statement ends at a blank line (as when one statement is picked
// at the caret) or at a ";" that ends a line, outside strings, quoted names,
// comments and dollar-quoted bodies; the ";" is not part of it. With
// `delimiterLines` (the MySQL command-line client's way), a line
// "DELIMITER xx" makes "xx" the end of a statement wherever it stands outside
// strings and comments, until the next DELIMITER line; blank lines then do
// not end a statement (a procedure body may hold them). A piece that holds
// only comments or blanks is no statement.

#include <QList>
#include <QString>

namespace pelmar
{

struct ScriptSyntax {
    bool dollarQuotes = false;     // PostgreSQL $tag$ ... $tag$
    bool backtickQuotes = false;   // MySQL `name`
    bool bracketQuotes = false;    // Access [name]
    bool hashComments = false;     // MySQL # comment
    bool backslashEscapes = false; // MySQL 'it\'s'
    bool delimiterLines = false;   // MySQL DELIMITER lines
};

struct ScriptStatement {
    QString text; // trimmed, lines joined with "\r\n"
    int line = 0; // first line of the statement in the script, from 0
};

QList<ScriptStatement> splitScript(const QString& script, const ScriptSyntax& syntax);

} // namespace pelmar
