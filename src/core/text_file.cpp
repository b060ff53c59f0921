/*
 * Reads and writes SQL files. The text test looks for a zero byte near the start of the file.
 * Decoding picks an encoding from a byte-order mark, else from UTF-8 validity, and records the
 * first line break it finds in a TextFileFormat. encodeLines uses that format to write lines back.
 */
#include "core/text_file.h"

#include "core/codepage.h"
#include "core/error.h"

#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>

namespace pelmar
{

bool IsTextFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw FileError(QStringLiteral("Cannot open file \"%1\". %2").arg(path, f.errorString()));
    // At most 1000 bytes are read; an empty file gives an empty head, which holds no zero byte and
    // so counts as text.
    const QByteArray head = f.read(1000);
    if (f.error() != QFileDevice::NoError)
        throw FileError(QStringLiteral("Cannot read file \"%1\". %2").arg(path, f.errorString()));
    return !head.contains('\0');
}

DecodedText decodeText(const QByteArray& bytes)
{
    DecodedText out;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        out.format.byteOrderMark = true;
        // The mark is dropped from the text, and the encoding stays the default UTF-8, now with
        // byteOrderMark set.
        out.text = QString::fromUtf8(bytes.mid(3));
    } else if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        const bool little = bytes.startsWith("\xFF\xFE");
        out.format.encoding = little ? TextEncoding::Utf16LE : TextEncoding::Utf16BE;
        out.format.byteOrderMark = true;
        QStringDecoder decode(little ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
        out.text = decode(bytes.mid(2));
    } else if (isValidUtf8(bytes)) {
        out.text = QString::fromUtf8(bytes);
    } else {
        out.format.encoding = TextEncoding::Cp1252;
        out.text = fromCp1252(bytes);
    }
    // Only the first line break decides: in "a\rb\r\n" it is CR. With no break at all, the default
    // CR LF stays.
    for (qsizetype i = 0; i < out.text.size(); ++i) {
        const QChar c = out.text.at(i);
        if (c == u'\n') {
            out.format.lineBreak = LineBreak::Lf;
            break;
        }
        if (c == u'\r') {
            // A CR as the very last character has no LF after it and counts as Cr.
            const bool crlf = i + 1 < out.text.size() && out.text.at(i + 1) == u'\n';
            out.format.lineBreak = crlf ? LineBreak::CrLf : LineBreak::Cr;
            break;
        }
    }
    return out;
}

LineBreak lineBreakOfPreference(int lineEnding)
{
    switch (lineEnding) {
    case 1:
        return LineBreak::Lf;
    case 2:
        return LineBreak::Cr;
    default:
        // 0 and any unknown value both give CR LF.
        return LineBreak::CrLf;
    }
}

QString lineBreakText(LineBreak lineBreak)
{
    switch (lineBreak) {
    case LineBreak::Lf:
        return QStringLiteral("\n");
    case LineBreak::Cr:
        return QStringLiteral("\r");
    case LineBreak::CrLf:
        break;
    }
    return QStringLiteral("\r\n");
}

QByteArray encodeLines(const QStringList& lines, const TextFileFormat& format)
{
    // With LF, ["a", "b"] becomes "a\nb"; an empty list gives an empty text.
    const QString text = lines.join(lineBreakText(format.lineBreak));
    switch (format.encoding) {
    case TextEncoding::Utf16LE:
    case TextEncoding::Utf16BE: {
        const bool little = format.encoding == TextEncoding::Utf16LE;
        QStringEncoder encode(little ? QStringConverter::Utf16LE : QStringConverter::Utf16BE,
                              format.byteOrderMark ? QStringConverter::Flag::WriteBom
                                                   : QStringConverter::Flag::Default);
        return encode(text);
    }
    case TextEncoding::Cp1252: {
        QByteArray out;
        if (toCp1252(text, out))
            return out;
        // This fallback writes UTF-8 without a mark, because the UTF-8 mark below is added only
        // when the format's encoding is UTF-8.
        break; // a character the code page lacks: UTF-8 keeps it
    }
    case TextEncoding::Utf8:
        break;
    }
    QByteArray out = text.toUtf8();
    if (format.byteOrderMark && format.encoding == TextEncoding::Utf8)
        out.prepend("\xEF\xBB\xBF");
    return out;
}

} // namespace pelmar
