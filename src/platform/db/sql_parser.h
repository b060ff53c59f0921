#pragma once
// Finds parameters (":name") and macros ("&name") in SQL text, skipping
// string literals, quoted identifiers, comments, "::" casts, ":=" and
// dollar-quoted bodies, and builds the text a driver sends: macros pasted in,
// parameters replaced by the driver's placeholders. Names compare without
// regard to letter case; the first spelling of a name is kept.

#include <QString>
#include <QStringList>
#include <vector>

namespace pelmar::db
{

// The lexical rules of one server's SQL, given by its driver.
struct SqlDialect {
    bool dollarQuotes = false;     // PostgreSQL $tag$ ... $tag$ bodies
    bool backtickQuotes = false;   // MySQL `identifier`
    bool bracketQuotes = false;    // Access / SQL Server [identifier]
    bool hashComments = false;     // MySQL "# comment"
    bool backslashEscapes = false; // MySQL 'it\'s'
    // How a driver wants parameter number n (0-based, one per distinct name)
    // written in the text it sends.
    enum class Placeholder {
        Dollar /* $1 */,
        QuestionNumbered /* ?1 */,
        Question /* ? per occurrence */,
        ColonNumbered /* :1 */
    };
    Placeholder placeholder = Placeholder::Question;
};

// One marker found in the text.
struct SqlMarker {
    enum class Kind { Param, Macro } kind;
    qsizetype start = 0;  // position of the ':' or '&'
    qsizetype length = 0; // marker and name
    int index = 0;        // into ParsedSql::params or ::macros
};

struct ParsedSql {
    QStringList params;             // distinct names, in order of first appearance
    QStringList macros;             // distinct names, in order of first appearance
    std::vector<SqlMarker> markers; // every occurrence, in text order
};

ParsedSql parseSql(const QString& sql, const SqlDialect& dialect = {});

// The text to send. `macroValues` is indexed like parsed.macros. `bindOrder`
// receives, for each placeholder the driver must bind (in placeholder order),
// the index into parsed.params: one entry per distinct name for the numbered
// styles, one per occurrence for Placeholder::Question.
QString expandSql(const QString& sql, const ParsedSql& parsed, const QStringList& macroValues,
                  const SqlDialect& dialect, std::vector<int>& bindOrder);

} // namespace pelmar::db
