/*
 * Works out what SQL completion should offer at a caret by cutting the statement around it into
 * word, quoted-name and punctuation tokens, with strings and comments skipped. statementExtent
 * bounds the statement, tokenize scans a range of it, and referencesOf walks the tokens after
 * FROM, JOIN, UPDATE and INTO to collect table names and their aliases. completionContext
 * tokenizes only up to the caret to find the typed prefix and the kind of name wanted. It
 * tokenizes the whole statement again only when it has to resolve a qualifier through those
 * aliases. needsQuotes and insertionText decide how a chosen name is inserted, and filterByPrefix
 * narrows a sorted list to what was typed.
 */
#include "core/completion.h"

#include <QHash>
#include <algorithm>

namespace pelmar
{

namespace
{

enum class TokenType { Word, Quoted, Punct };

struct Token {
    TokenType type;
    QString text; // Quoted: without the quotes
    // Offset of the token's first character in the scanned text; for a quoted name, the offset of
    // its opening quote.
    qsizetype start;
    // One past the token's last character; an unclosed quoted name runs to the end of the scanned
    // range.
    qsizetype end;
    bool closed = true; // Quoted: the closing quote is there
};

bool isWordStart(QChar c)
{
    // Used only by needsQuotes: digits and "$" may continue a bare name but not start one.
    return c.isLetter() || c == QLatin1Char('_');
}

bool isWordChar(QChar c)
{
    // Digits count as word characters, so a number such as 42 becomes a Word token.
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$');
}

// Tokens of text[from, to); strings and comments are left out. `inside` is
// set when `to` falls within a string or a comment.
QList<Token> tokenize(const QString& text, qsizetype from, qsizetype to, const CompletionSyntax& syntax,
                      bool* inside = nullptr)
{
    QList<Token> out;
    if (inside)
        *inside = false;
    qsizetype i = from;
    // Maps the character that opens a quoted name to its closing character, or to a null QChar
    // when it opens none; double quotes always count, backticks and brackets only when the syntax
    // enables them.
    auto closeQuote = [&](QChar open) -> QChar {
        if (open == QLatin1Char('"'))
            return open;
        if (open == QLatin1Char('`') && syntax.backtickQuotes)
            return open;
        if (open == QLatin1Char('[') && syntax.bracketQuotes)
            return QLatin1Char(']');
        return QChar();
    };
    while (i < to) {
        const QChar c = text[i];
        // A null next at the end of the range means a "-" or "/" that is the last character before
        // `to` never starts a comment.
        const QChar next = i + 1 < to ? text[i + 1] : QChar();
        if (c.isSpace()) {
            ++i;
        } else if ((c == QLatin1Char('-') && next == QLatin1Char('-')) ||
                   (c == QLatin1Char('#') && syntax.hashComments)) {
            // The line comment stops before the newline, which the next pass then skips as white
            // space.
            while (i < to && text[i] != QLatin1Char('\n'))
                ++i;
            // Running into `to` without meeting a newline means the caret sits inside this
            // comment.
            if (i >= to && inside)
                *inside = true;
        } else if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
            const qsizetype e = text.indexOf(QLatin1String("*/"), i + 2);
            if (e < 0 || e + 2 > to) {
                if (inside)
                    *inside = true;
                i = to;
            } else {
                i = e + 2;
            }
        } else if (c == QLatin1Char('\'')) {
            // String literals yield no token; a doubled quote inside one is stepped over as an
            // escaped quote.
            qsizetype j = i + 1;
            for (; j < to; ++j)
                if (text[j] == QLatin1Char('\'')) {
                    if (j + 1 < to && text[j + 1] == QLatin1Char('\''))
                        ++j;
                    else
                        break;
                }
            if (j >= to) {
                if (inside)
                    *inside = true;
                i = to;
            } else {
                i = j + 1;
            }
        } else if (const QChar close = closeQuote(c); !close.isNull()) {
            // The token starts out unclosed and ending at `to`; it becomes closed only when its
            // closing character is found.
            Token t{TokenType::Quoted, QString(), i, to, false};
            qsizetype j = i + 1;
            for (; j < to; ++j) {
                if (text[j] == close) {
                    // A doubled closing character adds one of it to the name, so "a""b" reads as
                    // a"b; a "]" always ends a bracketed name.
                    if (j + 1 < to && text[j + 1] == close && close != QLatin1Char(']')) {
                        t.text += close;
                        ++j;
                        continue;
                    }
                    t.closed = true;
                    break;
                }
                t.text += text[j];
            }
            t.end = t.closed ? j + 1 : to;
            out << t;
            i = t.end;
        } else if (isWordChar(c)) {
            qsizetype j = i;
            while (j < to && isWordChar(text[j]))
                ++j;
            out << Token{TokenType::Word, text.mid(i, j - i), i, j};
            i = j;
        } else {
            // Each other character, "." and "," included, becomes its own one-character Punct
            // token.
            out << Token{TokenType::Punct, QString(c), i, i + 1};
            ++i;
        }
    }
    return out;
}

bool isWord(const Token& t, const char* word)
{
    // Only Word tokens match, so a quoted "from" is a name and never a keyword; the comparison
    // ignores letter case.
    return t.type == TokenType::Word && t.text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
}

bool isAnyWord(const Token& t, std::initializer_list<const char*> words)
{
    for (const char* w : words)
        if (isWord(t, w))
            return true;
    return false;
}

bool isName(const Token& t)
{
    return t.type == TokenType::Word || t.type == TokenType::Quoted;
}

// Words that end a table reference: never an alias.
bool endsReference(const Token& t)
{
    // Callers apply this only to Word tokens, so a quoted name spelled like one of these words can
    // still be a table or an alias.
    return isAnyWord(t,
                     {"where",   "join",    "inner",  "left",      "right",   "full",      "cross",     "outer",
                      "natural", "on",      "using",  "group",     "order",   "limit",     "set",       "values",
                      "union",   "having",  "window", "offset",    "fetch",   "for",       "returning", "straight_join",
                      "select",  "default", "except", "intersect", "lateral", "partition", "as"});
}

// The extent of the statement around the caret: the blank-line block, cut
// at ";" (outside strings and comments are not told apart here: a ";" in a
// string of the block only narrows what aliases are seen).
std::pair<qsizetype, qsizetype> statementExtent(const QString& text, qsizetype caret)
{
    qsizetype start = 0;
    // Scans backwards from the character before the caret. The loop stops before index 0, and
    // start stays 0 when no cut is found.
    for (qsizetype i = caret - 1; i > 0; --i) {
        if (text[i] == QLatin1Char(';')) {
            start = i + 1;
            break;
        }
        // A newline preceded only by white space back to an earlier newline closes a blank line:
        // in "a\n  \nb" with the caret at 5, the newline at 4 looks back over two spaces to the
        // newline at 1, giving start 5.
        if (text[i] == QLatin1Char('\n')) {
            qsizetype j = i - 1;
            while (j >= 0 && text[j] != QLatin1Char('\n') && text[j].isSpace())
                --j;
            if (j >= 0 && text[j] == QLatin1Char('\n')) {
                start = i + 1;
                break;
            }
        }
    }
    qsizetype end = text.size();
    // Starts at the caret itself, so a ";" right at the caret ends the statement there; end is
    // exclusive.
    for (qsizetype i = caret; i < text.size(); ++i) {
        if (text[i] == QLatin1Char(';')) {
            end = i;
            break;
        }
        if (text[i] == QLatin1Char('\n')) {
            qsizetype j = i + 1;
            while (j < text.size() && text[j] != QLatin1Char('\n') && text[j].isSpace())
                ++j;
            if (j < text.size() && text[j] == QLatin1Char('\n')) {
                end = i;
                break;
            }
        }
    }
    return {start, end};
}

QList<TableReference> referencesOf(const QList<Token>& tokens)
{
    QList<TableReference> out;
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        if (!isAnyWord(tokens[i], {"from", "join", "update", "into"}))
            continue;
        // Only FROM and UPDATE take comma-separated lists; JOIN and INTO take one reference each.
        const bool list = isWord(tokens[i], "from") || isWord(tokens[i], "update");
        qsizetype j = i + 1;
        while (j < tokens.size() && isName(tokens[j]) &&
               !(tokens[j].type == TokenType::Word && endsReference(tokens[j]))) {
            TableReference ref;
            ref.table = tokens[j].text;
            ++j;
            // schema.table
            while (j + 1 < tokens.size() && tokens[j].text == QLatin1String(".") && isName(tokens[j + 1])) {
                ref.table = tokens[j + 1].text;
                j += 2;
            }
            if (j < tokens.size() && isWord(tokens[j], "as"))
                ++j;
            // An alias is a following name that is no clause keyword: "FROM users u, orders o
            // WHERE" gives users/u and orders/o and stops at WHERE; "INTO t (a)" gives t with no
            // alias.
            if (j < tokens.size() && isName(tokens[j]) &&
                !(tokens[j].type == TokenType::Word && endsReference(tokens[j]))) {
                ref.alias = tokens[j].text;
                ++j;
            }
            out << ref;
            if (list && j < tokens.size() && tokens[j].text == QLatin1String(","))
                ++j;
            else
                break;
        }
        // The outer loop resumes at the token where the list stopped, so a JOIN right after it
        // still starts its own reference.
        i = j - 1;
    }
    return out;
}

} // namespace

