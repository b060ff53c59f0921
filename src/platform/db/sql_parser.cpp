/*
 * Scans SQL text once, left to right, recording every :name parameter and &name macro that lies
 * outside literals, quoted identifiers and comments. It then rebuilds the text with macros pasted
 * in and parameters replaced by the dialect's placeholder. Scanner holds the text and dialect.
 * run() dispatches on the current character, and each skip helper returns the index just past what
 * it skipped, or the text length when the construct is unterminated. expandSql relies on the
 * markers being in text order and not overlapping, and copies the gaps between them unchanged.
 */
#include "platform/db/sql_parser.h"

namespace pelmar::db
{

namespace
{

bool isNameStart(QChar c)
{
    return c.isLetter() || c == u'_';
}

bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

class Scanner
{
public:
    Scanner(const QString& s, const SqlDialect& d) : s_(s), d_(d), n_(s.size()) {}

    ParsedSql run()
    {
        ParsedSql out;
        qsizetype i = 0;
        while (i < n_) {
            const QChar c = s_[i];
            if (c == u'\'') {
                // A single-quoted string takes backslash escapes when the dialect allows them
                // everywhere, or when it is an E'...' string.
                const bool escapes = d_.backslashEscapes || isEscapeString(i);
                i = skipQuoted(i, u'\'', escapes);
            } else if (c == u'"') {
                i = skipQuoted(i, u'"', d_.backslashEscapes);
            } else if (c == u'`' && d_.backtickQuotes) {
                i = skipQuoted(i, u'`', false);
            } else if (c == u'[' && d_.bracketQuotes) {
                i = skipTo(i + 1, u"]");
            } else if (c == u'-' && at(i + 1) == u'-') {
                i = skipTo(i + 2, u"\n");
            } else if (c == u'#' && d_.hashComments) {
                i = skipTo(i + 1, u"\n");
            } else if (c == u'/' && at(i + 1) == u'*') {
                i = skipBlockComment(i);
            } else if (c == u'$' && d_.dollarQuotes) {
                i = skipDollar(i);
            } else if (c == u':') {
                // "::" and ":=" are consumed as pairs, so "x::int" does not yield a parameter
                // named int and "a:=b" does not yield one named b.
                if (at(i + 1) == u':' || at(i + 1) == u'=') {
                    i += 2; // cast or assignment
                } else {
                    // A ':' with no name start after it, as in ": 5" or ":1", is stepped over by
                    // marker().
                    i = marker(out, i, SqlMarker::Kind::Param);
                }
            } else if (c == u'&') {
                // In "a&&b" both ampersands are consumed together, so b is not taken as a macro.
                if (at(i + 1) == u'&')
                    i += 2; // operator
                else
                    i = marker(out, i, SqlMarker::Kind::Macro);
            } else {
                ++i;
            }
        }
        return out;
    }

private:
    QChar at(qsizetype i) const { return i < n_ ? s_[i] : QChar(); }

    // E'...' (PostgreSQL) takes backslash escapes.
    bool isEscapeString(qsizetype quote) const
    {
        // E-strings are recognised only for dialects with dollar quotes. The E must not end a
        // longer name, so "E'..'" and " e'..'" qualify but "nameE'..'" does not.
        if (!d_.dollarQuotes || quote == 0)
            return false;
        const QChar e = s_[quote - 1];
        if (e != u'E' && e != u'e')
            return false;
        return quote == 1 || !isNameChar(s_[quote - 2]);
    }

    qsizetype skipQuoted(qsizetype i, QChar q, bool escapes) const
    {
        ++i;
        while (i < n_) {
            const QChar c = s_[i];
            // Skipping two characters keeps an escaped quote such as \' from ending the string. An
            // overshoot past the end still ends the loop and returns n_.
            if (escapes && c == u'\\') {
                i += 2;
            } else if (c == q) {
                if (at(i + 1) == q)
                    i += 2; // doubled quote
                else
                    return i + 1;
            } else {
                ++i;
            }
        }
        return n_;
    }

    qsizetype skipTo(qsizetype i, QStringView end) const
    {
        const qsizetype p = s_.indexOf(end, i);
        // An unterminated construct runs to the end of the text, so no markers are found after its
        // start.
        return p < 0 ? n_ : p + end.size();
    }

