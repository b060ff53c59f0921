/*
 * Converts between bytes and text for Windows-1252 by hand. Bytes below 0x80 and from 0xA0 up map
 * to the same code point, and 0x80..0x9F go through a 32-entry table in both directions. UTF-8
 * validation uses Qt's stateless decoder.
 */
#include "core/codepage.h"

#include <QStringDecoder>
#include <array>

namespace pelmar
{
namespace
{

// 0x80..0x9F of Windows-1252; undefined entries keep their own value.
constexpr std::array<char16_t, 32> kHigh = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                            0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                            0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                            0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char16_t charOf(unsigned char b)
{
    return (b >= 0x80 && b <= 0x9F) ? kHigh[b - 0x80] : char16_t(b);
}

} // namespace

QString fromCp1252(const QByteArray& bytes)
{
    // There is one QChar per byte, so the text is exactly as long as the input.
    QString out(bytes.size(), Qt::Uninitialized);
    QChar* d = out.data();
    for (qsizetype i = 0; i < bytes.size(); ++i)
        d[i] = QChar(charOf(static_cast<unsigned char>(bytes[i])));
    return out;
}

bool toCp1252(const QString& text, QByteArray& out)
{
    out.clear();
    out.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        // A character that equals its own byte is copied directly. Any other is looked up in the
        // table, and the first one not found ends the encoding with false.
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            out.append(char(u));
            continue;
        }
        bool found = false;
        for (int i = 0; i < 32; ++i) {
            if (kHigh[i] == u) {
                out.append(char(0x80 + i));
                found = true;
                break;
            }
        }
        if (!found)
            return false;
    }
    return true;
}

bool isValidUtf8(const QByteArray& bytes)
{
    QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() is lazy: the text must be produced for errors to show.
    const QString text = dec.decode(bytes);
    return !dec.hasError();
}

} // namespace pelmar
