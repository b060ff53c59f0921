#pragma once
// The tokenizer behind the SQL highlighter. It works on UTF-8 bytes (the
// editor styles bytes), line by line: the state at the end of one line (an
// open block comment, quote or dollar quote) is where the next line starts.

#include "platform/ui/sql_words.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace pelmar
{

// Token classes, also the editor's style numbers.
enum class SqlToken : std::uint8_t {
    Default, // blanks and line breaks
    Comment,
    DataType,
    DelimitedIdentifier,
    Function,
    Identifier,
    Key,
    Number,
    String,
    Symbol,
    TableName,
    Variable,
};
constexpr int kSqlTokenCount = 12;

QString sqlTokenName(SqlToken token);

struct SqlScanState {
    enum class Mode : std::uint8_t { Normal, BlockComment, SingleQuote, DoubleQuote, Backtick, Bracket, DollarQuote };
    Mode mode = Mode::Normal;
    bool escapes = false; // backslash escapes inside the open quote
    std::string tag;      // of an open dollar quote ("" for $$)
    bool operator==(const SqlScanState&) const = default;
};

class SqlScanner
{
public:
    explicit SqlScanner(HighlightDialect dialect = HighlightDialect::Standard);

    HighlightDialect dialect() const { return dialect_; }
    void setDialect(HighlightDialect dialect);
    // Names of the connection's tables; matched ignoring letter case.
    void setTableNames(const QStringList& names);
    bool hasTableName(std::string_view word) const;

    // Class of a bare word: keyword, data type, function, table name (in that
    // order of precedence) or identifier.
    SqlToken classifyWord(std::string_view word) const;

    // Reports consecutive tokens (offset, length, class) that cover all of
    // `text`, starting in `state` and leaving in it the state at the end.
    using Sink = std::function<void(std::size_t offset, std::size_t length, SqlToken token)>;
    void scan(std::string_view text, SqlScanState& state, const Sink& sink) const;

private:
    std::size_t scanQuoted(std::string_view text, std::size_t i, SqlScanState& state) const;

    HighlightDialect dialect_;
    const SqlWords* words_;
    std::unordered_set<std::string> tables_;
};

} // namespace pelmar
