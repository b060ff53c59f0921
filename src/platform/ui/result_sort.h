#pragma once
// Row order of a result sorted by one column, without touching the result:
// a permutation of row numbers. Values compare by their column type (numbers
// as numbers, exact decimals by their digits, dates and times by their ISO
// text, text ignoring ASCII letter case); NULLs sort before every value.
// Equal values keep their result order in both directions. Keys are read
// straight from the column storage, never through QVariant.

#include "platform/db/result_set.h"

#include <Qt>
#include <cstdint>
#include <string_view>
#include <vector>

namespace pelmar
{

std::vector<std::int64_t> sortedRowOrder(const db::ResultSet& result, int column, Qt::SortOrder order);

// <0, 0 or >0 like strcmp, for two exact decimal texts such as "-12.50",
// "3", "+0.125" (what the drivers store for NUMERIC/DECIMAL columns). Texts
// that are not plain decimals compare as text after the decimals.
int compareDecimalText(std::string_view a, std::string_view b);

// <0, 0 or >0: byte order of UTF-8 text with ASCII letters folded to lower
// case (other characters by code point).
int compareTextFolded(std::string_view a, std::string_view b);

} // namespace pelmar
