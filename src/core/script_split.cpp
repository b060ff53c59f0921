/*
 * Cuts a script into statements with a character state machine run line by line. split feeds each
 * line to takeLine, which tracks code, quoted strings and names, block comments and dollar-quoted
 * bodies. That state, the delimiter and the gathered text carry across lines. flush stores each
 * finished statement with the line it began on, and a final flush keeps a statement that has no
 * terminator.
 */
#include "core/script_split.h"

#include <QStringList>

namespace pelmar
{

namespace
{

bool isIdentChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

class Splitter
{
public:
    explicit Splitter(const ScriptSyntax& syntax) : syntax_(syntax) {}

    QList<ScriptStatement> split(const QString& script)
    {
        // Splitting on \n and chopping a trailing \r accepts both LF and CRLF scripts; the lines
        // are rejoined with \r\n as they are gathered.
        QStringList lines = script.split(QLatin1Char('\n'));
        for (int n = 0; n < lines.size(); ++n) {
            QString line = lines[n];
            if (line.endsWith(QLatin1Char('\r')))
                line.chop(1);
            takeLine(line, n);
        }
        flush();
        return out_;
    }

private:
    enum class State { Code, Single, Double, Backtick, Bracket, BlockComment, Dollar };

    void takeLine(const QString& line, int n)
    {
        // A DELIMITER line counts only in code, before any code of the current piece, so the word
        // inside a string or mid-statement is left alone. The line itself is dropped, along with
        // any comments gathered before it.
        if (state_ == State::Code && !codeSeen_) {
            const QString t = line.trimmed();
            if (syntax_.delimiterLines && t.left(10).compare(QLatin1String("delimiter "), Qt::CaseInsensitive) == 0) {
                const QString rest = t.mid(10).trimmed();
                const QString word = rest.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
                if (!word.isEmpty())
                    delimiter_ = word;
                current_.clear();
                return;
            }
        }
        // With a custom delimiter, or inside a string or comment, a blank line is kept as part of
        // the statement.
        if (state_ == State::Code && delimiter_ == QLatin1String(";") && line.trimmed().isEmpty()) {
            flush();
            return;
        }
        qsizetype pieceStart = 0;
        if (current_.isEmpty())
            startLine_ = n;
        for (qsizetype i = 0; i < line.size(); ++i) {
            const QChar c = line[i];
            const QChar next = i + 1 < line.size() ? line[i + 1] : QChar();
            switch (state_) {
            case State::Code:
                if (c == QLatin1Char('-') && next == QLatin1Char('-')) {
                    // Comment text is skipped by the scan but still copied into the statement,
                    // since the rest of the line is appended from pieceStart.
                    i = line.size(); // the rest is a comment
                    continue;
                }
                if (c == QLatin1Char('#') && syntax_.hashComments) {
                    i = line.size();
                    continue;
                }
                // A custom delimiter ends the statement wherever it stands in code, and the next
                // piece starts just after it on the same line. With $$, the line END$$ SELECT 1
                // ends one statement and starts the next with SELECT 1.
                if (delimiter_ != QLatin1String(";") && line.mid(i).startsWith(delimiter_)) {
                    current_ += line.mid(pieceStart, i - pieceStart);
                    flush();
                    i += delimiter_.size() - 1;
                    pieceStart = i + 1;
                    startLine_ = n;
                    continue;
                }
                // A ; ends the statement only when nothing but blanks or a line comment follows,
                // so SELECT 1; SELECT 2 on one line stays one statement. The return drops the rest
                // of the line.
                if (c == QLatin1Char(';') && delimiter_ == QLatin1String(";") && endsLine(line, i + 1)) {
                    current_ += line.mid(pieceStart, i - pieceStart);
                    flush();
                    return;
                }
                if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
                    state_ = State::BlockComment;
                    ++i;
                    continue;
                }
                if (!c.isSpace())
                    codeSeen_ = true;
                if (c == QLatin1Char('\'')) {
                    state_ = State::Single;
                } else if (c == QLatin1Char('"')) {
                    state_ = State::Double;
                } else if (c == QLatin1Char('`') && syntax_.backtickQuotes) {
                    state_ = State::Backtick;
                } else if (c == QLatin1Char('[') && syntax_.bracketQuotes) {
                    state_ = State::Bracket;
                } else if (c == QLatin1Char('$') && syntax_.dollarQuotes && (i == 0 || !isIdentChar(line[i - 1]))) {
                    qsizetype j = i + 1;
                    while (j < line.size() && isIdentChar(line[j]) && !(j == i + 1 && line[j].isDigit()))
                        ++j;
                    if (j < line.size() && line[j] == QLatin1Char('$')) {
                        tag_ = line.mid(i, j - i + 1);
                        state_ = State::Dollar;
                        i = j;
                    }
                }
                break;
            case State::Single:
                // A backslash skips the next character, so an escaped quote does not close the
                // string; a doubled '' stays inside it.
                if (c == QLatin1Char('\\') && syntax_.backslashEscapes)
                    ++i;
                else if (c == QLatin1Char('\'')) {
                    if (next == QLatin1Char('\''))
                        ++i;
                    else
                        state_ = State::Code;
                }
                break;
            case State::Double:
                if (c == QLatin1Char('\\') && syntax_.backslashEscapes)
                    ++i;
                else if (c == QLatin1Char('"'))
                    state_ = State::Code; // a doubled quote re-enters at once
                break;
            case State::Backtick:
                if (c == QLatin1Char('`'))
                    state_ = State::Code;
                break;
            case State::Bracket:
                if (c == QLatin1Char(']'))
                    state_ = State::Code;
                break;
            case State::BlockComment:
                if (c == QLatin1Char('*') && next == QLatin1Char('/')) {
                    state_ = State::Code;
                    ++i;
                }
                break;
            case State::Dollar:
                // Only the full opening tag closes the body, so $a$ inside a $b$ body is plain
                // text.
                if (c == QLatin1Char('$') && line.mid(i).startsWith(tag_)) {
                    i += tag_.size() - 1;
                    state_ = State::Code;
                }
                break;
            }
        }
        current_ += line.mid(pieceStart);
        current_ += QStringLiteral("\r\n");
    }

    // Only blanks or a line comment follow position i.
    bool endsLine(const QString& line, qsizetype i) const
    {
        for (; i < line.size(); ++i) {
            if (line[i] == QLatin1Char('-') && i + 1 < line.size() && line[i + 1] == QLatin1Char('-'))
                return true;
            if (line[i] == QLatin1Char('#') && syntax_.hashComments)
                return true;
            if (!line[i].isSpace())
                return false;
        }
        return true;
    }

    void flush()
    {
        // A piece that saw no code, such as a comment block between blank lines, is dropped. The
        // scan state and delimiter are kept for the next piece.
        const QString text = current_.trimmed();
        if (codeSeen_ && !text.isEmpty())
            out_.append({text, startLine_});
        current_.clear();
        codeSeen_ = false;
    }

    const ScriptSyntax& syntax_;
    QList<ScriptStatement> out_;
    QString current_;
    QString delimiter_ = QStringLiteral(";");
    QString tag_;
    State state_ = State::Code;
    bool codeSeen_ = false;
    int startLine_ = 0;
};

} // namespace

QList<ScriptStatement> splitScript(const QString& script, const ScriptSyntax& syntax)
{
    return Splitter(syntax).split(script);
}

} // namespace pelmar
