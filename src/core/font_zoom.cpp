/*
 * Multiplies the size by 11 or 9 to get tenths of a point, which roundTenthsHalfEven turns into
 * whole points.
 */
#include "core/font_zoom.h"

namespace pelmar
{

int roundTenthsHalfEven(long long tenths)
{
    const bool negative = tenths < 0;
    const long long magnitude = negative ? -tenths : tenths;
    long long whole = magnitude / 10;
    const long long rest = magnitude % 10;
    // 25 * 11 = 275 gives whole 27 and rest 5; 27 is odd, so the result is 28.
    if (rest > 5 || (rest == 5 && whole % 2 == 1))
        ++whole;
    return int(negative ? -whole : whole);
}

int grownFontSize(int size)
{
    return size < 48 ? roundTenthsHalfEven(static_cast<long long>(size) * 11) : size;
}

int shrunkFontSize(int size)
{
    return size > 5 ? roundTenthsHalfEven(static_cast<long long>(size) * 9) : size;
}

} // namespace pelmar