QList<TableReference> tableReferences(const QString& statement, const CompletionSyntax& syntax)
{
    return referencesOf(tokenize(statement, 0, statement.size(), syntax));
}

QList<TableReference> tableReferencesAt(const QString& text, qsizetype caret, const CompletionSyntax& syntax)
{
    // The caret is clamped into the text before the statement around it is looked for.
    const auto [start, end] = statementExtent(text, std::clamp<qsizetype>(caret, 0, text.size()));
    return referencesOf(tokenize(text, start, end, syntax));
}

const std::unordered_set<std::string>& commonReservedWords()
{
    // Built once, on the first call; the entries are lower case because needsQuotes lower-cases a
    // name before looking it up.
    static const std::unordered_set<std::string> words{
        "all",    "alter",      "and",    "any",    "as",      "asc",    "between", "by",       "case",       "check",
        "column", "constraint", "create", "cross",  "default", "delete", "desc",    "distinct", "drop",       "else",
        "end",    "exists",     "false",  "for",    "foreign", "from",   "full",    "grant",    "group",      "having",
        "in",     "index",      "inner",  "insert", "into",    "is",     "join",    "key",      "left",       "like",
        "limit",  "not",        "null",   "on",     "or",      "order",  "outer",   "primary",  "references", "right",
        "select", "set",        "table",  "then",   "to",      "true",   "union",   "unique",   "update",     "user",
        "using",  "values",     "when",   "where",  "with"};
    return words;
}

