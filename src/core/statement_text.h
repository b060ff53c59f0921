#pragma once
// Picking the statement to run out of an editor's text, and the small text
// rules around a run: which statements return rows, the status message of a
// plain statement, the duration text.

#include <QString>
#include <cstdint>

namespace pelmar
{

// The blank-line-separated block around the caret. `text` is the editor's
// whole text with CR LF line breaks; `caretOffset` counts characters before
// the caret (or the selection's start), each line break as two. The block is
// trimmed and loses one trailing ";". Empty when the caret sits on the upper
// of two empty lines.
QString GetCurrentStatement(const QString& text, qsizetype caretOffset);

// True when the statement returns a result set and runs through the query:
// its first four characters, lower-cased, are "sele", "show" or "desc".
bool returnsResultSet(const QString& statement);

// The text up to the first white-space character (the whole text when it has
// none). White space: C0 spaces, U+00A0, U+0085 and the Unicode space, line
// and paragraph separators.
QString firstWord(const QString& text);

// The status-log message of a plain statement: compared exactly, letter case
// included, on the first word ("create", "alter", "drop", "insert", "update",
// "delete"); empty for anything else.
QString statementMessage(const QString& statementText, std::int64_t rowsAffected);

// Drops the characters of code 32 and below at the end of a line.
QString stripTrailingBlanks(const QString& line);

// The duration text of a run: milliseconds / 1000 formatted "0.000" with the
// locale's decimal separator, followed by " sec".
QString durationText(std::int64_t milliseconds);

} // namespace pelmar
