/*
 * Pulls the table and column constraints out of a SQLite CREATE TABLE statement. tokenize() splits
 * the text into words (quoted identifiers lose their quotes) and single-character punctuation.
 * Each token keeps its start and end offsets, so the parser can cut the original text back out.
 * Parser walks the tokens: run() finds the first '(' and calls definition() for each
 * comma-separated entry. definition() takes the column name, unless the entry begins with a
 * table-constraint keyword, and passes each constraint it meets to constraint(), which appends a
 * TableConstraint to out_. Tokens that are not recognised are skipped one at a time, and
 * parenthesized groups as a whole.
 */
#include "platform/db/sqlite/create_table_parser.h"

namespace pelmar::db::sqlite
{

namespace
{

struct Token {
    QString text; // identifier without quotes, or the punctuation
    // True for bare words and for identifiers quoted with double quotes, backticks or brackets.
    // False for '...' string literals and punctuation, so a literal never matches a keyword.
    bool word = false;
    // start is the offset in the source text, and end lies one past the token, including any
    // closing quote.
    qsizetype start = 0;
    qsizetype end = 0;
};

std::vector<Token> tokenize(const QString& s)
{
    std::vector<Token> out;
    qsizetype i = 0;
    const qsizetype n = s.size();
    while (i < n) {
        const QChar c = s[i];
        if (c.isSpace()) {
            ++i;
        } else if (c == u'-' && i + 1 < n && s[i + 1] == u'-') {
            const qsizetype e = s.indexOf(u'\n', i);
            i = e < 0 ? n : e + 1;
        } else if (c == u'/' && i + 1 < n && s[i + 1] == u'*') {
            const qsizetype e = s.indexOf(QLatin1String("*/"), i + 2);
            i = e < 0 ? n : e + 2;
        } else if (c == u'"' || c == u'`' || c == u'[' || c == u'\'') {
            // A doubled closing character stands for one literal character ("a""b" reads as a"b).
            // For brackets the first ']' always closes.
            const QChar close = c == u'[' ? QChar(u']') : c;
            QString text;
            qsizetype j = i + 1;
            while (j < n) {
                if (s[j] == close) {
                    if (close != u']' && j + 1 < n && s[j + 1] == close) {
                        text += close;
                        j += 2;
                        continue;
                    }
                    break;
                }
                text += s[j++];
            }
            out.push_back({text, c != u'\'', i, j + 1});
            i = j + 1;
        } else if (c.isLetterOrNumber() || c == u'_') {
            qsizetype j = i;
            while (j < n && (s[j].isLetterOrNumber() || s[j] == u'_' || s[j] == u'$'))
                ++j;
            out.push_back({s.mid(i, j - i), true, i, j});
            i = j;
        } else {
            // Every other character, including '(', ')' and ',', is a token of its own.
            out.push_back({QString(c), false, i, i + 1});
            ++i;
        }
    }
    return out;
}

bool is(const Token& t, const char* word)
{
    return t.word && t.text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
}

class Parser
{
public:
    Parser(const QString& sql) : sql_(sql), t_(tokenize(sql)) {}

    std::vector<TableConstraint> run()
    {
        // Skip to the column list.
        while (p_ < t_.size() && t_[p_].text != u"(")
            ++p_;
        // Steps past the '('. When there is none, p_ is already past the end and no definition is
        // read.
        ++p_;
        while (p_ < t_.size() && t_[p_].text != u")") {
            // Parenthesized parts inside an entry are consumed whole by group(). In "price
            // DECIMAL(10,2)", the comma inside the type therefore does not end the entry.
            definition();
            if (p_ < t_.size() && t_[p_].text == u",")
                ++p_;
        }
        return std::move(out_);
    }

private:
    bool at(const char* w) const { return p_ < t_.size() && is(t_[p_], w); }
    bool atDefinitionEnd() const { return p_ >= t_.size() || t_[p_].text == u"," || t_[p_].text == u")"; }

    // Skips a parenthesized group starting at '(' and returns its inner text.
    QString group()
    {
        if (p_ >= t_.size() || t_[p_].text != u"(")
            return {};
        // The returned text starts after the '(', and depth counts only punctuation parentheses.
        // "CHECK (a > (b + 1))" gives "a > (b + 1)". Unbalanced input runs to the end of the text.
        const qsizetype from = t_[p_].end;
        int depth = 0;
        for (; p_ < t_.size(); ++p_) {
            if (t_[p_].text == u"(" && !t_[p_].word)
                ++depth;
            else if (t_[p_].text == u")" && !t_[p_].word && --depth == 0)
                break;
        }
        const qsizetype to = p_ < t_.size() ? t_[p_].start : sql_.size();
        ++p_;
        return sql_.mid(from, to - from).trimmed();
    }

