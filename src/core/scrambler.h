#pragma once
// The password scrambler of the connection store: a 16-bit key stream over the
// value's bytes, packed into characters of the Base64 alphabet (lowest bits
// first, no padding). Not encryption: it keeps secrets out of plain sight in
// ConnectionManager.ini, and stores written by other builds stay readable.

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace pelmar
{

// The build's fixed start key, multiplier and addend (CMake cache variables
// PELMAR_SCRAMBLE_*; every build with the defaults reads every store).
std::uint16_t scrambleStartKey();
std::uint16_t scrambleMultiplier();
std::uint16_t scrambleAddend();

// Byte-level routines, exposed for tests.
QByteArray scrambleBytes(const QByteArray& plain, std::uint16_t key);
QByteArray unscrambleBytes(const QByteArray& scrambled, std::uint16_t key);
QString packBytes(const QByteArray& bytes);
QByteArray unpackText(const QString& text);

// Text that fits Windows-1252 is scrambled as its Windows-1252 bytes, exactly as
// Windows builds do. Other text is stored as a UTF-8 byte-order mark followed by
// its UTF-8 bytes, so it round-trips instead of being corrupted.
QString ScrambleText(const QString& text, std::uint16_t key);
QString UnscrambleText(const QString& text, std::uint16_t key);

} // namespace pelmar
