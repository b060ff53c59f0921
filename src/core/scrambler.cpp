/*
 * Turns text into the scrambled, packed form kept for secrets, and back. ScrambleText encodes the
 * text to bytes, runs them through scrambleBytes and packs six bits per character with packBytes.
 * UnscrambleText undoes these steps in reverse with unpackText and unscrambleBytes, then decodes
 * the bytes. Both directions must use the same build-time values and the same start key for the
 * bytes to come back.
 */
#include "core/scrambler.h"

#include "core/codepage.h"

namespace pelmar
{
namespace
{

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const QByteArray kUtf8Mark("\xEF\xBB\xBF", 3);

int alphabetIndex(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= 'A' && u <= 'Z')
        return u - 'A';
    if (u >= 'a' && u <= 'z')
        return u - 'a' + 26;
    if (u >= '0' && u <= '9')
        return u - '0' + 52;
    if (u == '+')
        return 62;
    if (u == '/')
        return 63;
    return 0; // outside the alphabet
}

} // namespace

std::uint16_t scrambleStartKey()
{
    return PELMAR_SCRAMBLE_START_KEY;
}
std::uint16_t scrambleMultiplier()
{
    return PELMAR_SCRAMBLE_MULTIPLIER;
}
std::uint16_t scrambleAddend()
{
    return PELMAR_SCRAMBLE_ADDEND;
}

QByteArray scrambleBytes(const QByteArray& plain, std::uint16_t key)
{
    const std::uint16_t mul = scrambleMultiplier(), add = scrambleAddend();
    QByteArray out(plain.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < plain.size(); ++i) {
        // The output byte is the input XORed with the key's high byte, and the next key is derived
        // from that output byte. A change in one byte therefore alters every byte after it, and
        // unscrambleBytes, which feeds back the same scrambled byte, keeps its key in step.
        const auto o = static_cast<std::uint8_t>(static_cast<std::uint8_t>(plain[i]) ^ (key >> 8));
        out[i] = char(o);
        key = static_cast<std::uint16_t>((std::uint32_t(o) + key) * std::uint32_t(mul) + add);
    }
    return out;
}

QByteArray unscrambleBytes(const QByteArray& scrambled, std::uint16_t key)
{
    const std::uint16_t mul = scrambleMultiplier(), add = scrambleAddend();
    QByteArray out(scrambled.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < scrambled.size(); ++i) {
        const auto in = static_cast<std::uint8_t>(scrambled[i]);
        out[i] = char(in ^ (key >> 8));
        key = static_cast<std::uint16_t>((std::uint32_t(in) + key) * std::uint32_t(mul) + add);
    }
    return out;
}

QString packBytes(const QByteArray& bytes)
{
    QString out;
    // Each group of up to three bytes is read as a little-endian number and written as n+1 six-bit
    // characters, lowest bits first: 3 bytes give 4 characters, 2 give 3, 1 gives 2, so 5 bytes
    // pack into 7.
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (qsizetype i = 0; i < bytes.size(); i += 3) {
        const qsizetype n = std::min<qsizetype>(3, bytes.size() - i);
        std::uint32_t v = 0;
        for (qsizetype j = 0; j < n; ++j)
            v |= std::uint32_t(static_cast<std::uint8_t>(bytes[i + j])) << (8 * j);
        for (qsizetype j = 0; j <= n; ++j)
            out.append(QLatin1Char(kAlphabet[(v >> (6 * j)) & 63]));
    }
    return out;
}

QByteArray unpackText(const QString& text)
{
    QByteArray out;
    out.reserve(text.size() / 4 * 3 + 2);
    for (qsizetype i = 0; i < text.size(); i += 4) {
        // A group of c characters carries 6*c bits and yields c-1 bytes, reversing packBytes: 4
        // characters give 3 bytes, 3 give 2, 2 give 1.
        const qsizetype c = std::min<qsizetype>(4, text.size() - i);
        std::uint32_t v = 0;
        for (qsizetype j = 0; j < c; ++j)
            v |= std::uint32_t(alphabetIndex(text[i + j])) << (6 * j);
        // A trailing single character carries no whole byte and gives none.
        for (qsizetype j = 0; j < c - 1; ++j)
            out.append(char((v >> (8 * j)) & 0xFF));
    }
    return out;
}

QString ScrambleText(const QString& text, std::uint16_t key)
{
    if (text.isEmpty())
        return {};
    QByteArray bytes;
    // Text that Windows-1252 cannot encode, or whose encoding would itself begin with the UTF-8
    // mark, is stored as the mark plus UTF-8, so a plain encoding is never mistaken for the marked
    // form.
    if (!toCp1252(text, bytes) || bytes.startsWith(kUtf8Mark))
        bytes = kUtf8Mark + text.toUtf8();
    return packBytes(scrambleBytes(bytes, key));
}

QString UnscrambleText(const QString& text, std::uint16_t key)
{
    if (text.isEmpty())
        return {};
    const QByteArray bytes = unscrambleBytes(unpackText(text), key);
    if (bytes.startsWith(kUtf8Mark)) {
        const QByteArray rest = bytes.mid(kUtf8Mark.size());
        // A marked byte string whose remainder is not valid UTF-8 is read as Windows-1252 over all
        // its bytes, mark included.
        if (isValidUtf8(rest))
            return QString::fromUtf8(rest);
    }
    return fromCp1252(bytes);
}

} // namespace pelmar