CompletionContext completionContext(const QString& text, qsizetype caret, const CompletionSyntax& syntax)
{
    CompletionContext ctx;
    caret = std::clamp<qsizetype>(caret, 0, text.size());
    // With nothing typed, the replacement starts at the caret and replaces nothing.
    ctx.replaceStart = caret;
    const auto [start, end] = statementExtent(text, caret);
    bool inside = false;
    // Tokens stop at the caret, so the last token is the one being typed.
    const QList<Token> before = tokenize(text, start, caret, syntax, &inside);
    // The returned context still has kind None.
    if (inside)
        return ctx; // in a string or a comment
    qsizetype last = before.size() - 1;
    // A name that ends at the caret is the typed prefix, but a quoted name only while its closing
    // quote is missing. For "u.na" the prefix is "na"; for an unclosed "My Ta, replaceStart lands
    // on the opening quote.
    if (last >= 0 && before[last].end == caret && isName(before[last]) &&
        (before[last].type == TokenType::Quoted ? !before[last].closed : true)) {
        ctx.prefix = before[last].text;
        ctx.replaceStart = before[last].start;
        --last;
    }
    // A "." before the prefix asks for columns; when no name precedes the ".", the kind stays
    // None.
    if (last >= 0 && before[last].text == QLatin1String(".") && before[last].type == TokenType::Punct) {
        if (last >= 1 && isName(before[last - 1])) {
            ctx.kind = CompletionKind::Columns;
            ctx.qualifier = before[last - 1].text;
            ctx.table = ctx.qualifier;
            // The whole statement is tokenized here, text after the caret included, so "SELECT u.|
            // FROM users u" resolves u to users. Aliases are compared without regard to letter
            // case; with no matching alias, table stays the qualifier itself.
            const QList<TableReference> refs = referencesOf(tokenize(text, start, end, syntax));
            for (const TableReference& r : refs)
                if (r.alias.compare(ctx.qualifier, Qt::CaseInsensitive) == 0) {
                    ctx.table = r.table;
                    break;
                }
        }
        return ctx;
    }
    ctx.kind = CompletionKind::Any;
    if (last >= 0 && isAnyWord(before[last], {"from", "join", "into", "update"})) {
        ctx.kind = CompletionKind::Tables;
    } else if (last >= 0 && before[last].text == QLatin1String(",")) {
        // In a list: a table list when its clause is FROM.
        for (qsizetype i = last - 1; i >= 0; --i) {
            if (isAnyWord(before[i], {"from"})) {
                ctx.kind = CompletionKind::Tables;
                break;
            }
            if (isAnyWord(before[i], {"select", "where", "set", "on", "by", "values", "having", "join", "into"}))
                break;
        }
    }
    return ctx;
}

bool needsQuotes(const QString& name, const CompletionSyntax& syntax)
{
    // A name that is empty or starts with a digit, such as "1abc", is quoted.
    if (name.isEmpty() || !isWordStart(name[0]))
        return true;
    for (QChar c : name)
        if (!isWordChar(c) || c.unicode() > 127)
            return true;
    // With foldsToLower, "Users" is quoted, since unquoted it would mean users.
    if (syntax.foldsToLower && name != name.toLower())
        return true;
    // Without a reserved-word set, no name is quoted for being a keyword.
    return syntax.reserved && syntax.reserved->count(name.toLower().toStdString()) > 0;
}

QString insertionText(const QString& name, const CompletionSyntax& syntax)
{
    return needsQuotes(name, syntax) ? quoteIdentifier(name, syntax.quote) : name;
}

QStringList filterByPrefix(const QStringList& sorted, const QString& prefix, int limit)
{
    QStringList out;
    for (const QString& s : sorted) {
        // Order is kept and letter case ignored; a limit of 0 or less still returns at most the
        // first match, because the size check comes after the append.
        if (s.startsWith(prefix, Qt::CaseInsensitive)) {
            out << s;
            if (out.size() >= limit)
                break;
        }
    }
    return out;
}

} // namespace pelmar