    qsizetype skipBlockComment(qsizetype i) const
    {
        // Nested comments (PostgreSQL); harmless elsewhere.
        int depth = 0;
        while (i < n_) {
            if (s_[i] == u'/' && at(i + 1) == u'*') {
                ++depth;
                i += 2;
            } else if (s_[i] == u'*' && at(i + 1) == u'/') {
                i += 2;
                if (--depth == 0)
                    return i;
            } else {
                ++i;
            }
        }
        return n_;
    }

    qsizetype skipDollar(qsizetype i) const
    {
        // $tag$ ... $tag$ with an optional tag; "$1" is a positional parameter.
        qsizetype j = i + 1;
        if (j < n_ && isNameStart(s_[j])) {
            while (j < n_ && isNameChar(s_[j]))
                ++j;
        }
        // "$1" fails the tag check ('1' is neither a name start nor '$'), so only the '$' is
        // skipped. A '$' right after a name character, as in "a$b$", is treated as part of that
        // name.
        if (at(j) != u'$' || (i > 0 && isNameChar(s_[i - 1])))
            return i + 1;
        // The tag includes both dollars, such as "$$" or "$fn$", and the body ends at the next
        // identical tag.
        const QString tag = s_.mid(i, j - i + 1);
        return skipTo(j + 1, tag);
    }

    qsizetype marker(ParsedSql& out, qsizetype i, SqlMarker::Kind kind) const
    {
        qsizetype j = i + 1;
        if (j >= n_ || !isNameStart(s_[j]))
            return i + 1;
        while (j < n_ && isNameChar(s_[j]))
            ++j;
        const QString name = s_.mid(i + 1, j - i - 1);
        QStringList& names = kind == SqlMarker::Kind::Param ? out.params : out.macros;
        qsizetype index = 0;
        // Names match case-insensitively against earlier ones. With ":Id ... :id", params holds
        // only "Id", and both markers have index 0.
        while (index < names.size() && names[index].compare(name, Qt::CaseInsensitive) != 0)
            ++index;
        if (index == names.size()) {
            index = names.size();
            names << name;
        }
        // length covers the marker character and the name, so ":id" gives length 3.
        out.markers.push_back({kind, i, j - i, int(index)});
        return j;
    }

    const QString& s_;
    const SqlDialect& d_;
    const qsizetype n_;
};

} // namespace

ParsedSql parseSql(const QString& sql, const SqlDialect& dialect)
{
    return Scanner(sql, dialect).run();
}

QString expandSql(const QString& sql, const ParsedSql& parsed, const QStringList& macroValues,
                  const SqlDialect& dialect, std::vector<int>& bindOrder)
{
    using P = SqlDialect::Placeholder;
    bindOrder.clear();
    // The numbered styles bind each distinct parameter once, in params order. Only Question adds
    // an entry per occurrence, further down.
    if (dialect.placeholder != P::Question) {
        for (int i = 0; i < int(parsed.params.size()); ++i)
            bindOrder.push_back(i);
    }
    QString out;
    out.reserve(sql.size() + 16);
    qsizetype pos = 0;
    for (const SqlMarker& m : parsed.markers) {
        out += QStringView(sql).mid(pos, m.start - pos);
        pos = m.start + m.length;
        if (m.kind == SqlMarker::Kind::Macro) {
            // A macro without a value is replaced by nothing.
            if (m.index < macroValues.size())
                out += macroValues[m.index];
            continue;
        }
        switch (dialect.placeholder) {
        case P::Dollar:
            // For ":a ... :b ... :a", Dollar writes "$1 ... $2 ... $1" with bindOrder [0, 1].
            // Question writes "? ... ? ... ?" with bindOrder [0, 1, 0].
            out += u'$' + QString::number(m.index + 1);
            break;
        case P::QuestionNumbered:
            out += u'?' + QString::number(m.index + 1);
            break;
        case P::ColonNumbered:
            out += u':' + QString::number(m.index + 1);
            break;
        case P::Question:
            out += u'?';
            bindOrder.push_back(m.index);
            break;
        }
    }
    out += QStringView(sql).mid(pos);
    return out;
}

} // namespace pelmar::db
