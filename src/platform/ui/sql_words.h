#pragma once
// Word lists of the SQL highlighter: reserved words, function names and data
// type names for each dialect, and the dialect a provider gets.

#include <QString>
#include <string>
#include <unordered_set>

namespace pelmar
{

enum class HighlightDialect { Standard, MySQL, PostgreSQL, SQLite, Oracle, MSSQL };

struct SqlWords {
    // Lower-case ASCII words.
    std::unordered_set<std::string> keywords;
    std::unordered_set<std::string> functions;
    std::unordered_set<std::string> dataTypes;
};

// The lists of one dialect (built once, shared).
const SqlWords& sqlWords(HighlightDialect dialect);

// Highlighter dialect of a provider name (exact, case-sensitive): "Oracle",
// "MySQL", "PostgreSQL" and "SQL Server" have their own; every other
// provider ("SQLite", "Access", "ODBC", ...) gets standard SQL.
HighlightDialect highlightDialectForProvider(const QString& provider);

QString highlightDialectName(HighlightDialect dialect);

} // namespace pelmar
