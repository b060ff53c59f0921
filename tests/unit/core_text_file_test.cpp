// SQL files: the text test, reading encodings and line breaks, writing back.
#include "core/text_file.h"

#include "core/error.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace pelmar;

namespace
{

// Writes the bytes to a file of that name in the temporary directory and returns its path;
// failures to open or write are not checked.
QString write(const QTemporaryDir& dir, const char* name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

TEST(TextFile, ZeroByteInTheFirstThousandBytesIsNotText)
{
    QTemporaryDir dir;
    // at1000 has its zero as the 1001st byte, past the first thousand bytes looked at, so it still
    // counts as text; at999 has it as the 1000th byte and does not. An empty file counts as text,
    // UTF-16 fails on its zero bytes, and a missing file throws FileError instead of returning
    // false.
    QByteArray at1000(1001, 'a');
    at1000[1000] = '\0'; // the 1001st byte
    QByteArray at999(1001, 'a');
    at999[999] = '\0';
    const struct {
        const char* name;
        QByteArray bytes;
        bool text;
    } cases[] = {
        {"empty.sql", QByteArray(), true},
        {"plain.sql", "select 1\r\n", true},
        {"zero1001.sql", at1000, true},
        {"zero1000.sql", at999, false},
        {"utf16.sql", QByteArray("\xFF\xFEs\0e\0", 6), false},
        {"short.sql", QByteArray("a\0", 2), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsTextFile(write(dir, c.name, c.bytes)), c.text) << c.name;
    EXPECT_THROW(IsTextFile(dir.filePath("missing.sql")), FileError);
}

TEST(TextFile, DecodingFindsEncodingMarkAndLineBreak)
{
    using E = TextEncoding;
    using L = LineBreak;
    // The first line break found decides: "a\nb\r\n" is Lf and "a\r\nb\n" is CrLf, and text with
    // no break gets CrLf. A byte mark is removed from the text and recorded in the format. Bytes
    // that are not valid UTF-8 are read as Windows-1252, so E9 becomes é. Empty input gives an
    // empty text and a default format.
    const struct {
        QByteArray bytes;
        QString text;
        TextFileFormat format;
    } cases[] = {
        {"a\nb\r\n", "a\nb\r\n", {E::Utf8, false, L::Lf}},
        {"a\r\nb\n", "a\r\nb\n", {E::Utf8, false, L::CrLf}},
        {"a\rb", "a\rb", {E::Utf8, false, L::Cr}},
        {"one line", "one line", {E::Utf8, false, L::CrLf}},
        {"\xEF\xBB\xBF"
         "caf\xC3\xA9\n",
         QString::fromUtf8("caf\xC3\xA9\n"),
         {E::Utf8, true, L::Lf}},
        {"caf\xE9 \x80", QString::fromUtf8("caf\xC3\xA9 \xE2\x82\xAC"), {E::Cp1252, false, L::CrLf}},
        {QByteArray("\xFF\xFE"
                    "a\0\r\0\n\0",
                    8),
         "a\r\n",
         {E::Utf16LE, true, L::CrLf}},
        {QByteArray("\xFE\xFF\0a\0\r", 6), "a\r", {E::Utf16BE, true, L::Cr}},
        {QByteArray(), QString(), {}},
    };
    for (const auto& c : cases) {
        const DecodedText d = decodeText(c.bytes);
        EXPECT_EQ(d.text, c.text) << c.bytes.toHex().toStdString();
        EXPECT_EQ(d.format, c.format) << c.bytes.toHex().toStdString();
    }
}

TEST(TextFile, EncodingWritesBreaksBetweenLinesAndKeepsTheMark)
{
    using E = TextEncoding;
    using L = LineBreak;
    const QStringList lines = {"select 1", "", QString::fromUtf8("caf\xC3\xA9")};
    // Breaks go between lines, never after the last one; a mark is written first when the format
    // asks for it, and Windows-1252 writes é as the single byte E9.
    const struct {
        TextFileFormat format;
        QByteArray bytes;
    } cases[] = {
        {{E::Utf8, false, L::CrLf}, "select 1\r\n\r\ncaf\xC3\xA9"},
        {{E::Utf8, false, L::Lf}, "select 1\n\ncaf\xC3\xA9"},
        {{E::Utf8, true, L::Cr}, "\xEF\xBB\xBFselect 1\r\rcaf\xC3\xA9"},
        {{E::Cp1252, false, L::Lf}, "select 1\n\ncaf\xE9"},
        {{E::Utf16LE, true, L::Lf},
         QByteArray("\xFF\xFE"
                    "a\0\n\0b\0",
                    8)},
    };
    for (const auto& c : cases) {
        // The UTF-16 case encodes its own two short lines so the expected bytes stay small.
        const QStringList in = c.format.encoding == E::Utf16LE ? QStringList({"a", "b"}) : lines;
        EXPECT_EQ(encodeLines(in, c.format), c.bytes) << c.bytes.toHex().toStdString();
    }
    // A text ending in an empty line ends with a break; one line has none.
    EXPECT_EQ(encodeLines({"a", ""}, {E::Utf8, false, L::Lf}), "a\n");
    EXPECT_EQ(encodeLines({"a"}, {E::Utf8, false, L::Lf}), "a");
    // A character Windows-1252 lacks: written as UTF-8 rather than lost.
    EXPECT_EQ(encodeLines({QString::fromUtf8("\xD0\x96")}, {E::Cp1252, false, L::CrLf}), "\xD0\x96");
    // 1 gives Lf and 2 gives Cr, while 0 and the value -1 outside the range both give CrLf.
    EXPECT_EQ(lineBreakOfPreference(1), L::Lf);
    EXPECT_EQ(lineBreakOfPreference(2), L::Cr);
    EXPECT_EQ(lineBreakOfPreference(-1), L::CrLf);
    EXPECT_EQ(lineBreakOfPreference(0), L::CrLf);
}

} // namespace
