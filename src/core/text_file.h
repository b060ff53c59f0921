#pragma once
// SQL files on disk: the text-file test, reading with the encoding and line
// breaks found, and writing lines back with a chosen line break and encoding.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace pelmar
{

enum class TextEncoding { Utf8, Cp1252, Utf16LE, Utf16BE };
enum class LineBreak { CrLf, Lf, Cr };

// How a file was read, so that saving it again writes it the same way. The
// default is the form of a text that never came from a file.
struct TextFileFormat {
    TextEncoding encoding = TextEncoding::Utf8;
    bool byteOrderMark = false;
    LineBreak lineBreak = LineBreak::CrLf;
    bool operator==(const TextFileFormat&) const = default;
};

struct DecodedText {
    QString text; // line breaks as found in the file
    TextFileFormat format;
};

// False when one of the first 1000 bytes (or all, for a shorter file) is 0;
// an empty file is text. Throws FileError when the file cannot be read.
bool IsTextFile(const QString& path);

// A byte-order mark picks UTF-8 or UTF-16; without one the bytes are UTF-8
// when they are valid UTF-8, else Windows-1252. The first line break found
// (CR LF, LF or CR) is the file's style; CR LF when there is none.
DecodedText decodeText(const QByteArray& bytes);

// The line-ending preference (0 Windows, 1 Unix, 2 Mac OS; other values
// Windows) as a line break.
LineBreak lineBreakOfPreference(int lineEnding);
QString lineBreakText(LineBreak lineBreak);

// Lines joined by the line break (none after the last line), encoded in the
// format, with its byte-order mark when it has one. A Windows-1252 text
// that holds a character the code page lacks is written as UTF-8 instead,
// so nothing typed is lost.
QByteArray encodeLines(const QStringList& lines, const TextFileFormat& format);

} // namespace pelmar
