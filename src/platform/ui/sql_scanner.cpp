/*
 * Tokenizes SQL one line at a time, aware of the dialect. scan reports contiguous (start, length,
 * token) pieces that cover every byte of its chunk. Block comments, strings, quoted identifiers
 * and dollar quotes left open at the chunk's end are carried in SqlScanState to the next call.
 * Words are checked against the dialect's word sets and then against a lower-cased set of table
 * names.
 */
#include "platform/ui/sql_scanner.h"

namespace pelmar
{

namespace
{

using Mode = SqlScanState::Mode;

// Returns 0 past the end, so lookaheads like c2 never read out of range. Because 0 is at most ' ',
// a MySQL "--" at the very end of a chunk counts as followed by a blank.
unsigned char at(std::string_view s, std::size_t i)
{
    return i < s.size() ? static_cast<unsigned char>(s[i]) : 0;
}
bool isDigit(unsigned char c)
{
    return c >= '0' && c <= '9';
}
bool isHexDigit(unsigned char c)
{
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool isAsciiLetter(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
// Letters of other scripts arrive as UTF-8 bytes >= 0x80.
bool isWordStart(unsigned char c)
{
    return isAsciiLetter(c) || c == '_' || c >= 0x80;
}
bool isWordChar(unsigned char c)
{
    return isWordStart(c) || isDigit(c) || c == '$';
}

std::string asciiLower(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

bool isAscii(std::string_view s)
{
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// ASCII words are lowered directly; others are lowered through QString, as setTableNames lowers
// the names, so non-ASCII table names also match without regard to case.
std::string lowerKey(std::string_view word)
{
    if (isAscii(word))
        return asciiLower(word);
    return QString::fromUtf8(word.data(), qsizetype(word.size())).toLower().toUtf8().toStdString();
}

std::size_t skipWhile(std::string_view s, std::size_t i, bool (*pred)(unsigned char))
{
    while (i < s.size() && pred(static_cast<unsigned char>(s[i])))
        ++i;
    return i;
}

std::size_t lineEnd(std::string_view s, std::size_t i)
{
    const std::size_t e = s.find_first_of("\r\n", i);
    return e == std::string_view::npos ? s.size() : e;
}

} // namespace

QString sqlTokenName(SqlToken token)
{
    // Indexed by SqlToken value, so the order must follow the enum.
    static const char* const names[kSqlTokenCount] = {"Default",  "Comment",    "Data type",  "Delimited identifier",
                                                      "Function", "Identifier", "Key",        "Number",
                                                      "String",   "Symbol",     "Table name", "Variable"};
    const int i = int(token);
    return i >= 0 && i < kSqlTokenCount ? QString::fromLatin1(names[i]) : QString();
}

SqlScanner::SqlScanner(HighlightDialect dialect) : dialect_(dialect), words_(&sqlWords(dialect)) {}

void SqlScanner::setDialect(HighlightDialect dialect)
{
    dialect_ = dialect;
    words_ = &sqlWords(dialect);
}

void SqlScanner::setTableNames(const QStringList& names)
{
    tables_.clear();
    for (const QString& name : names) {
        tables_.insert(name.toLower().toUtf8().toStdString());
        // A qualified name also matches its bare table part.
        const qsizetype dot = name.lastIndexOf(u'.');
        if (dot >= 0 && dot + 1 < name.size())
            tables_.insert(name.mid(dot + 1).toLower().toUtf8().toStdString());
    }
}

bool SqlScanner::hasTableName(std::string_view word) const
{
    // With no table names, words are not lowered at all.
    return !tables_.empty() && tables_.count(lowerKey(word)) > 0;
}

SqlToken SqlScanner::classifyWord(std::string_view word) const
{
    // The order sets precedence: keyword, then data type, then function, then table name. A table
    // named like a keyword shows as a keyword. Dialect words are matched after ASCII-only
    // lowering.
    const std::string lower = asciiLower(word);
    if (words_->keywords.count(lower))
        return SqlToken::Key;
    if (words_->dataTypes.count(lower))
        return SqlToken::DataType;
    if (words_->functions.count(lower))
        return SqlToken::Function;
    if (hasTableName(word))
        return SqlToken::TableName;
    return SqlToken::Identifier;
}

std::size_t SqlScanner::scanQuoted(std::string_view text, std::size_t i, SqlScanState& state) const
{
    const std::size_t n = text.size();
    // These end only at their closing text, with no escapes or doubling; an open "$fn$" quote
    // closes at the next "$fn$". Without a close the whole rest of the chunk belongs to them and
    // the state stays open for the next line.
    if (state.mode == Mode::BlockComment || state.mode == Mode::DollarQuote) {
        const std::string close = state.mode == Mode::BlockComment ? std::string("*/") : "$" + state.tag + "$";
        const std::size_t p = text.find(close, i);
        if (p == std::string_view::npos)
            return n;
        // Back to the default state, the one the first line starts in.
        state = {};
        return p + close.size();
    }
    // Any other open mode is Bracket, which closes at ']'.
    const char quote = state.mode == Mode::SingleQuote   ? '\''
                       : state.mode == Mode::DoubleQuote ? '"'
                       : state.mode == Mode::Backtick    ? '`'
                                                         : ']';
    while (i < n) {
        const char c = text[i];
        // A backslash hides the next byte, even a closing quote or the line break; the loop then
        // ends with the string still open.
        if (state.escapes && c == '\\') {
            i += 2;
            continue;
        }
        if (c == quote) {
            // Examples: 'it''s' and [a]]b] each stay one quoted piece.
            if (i + 1 < n && text[i + 1] == quote) { // doubled: part of the text
                i += 2;
                continue;
            }
            state = {};
            return i + 1;
        }
        ++i;
    }
    // An unclosed quote keeps state open, so the next chunk starts inside it.
    return n;
}

void SqlScanner::scan(std::string_view text, SqlScanState& state, const Sink& sink) const
{
    const bool mysql = dialect_ == HighlightDialect::MySQL;
    const bool pg = dialect_ == HighlightDialect::PostgreSQL;
    const bool sqlite = dialect_ == HighlightDialect::SQLite;
    const bool mssql = dialect_ == HighlightDialect::MSSQL;
    // MySQL reads "..." as a string; the other dialects read it as an identifier.
    const SqlToken doubleQuoted = mysql ? SqlToken::String : SqlToken::DelimitedIdentifier;
    const auto quotedToken = [&](Mode mode) {
        switch (mode) {
        case Mode::BlockComment:
            return SqlToken::Comment;
        case Mode::SingleQuote:
        case Mode::DollarQuote:
            return SqlToken::String;
        case Mode::DoubleQuote:
            return doubleQuoted;
        default:
            return SqlToken::DelimitedIdentifier;
        }
    };

    const std::size_t n = text.size();
    std::size_t i = 0;
    // Continues a construct opened on an earlier line; its first piece runs from 0 to the close,
    // or covers the whole chunk.
    if (state.mode != Mode::Normal) {
        const SqlToken token = quotedToken(state.mode);
        i = std::min(scanQuoted(text, 0, state), n);
        sink(0, i, token);
    }
    while (i < n) {
        const std::size_t start = i;
        const unsigned char c = at(text, i), c2 = at(text, i + 1);
        SqlToken token = SqlToken::Symbol;
        const auto openQuote = [&](Mode mode, bool escapes, std::size_t from) {
            state.mode = mode;
            state.escapes = escapes;
            token = quotedToken(mode);
            i = std::min(scanQuoted(text, from, state), n);
        };

        if (c <= ' ') {
            // Spaces, tabs, line breaks and other control bytes form one Default piece.
            i = skipWhile(text, i, [](unsigned char b) { return b <= ' '; });
            token = SqlToken::Default;
        } else if ((c == '-' && c2 == '-' && (!mysql || at(text, i + 2) <= ' ')) || (c == '#' && mysql)) {
            i = lineEnd(text, i); // MySQL wants a blank after "--" ("1--1" is arithmetic)
            token = SqlToken::Comment;
        } else if (c == '/' && c2 == '*') {
            openQuote(Mode::BlockComment, false, i + 2);
        } else if (c == '\'') {
            // Backslash escapes inside strings are on only for MySQL.
            openQuote(Mode::SingleQuote, mysql, i + 1);
        } else if (c2 == '\'' &&
                   (c == 'N' || c == 'n' || c == 'X' || c == 'x' || c == 'B' || c == 'b' || c == 'E' || c == 'e')) {
            // N'national', X'hex', B'bits', E'escaped' (PostgreSQL)
            openQuote(Mode::SingleQuote, mysql || (pg && (c == 'E' || c == 'e')), i + 2);
        } else if (c == '"') {
            openQuote(Mode::DoubleQuote, mysql, i + 1);
        } else if (c == '`' && (mysql || sqlite)) {
            openQuote(Mode::Backtick, false, i + 1);
        } else if (c == '[' && (mssql || sqlite || dialect_ == HighlightDialect::Standard)) {
            // Square brackets quote identifiers only in MSSQL, SQLite and Standard; in other
            // dialects '[' is a Symbol.
            openQuote(Mode::Bracket, false, i + 1);
        } else if (c == '$' && pg && isDigit(c2)) {
            i = skipWhile(text, i + 1, isDigit); // $1 positional parameter
            token = SqlToken::Variable;
        } else if (c == '$' && pg && (c2 == '$' || isAsciiLetter(c2) || c2 == '_')) {
            // The name after '$' must be ASCII letters, digits or underscores. Another '$' after
            // it opens a dollar quote: "$$" has an empty tag and "$body$" the tag "body".
            // Otherwise "$name" becomes a single Symbol piece.
            std::size_t j = i + 1;
            while (j < n && (isAsciiLetter(at(text, j)) || isDigit(at(text, j)) || at(text, j) == '_'))
                ++j;
            if (at(text, j) == '$') { // $tag$ ... $tag$
                // The tag is stored before openQuote, because scanQuoted looks for "$" + tag +
                // "$".
                state.tag.assign(text.substr(i + 1, j - i - 1));
                openQuote(Mode::DollarQuote, false, j + 1);
            } else {
                i = j;
            }
        } else if ((c == '$' && sqlite && isWordStart(c2)) || (c == '?' && sqlite)) {
            // SQLite parameters: "?" with optional digits ("?", "?3") or "$" and a name.
            i = skipWhile(text, i + 1, c == '?' ? isDigit : isWordChar);
            token = SqlToken::Variable;
        } else if (c == '@' && (mysql || mssql || sqlite) && (isWordStart(c2) || (c2 == '@' && !sqlite))) {
            // "@@global" is not recognised in SQLite; there "@@" falls through to a one-byte
            // Symbol.
            i = skipWhile(text, i + (c2 == '@' ? 2 : 1), isWordChar); // @local, @@global
            token = SqlToken::Variable;
        } else if (c == '#' && mssql && (isWordStart(c2) || c2 == '#')) {
            // MSSQL "#temp" and "##global" names count as identifiers; MySQL never gets here,
            // because '#' starts its comments above.
            i = skipWhile(text, i + 1, [](unsigned char b) { return isWordChar(b) || b == '#'; }); // #temp table
            token = SqlToken::Identifier;
        } else if (c == ':' && c2 == ':') {
            // Taking "::" whole keeps the branch below from reading "::int" as the parameter
            // ":int".
            i += 2; // PostgreSQL cast
        } else if (c == ':' && (isWordStart(c2) || isDigit(c2))) {
            i = skipWhile(text, i + 1, isWordChar); // :name parameter, :1 bind
            token = SqlToken::Variable;
        } else if (isDigit(c) || (c == '.' && isDigit(c2))) {
            // "0x1F" is one number only if a hex digit follows the x; "0x" alone is the number "0"
            // followed by the word "x".
            if (c == '0' && (c2 == 'x' || c2 == 'X') && isHexDigit(at(text, i + 2))) {
                i = skipWhile(text, i + 2, isHexDigit);
            } else {
                // Digits, an optional fraction, then an exponent only if digits follow it:
                // "1.5e+3" is one number, "1e" is "1" and then the word "e", and ".5" enters
                // through the '.' test.
                i = skipWhile(text, i, isDigit);
                if (at(text, i) == '.')
                    i = skipWhile(text, i + 1, isDigit);
                const unsigned char e = at(text, i), sign = at(text, i + 1);
                if ((e == 'e' || e == 'E') &&
                    (isDigit(sign) || ((sign == '+' || sign == '-') && isDigit(at(text, i + 2)))))
                    i = skipWhile(text, i + 2, isDigit);
            }
            token = SqlToken::Number;
        } else if (isWordStart(c)) {
            // After the first byte, digits, '$' and bytes of 0x80 or more also continue the word.
            i = skipWhile(text, i, isWordChar);
            token = classifyWord(text.substr(start, i - start));
        } else {
            // Any other byte is a one-byte Symbol; a multibyte UTF-8 lead byte never arrives here,
            // because it starts a word.
            ++i;
        }
        if (i == start) // never stall, whatever the input
            ++i;
        // Pieces are contiguous and end at n, so a caller that advances by each length, as
        // setStyling does, stays in step with the text.
        sink(start, std::min(i, n) - start, token);
        i = std::min(i, n);
    }
}

} // namespace pelmar
