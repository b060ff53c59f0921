/*
 * Splits a statement into upper-cased words, each tagged with its depth of parentheses, skipping
 * comments and quoted texts. It then judges the statement by its first word. A word outside the
 * query list means a change. A WITH or EXPLAIN is a change when a writing keyword appears anywhere
 * in it, and a SELECT is a change when INTO appears anywhere. For an UPDATE or DELETE, whether
 * written first or as the main statement of a WITH, it then looks for a WHERE at that statement's
 * own depth.
 */
#include "core/statement_risk.h"

#include <QStringList>

namespace pelmar
{

namespace
{

// One bare word of the statement; depth counts the "(" still open before it, so "a (b (c)) d"
// gives A 0, B 1, C 2, D 0.
struct Word {
    QString text; // upper case
    int depth = 0;
};

bool wordStart(QChar c)
{
    return c.isLetter() || c == QLatin1Char('_');
}

bool wordPart(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$');
}

// The words of the statement outside comments and quoted texts, with their
// depth of parentheses.
QList<Word> wordsOf(const QString& s)
{
    QList<Word> words;
    int depth = 0;
    const qsizetype n = s.size();
    qsizetype i = 0;
    // Moves i just past the next `end` at or after i; with no `end` left, i goes to n, so an
    // unclosed comment or quoted text hides the rest of the statement.
    auto skipTo = [&](const QString& end) {
        const qsizetype at = s.indexOf(end, i);
        i = at < 0 ? n : at + end.size();
    };
    while (i < n) {
        const QChar c = s[i];
        const QChar next = i + 1 < n ? s[i + 1] : QChar();
        if ((c == QLatin1Char('-') && next == QLatin1Char('-')) || c == QLatin1Char('#')) {
            skipTo(QStringLiteral("\n"));
        } else if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
            i += 2;
            skipTo(QStringLiteral("*/"));
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`')) {
            // A doubled quote inside is two texts back to back: same result.
            ++i;
            skipTo(QString(c));
        } else if (c == QLatin1Char('$')) {
            // $tag$ ... $tag$ (the tag may be empty).
            qsizetype j = i + 1;
            // A "$" not followed by letters, digits or "_" and then a closing "$", such as "$1",
            // is stepped over whole and yields no word.
            while (j < n && (s[j].isLetterOrNumber() || s[j] == QLatin1Char('_')))
                ++j;
            if (j < n && s[j] == QLatin1Char('$')) {
                // The tag keeps both dollar signs, e.g. "$fn$", so only the same tag ends the
                // quoted text.
                const QString tag = s.mid(i, j - i + 1);
                i = j + 1;
                skipTo(tag);
            } else {
                i = j;
            }
        } else if (c == QLatin1Char('(')) {
            ++depth;
            ++i;
        } else if (c == QLatin1Char(')')) {
            // Clamped at zero so that a stray ")" cannot push later words to a negative depth.
            depth = depth > 0 ? depth - 1 : 0;
            ++i;
        } else if (wordStart(c)) {
            const qsizetype start = i;
            while (i < n && wordPart(s[i]))
                ++i;
            // A word may go on with digits and "$" but not start with them, so "t.col1" gives T
            // and COL1, and "2x" gives only X.
            words.append({s.mid(start, i - start).toUpper(), depth});
        } else {
            ++i;
        }
    }
    return words;
}

// Matches any word at any depth and position, including the first one, so a DELETE inside
// parentheses also counts.
bool anyOf(const QList<Word>& words, std::initializer_list<const char*> names)
{
    for (const Word& w : words)
        for (const char* name : names)
            if (w.text == QLatin1String(name))
                return true;
    return false;
}

} // namespace

StatementRisk assessStatement(const QString& sql)
{
    StatementRisk risk;
    const QList<Word> words = wordsOf(sql);
    if (words.isEmpty())
        return risk;
    // Any first word becomes the keyword, even one that is no SQL keyword at all, such as "FOO".
    risk.keyword = words.first().text;
    const QString& k = risk.keyword;
    static const QStringList queries = {"SELECT", "SHOW", "DESC", "DESCRIBE", "EXPLAIN", "WITH", "VALUES", "TABLE"};
    // A first word outside the list, e.g. BEGIN, CALL or SET, always counts as a change; SHOW,
    // DESC, VALUES and TABLE never do.
    if (!queries.contains(k)) {
        risk.changes = true;
    } else if (k == QLatin1String("WITH") || k == QLatin1String("EXPLAIN")) {
        risk.changes = anyOf(words, {"INSERT", "UPDATE", "DELETE", "MERGE"});
    } else if (k == QLatin1String("SELECT")) {
        risk.changes = anyOf(words, {"INTO"});
    }

    // The UPDATE or DELETE itself: the first keyword, or the main statement
    // after the common table expressions of a WITH (its first word outside
    // parentheses that is one of them).
    qsizetype main = -1;
    if (k == QLatin1String("UPDATE") || k == QLatin1String("DELETE")) {
        main = 0;
    } else if (k == QLatin1String("WITH")) {
        // Stops at the first top-level UPDATE, DELETE, SELECT or INSERT. In "WITH x AS (SELECT 1)
        // DELETE FROM t", the SELECT has depth 1 and is passed over, so main points at DELETE. A
        // top-level SELECT or INSERT found first leaves main at -1.
        for (qsizetype i = 1; i < words.size(); ++i)
            if (words[i].depth == 0 &&
                (words[i].text == QLatin1String("UPDATE") || words[i].text == QLatin1String("DELETE") ||
                 words[i].text == QLatin1String("SELECT") || words[i].text == QLatin1String("INSERT"))) {
                if (words[i].text == QLatin1String("UPDATE") || words[i].text == QLatin1String("DELETE"))
                    main = i;
                break;
            }
    }
    if (main >= 0) {
        // A WHERE counts only at the main statement's depth: in "DELETE FROM t WHERE id IN (SELECT
        // id FROM u WHERE k)" the outer WHERE counts, while "UPDATE t SET a = (SELECT b FROM u
        // WHERE k)" is still unfiltered.
        const int depth = words[main].depth;
        bool where = false;
        for (qsizetype i = main + 1; i < words.size(); ++i)
            if (words[i].depth == depth && words[i].text == QLatin1String("WHERE"))
                where = true;
        // Stays false for every statement that is not an UPDATE or DELETE.
        risk.unfilteredWrite = !where;
    }
    return risk;
}

} // namespace pelmar