    QStringList nameList()
    {
        QStringList names;
        if (p_ >= t_.size() || t_[p_].text != u"(")
            return names;
        ++p_;
        while (p_ < t_.size() && t_[p_].text != u")") {
            // Takes the first word and each word right after a comma, so "(a COLLATE NOCASE, b
            // DESC)" gives [a, b]. The closing ')' is consumed too.
            if (t_[p_].word && names.size() == 0)
                names << t_[p_].text;
            else if (t_[p_].word && p_ > 0 && t_[p_ - 1].text == u",")
                names << t_[p_].text;
            ++p_;
        }
        ++p_;
        return names;
    }

    // Reads PRIMARY KEY / UNIQUE / CHECK / REFERENCES / FOREIGN KEY at p_;
    // `column` is set for a column constraint.
    bool constraint(const QString& name, const QString& column, qsizetype start)
    {
        TableConstraint c;
        c.name = name;
        if (at("PRIMARY")) {
            // PRIMARY KEY and FOREIGN KEY are each consumed as two tokens without checking the
            // second.
            p_ += 2; // PRIMARY KEY
            c.type = QStringLiteral("PRIMARY KEY");
            // A column constraint applies to its own column. A table constraint reads its
            // parenthesized column list.
            c.columns = column.isEmpty() ? nameList() : QStringList{column};
        } else if (at("UNIQUE")) {
            ++p_;
            c.type = QStringLiteral("UNIQUE");
            c.columns = column.isEmpty() ? nameList() : QStringList{column};
        } else if (at("CHECK")) {
            ++p_;
            c.type = QStringLiteral("CHECK");
            if (!column.isEmpty())
                c.columns = QStringList{column};
            // For CHECK the definition is only the expression in parentheses, which keeps the
            // fallback below from replacing it with the whole clause.
            c.definition = group();
        } else if (at("FOREIGN") || at("REFERENCES")) {
            if (at("FOREIGN")) {
                p_ += 2; // FOREIGN KEY
                c.columns = nameList();
            } else {
                // A column-level REFERENCES links that single column.
                c.columns = QStringList{column};
            }
            c.type = QStringLiteral("FOREIGN KEY");
            if (at("REFERENCES")) {
                ++p_;
                if (p_ < t_.size())
                    c.referencedTable = t_[p_++].text;
                c.referencedColumns = nameList();
            }
        } else {
            return false;
        }
        // The rest of the clause (ON CONFLICT, ON DELETE, ...) up to the next
        // constraint or the end of the definition.
        while (!atDefinitionEnd() && !at("CONSTRAINT") && !at("PRIMARY") && !at("UNIQUE") && !at("CHECK") &&
               !at("REFERENCES") && !at("NOT") && !at("DEFAULT") && !at("COLLATE")) {
            if (t_[p_].text == u"(")
                group();
            else
                ++p_;
        }
        // The definition is the source text from the clause's start (including any CONSTRAINT
        // name) to where the scan stopped, trimmed. For example: "CONSTRAINT pk PRIMARY KEY (a,
        // b)".
        if (c.definition.isEmpty()) {
            const qsizetype end = p_ < t_.size() ? t_[p_].start : sql_.size();
            c.definition = sql_.mid(start, end - start).trimmed();
        }
        out_.push_back(c);
        return true;
    }

    void definition()
    {
        // REFERENCES is absent here because at table level it comes only after FOREIGN KEY.
        const bool tableConstraint = at("CONSTRAINT") || at("PRIMARY") || at("UNIQUE") || at("CHECK") || at("FOREIGN");
        QString column;
        if (!tableConstraint && p_ < t_.size())
            column = t_[p_++].text;
        while (!atDefinitionEnd()) {
            QString name;
            // start is taken before CONSTRAINT is consumed, so the stored definition keeps the
            // "CONSTRAINT name" prefix.
            const qsizetype start = t_[p_].start;
            if (at("CONSTRAINT")) {
                ++p_;
                if (p_ < t_.size())
                    name = t_[p_++].text;
            }
            // The type name, NOT NULL, DEFAULT values and COLLATE are not collected. A
            // parenthesized part, such as a type's size or a DEFAULT (expr), is skipped as one
            // group.
            if (!constraint(name, column, start)) {
                if (p_ < t_.size() && t_[p_].text == u"(")
                    group();
                else
                    ++p_;
            }
        }
    }

    const QString& sql_;
    std::vector<Token> t_;
    size_t p_ = 0;
    std::vector<TableConstraint> out_;
};

} // namespace

std::vector<TableConstraint> parseCreateTable(const QString& sql)
{
    return Parser(sql).run();
}

} // namespace pelmar::db::sqlite
