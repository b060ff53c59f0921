#pragma once
// The editor's zoom keys: Ctrl+keypad plus grows the font by a tenth, minus
// shrinks it by a tenth, each rounded to the nearest whole point with an exact
// half going to the even neighbour (15 grows to 16, 25 to 28).

namespace pelmar
{

// size * 1.1 rounded, when size is below 48; otherwise size unchanged.
int grownFontSize(int size);
// size * 0.9 rounded, when size is above 5; otherwise size unchanged.
int shrunkFontSize(int size);
// numerator / 10 rounded half to even, computed exactly (no floating point,
// where 15 * 1.1 would read 16.500000000000004 and round up).
int roundTenthsHalfEven(long long tenths);

} // namespace pelmar
