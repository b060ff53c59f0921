#include "platform/ui/result_sort.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace pelmar
{

namespace
{

struct Decimal {
    bool valid = false;
    bool negative = false;
    std::string_view whole;    // without leading zeros
    std::string_view fraction; // without trailing zeros
};

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

Decimal parseDecimal(std::string_view s)
{
    Decimal d;
    size_t i = 0;
    if (i < s.size() && (s[i] == '-' || s[i] == '+'))
        d.negative = s[i++] == '-';
    const size_t wholeStart = i;
    while (i < s.size() && isDigit(s[i]))
        ++i;
    size_t wholeEnd = i;
    size_t fracStart = i, fracEnd = i;
    if (i < s.size() && s[i] == '.') {
        fracStart = ++i;
        while (i < s.size() && isDigit(s[i]))
            ++i;
        fracEnd = i;
    }
    if (i != s.size() || (wholeEnd == wholeStart && fracEnd == fracStart))
        return d; // not a plain decimal (NaN, exponent, empty)
    size_t w = wholeStart;
    while (w < wholeEnd && s[w] == '0')
        ++w;
    while (fracEnd > fracStart && s[fracEnd - 1] == '0')
        --fracEnd;
    d.valid = true;
    d.whole = s.substr(w, wholeEnd - w);
    d.fraction = s.substr(fracStart, fracEnd - fracStart);
    if (d.whole.empty() && d.fraction.empty())
        d.negative = false; // -0 is 0
    return d;
}

int sign(int v)
{
    return (v > 0) - (v < 0);
}

int compareBytes(std::string_view a, std::string_view b)
{
    const size_t n = std::min(a.size(), b.size());
    if (n) {
        const int c = std::memcmp(a.data(), b.data(), n);
        if (c)
            return c;
    }
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// Doubles mapped to unsigned integers of the same order (negative numbers
// reversed), so NaN and -0.0 cannot break the strict ordering sort needs.
std::uint64_t orderedBits(double v)
{
    const auto u = std::bit_cast<std::uint64_t>(v);
    return (u & 0x8000000000000000ull) ? ~u : u | 0x8000000000000000ull;
}

template <typename Key, typename Compare>
void sortKeyed(std::vector<std::pair<Key, std::int64_t>>& keyed, Qt::SortOrder order, Compare compare)
{
    // Ties fall back to the row number, which keeps equal values in result
    // order (stable) while std::sort stays the fast unstable algorithm.
    if (order == Qt::AscendingOrder)
        std::sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
            const int c = compare(a.first, b.first);
            return c < 0 || (c == 0 && a.second < b.second);
        });
    else
        std::sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
            const int c = compare(a.first, b.first);
            return c > 0 || (c == 0 && a.second < b.second);
        });
}

template <typename Key, typename Read, typename Compare>
std::vector<std::int64_t> sortColumn(const db::ResultSet& result, int column, Qt::SortOrder order, Read read,
                                     Compare compare)
{
    const std::int64_t rows = result.rowCount();
    std::vector<std::int64_t> nulls;
    std::vector<std::pair<Key, std::int64_t>> keyed;
    keyed.reserve(size_t(rows));
    for (std::int64_t r = 0; r < rows; ++r) {
        if (result.isNull(r, column))
            nulls.push_back(r);
        else
            keyed.emplace_back(read(r), r);
    }
    sortKeyed(keyed, order, compare);

    std::vector<std::int64_t> out;
    out.reserve(size_t(rows));
    if (order == Qt::AscendingOrder)
        out.insert(out.end(), nulls.begin(), nulls.end());
    for (const auto& k : keyed)
        out.push_back(k.second);
    if (order != Qt::AscendingOrder)
        out.insert(out.end(), nulls.begin(), nulls.end());
    return out;
}

template <typename T> int compareValues(T a, T b)
{
    return a < b ? -1 : b < a ? 1 : 0;
}

} // namespace

int compareDecimalText(std::string_view a, std::string_view b)
{
    const Decimal x = parseDecimal(a), y = parseDecimal(b);
    if (!x.valid || !y.valid) {
        if (x.valid != y.valid)
            return x.valid ? -1 : 1;
        return sign(compareBytes(a, b));
    }
    if (x.negative != y.negative)
        return x.negative ? -1 : 1;
    int magnitude = compareValues(x.whole.size(), y.whole.size());
    if (!magnitude)
        magnitude = sign(x.whole.compare(y.whole));
    if (!magnitude)
        magnitude = sign(x.fraction.compare(y.fraction));
    return x.negative ? -magnitude : magnitude;
}

int compareTextFolded(std::string_view a, std::string_view b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        auto ca = static_cast<unsigned char>(a[i]);
        auto cb = static_cast<unsigned char>(b[i]);
        if (ca == cb)
            continue;
        if (ca >= 'A' && ca <= 'Z')
            ca += 'a' - 'A';
        if (cb >= 'A' && cb <= 'Z')
            cb += 'a' - 'A';
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    return compareValues(a.size(), b.size());
}

std::vector<std::int64_t> sortedRowOrder(const db::ResultSet& result, int column, Qt::SortOrder order)
{
    using db::FieldType;
    const auto bytes = [&](std::int64_t r) { return result.bytes(r, column); };
    switch (result.field(column).type) {
    case FieldType::Integer:
    case FieldType::Boolean:
        return sortColumn<std::int64_t>(
            result, column, order, [&](std::int64_t r) { return result.integer(r, column); },
            compareValues<std::int64_t>);
    case FieldType::Float:
        return sortColumn<std::uint64_t>(
            result, column, order, [&](std::int64_t r) { return orderedBits(result.real(r, column)); },
            compareValues<std::uint64_t>);
    case FieldType::Decimal:
        return sortColumn<std::string_view>(result, column, order, bytes, compareDecimalText);
    case FieldType::Text:
    case FieldType::Memo:
        return sortColumn<std::string_view>(result, column, order, bytes, compareTextFolded);
    case FieldType::Blob:
    case FieldType::Date:
    case FieldType::Time:
    case FieldType::DateTime:
        break;
    }
    return sortColumn<std::string_view>(result, column, order, bytes, compareBytes);
}

} // namespace pelmar
