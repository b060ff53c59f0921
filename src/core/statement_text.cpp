/*
 * Text rules for running from the editor. The current statement is the blank-line-separated block
 * around the caret, trimmed of control characters and blanks and stripped of one trailing ";".
 * Further helpers tell whether a statement returns rows, build the status message from the first
 * word and format a run's duration.
 */
#include "core/statement_text.h"

#include <QLocale>

namespace pelmar
{
namespace
{

bool isBlank(QChar c)
{
    // Counts every control character and the space as blank, so tabs, CR and LF are trimmed too.
    return c.unicode() <= 32;
}

bool isWhiteSpace(QChar c)
{
    const char16_t u = c.unicode();
    if (u == ' ' || (u >= 0x09 && u <= 0x0D) || u == 0xA0 || u == 0x85)
        return true;
    switch (c.category()) {
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

// Trims characters of code 32 and below at both ends, as the run key does.
QString trimBlanks(const QString& s, qsizetype* removedAtStart = nullptr)
{
    qsizetype b = 0, e = s.size();
    while (b < e && isBlank(s[b]))
        ++b;
    while (e > b && isBlank(s[e - 1]))
        --e;
    if (removedAtStart)
        *removedAtStart = b;
    return s.mid(b, e - b);
}

} // namespace

QString GetCurrentStatement(const QString& text, qsizetype caretOffset)
{
    static const QString separator = QStringLiteral("\r\n\r\n");
    qsizetype lead = 0;
    const QString body = trimBlanks(text, &lead);
    // Can be negative when the caret sits inside the leading blanks; then no separator qualifies
    // and the first block is taken.
    const qsizetype c = caretOffset - lead; // 0-based caret within the trimmed text

    // 0-based positions: a separator at p ends the block when the caret is
    // before its second line break (p + 2).
    qsizetype start = 0;
    qsizetype p = body.indexOf(separator, start);
    // For body "a\r\n\r\nb" the separator is at p = 1. A caret at c = 3, the start of the empty
    // line, moves start to 3 and the block is "b". At c = 2 the loop stops and the block is "a".
    while (p >= 0 && c >= p + 2) {
        start = p + 2;
        p = body.indexOf(separator, start);
    }
    // The piece keeps the separator's first CR, which the trimming below removes again.
    const QString piece = p >= 0 ? body.mid(start, p - start + 1) : body.mid(start);
    QString statement = trimBlanks(piece);
    // Only one ";" goes: "x;;" becomes "x;".
    if (statement.endsWith(QLatin1Char(';')))
        statement.chop(1);
    return statement;
}

bool returnsResultSet(const QString& statement)
{
    // Leading blanks are skipped first, so "  SELECT" and "describe t" both qualify; text shorter
    // than four characters never does.
    const QString head = trimBlanks(statement).left(4).toLower();
    return head == QLatin1String("sele") || head == QLatin1String("show") || head == QLatin1String("desc");
}

QString firstWord(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i)
        if (isWhiteSpace(text[i]))
            return text.left(i);
    return text;
}

QString statementMessage(const QString& statementText, std::int64_t rowsAffected)
{
    const QString word = firstWord(statementText);
    // The first word must match exactly; "create(" or "Create" gives an empty message.
    if (word == QLatin1String("create"))
        return QStringLiteral("Object successfully created");
    if (word == QLatin1String("alter"))
        return QStringLiteral("Object successfully altered");
    if (word == QLatin1String("drop"))
        return QStringLiteral("Object successfully droped");
    if (word == QLatin1String("insert"))
        return QString::number(rowsAffected) + QStringLiteral(" rows inserted");
    if (word == QLatin1String("update"))
        return QString::number(rowsAffected) + QStringLiteral(" rows updated");
    if (word == QLatin1String("delete"))
        return QString::number(rowsAffected) + QStringLiteral(" rows deleted");
    return {};
}

QString stripTrailingBlanks(const QString& line)
{
    qsizetype e = line.size();
    while (e > 0 && isBlank(line[e - 1]))
        --e;
    return line.left(e);
}

QString durationText(std::int64_t milliseconds)
{
    QLocale locale;
    // Without group separators 12345678 ms reads "12345.678 sec" in an English locale, not
    // "12,345.678 sec".
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(double(milliseconds) / 1000.0, 'f', 3) + QStringLiteral(" sec");
}

} // namespace pelmar
