#pragma once
// Windows-1252, the 8-bit code page that Windows builds of the program use for
// scrambled values and for SQL files without a byte-order mark.

#include <QByteArray>
#include <QString>

namespace pelmar
{

// Every byte maps to one character; the five bytes that Windows-1252 leaves
// undefined map to the C1 control characters of the same value, as Windows does.
QString fromCp1252(const QByteArray& bytes);

// Encodes text as Windows-1252. Returns false (and leaves out nothing: the
// result is then unusable) when a character has no Windows-1252 byte.
bool toCp1252(const QString& text, QByteArray& out);

// True when the bytes are well-formed UTF-8.
bool isValidUtf8(const QByteArray& bytes);

} // namespace pelmar
