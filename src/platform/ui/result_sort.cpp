/*
 * Builds a permutation of result row indexes that orders one column, with NULLs first when
 * ascending and last when descending. Integer, Boolean and Float values become 64-bit unsigned
 * keys of the same order and are radix-sorted. Text, Memo, Blob, Date, Time and DateTime sort by
 * 8-byte keys taken after the prefix all values share, with full comparisons only inside runs of
 * equal keys. Decimal texts use a comparison sort on their parsed digits. Equal values keep result
 * order in every path.
 */
#include "platform/ui/result_sort.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <new>
#include <sys/mman.h>

namespace pelmar
{

namespace
{

// The views point into the cell's bytes and are valid only while the result lives.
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

// Accepts an optional sign, digits, and an optional point followed by digits, with at least one
// digit overall. For example, "-007.50" gives negative, whole "7" and fraction "5", while ".5"
// gives an empty whole. "1e5" and "" are invalid.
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
    // "0.0" and "-0" both leave whole and fraction empty.
    if (d.whole.empty() && d.fraction.empty())
        d.negative = false; // -0 is 0
    return d;
}

int sign(int v)
{
    return (v > 0) - (v < 0);
}

// When the common bytes match, the shorter value sorts first.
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
    // A positive value gets the sign bit set, so it sorts above every negative value. A negative
    // value is inverted, so larger magnitudes get smaller keys: -2.0 maps to 0x3FFF... and -1.0 to
    // 0x400F.... -0.0 lands just below +0.0.
    return (u & 0x8000000000000000ull) ? ~u : u | 0x8000000000000000ull;
}

// Descending reverses the value comparison but keeps the ascending row tie-break, so equal values
// stay in result order in both directions.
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

// The comparison-sort path, used here for Decimal columns.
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

// Keys of one byte order: an unsigned 64-bit key per row, sorted by a stable
// radix sort (8 bits a pass, passes over a byte every key shares skipped),
// so equal keys keep result order without a tie-break.
struct KeyedRow {
    std::uint64_t key;
    std::int64_t row;
};

// Room for n keyed rows in memory of its own, on huge pages where the
// system gives them: most of a million-row sort is otherwise spent in page
// faults on fresh memory.
class KeyedRows
{
public:
    // At least one entry is mapped, because mmap refuses a zero length. Sizes of 2 MiB or more are
    // rounded up to whole 2 MiB pages. For example, 1,000,000 rows of 16 bytes need 16,000,000
    // bytes and map 16,777,216.
    explicit KeyedRows(size_t n) : bytes_(std::max<size_t>(n, 1) * sizeof(KeyedRow))
    {
        constexpr size_t kHuge = size_t(2) << 20;
        if (bytes_ >= kHuge)
            bytes_ = (bytes_ + kHuge - 1) / kHuge * kHuge;
        void* p = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        // Failure is reported as bad_alloc, the same way as operator new.
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        if (bytes_ >= kHuge)
            madvise(p, bytes_, MADV_HUGEPAGE);
        data_ = static_cast<KeyedRow*>(p);
    }
    // Copying is deleted, so each mapping has exactly one owner that unmaps it.
    ~KeyedRows() { munmap(data_, bytes_); }
    KeyedRows(const KeyedRows&) = delete;
    KeyedRows& operator=(const KeyedRows&) = delete;
    void swap(KeyedRows& other) noexcept
    {
        std::swap(data_, other.data_);
        std::swap(bytes_, other.bytes_);
    }
    KeyedRow* data() const { return data_; }

private:
    size_t bytes_;
    KeyedRow* data_;
};

// push() does not check capacity; the callers push at most one entry per result row.
struct KeyedList {
    explicit KeyedList(size_t capacity) : rows(capacity) {}
    KeyedRows rows;
    size_t size = 0;
    void push(std::uint64_t key, std::int64_t row) { rows.data()[size++] = {key, row}; }
    KeyedRow* begin() const { return rows.data(); }
    KeyedRow* end() const { return rows.data() + size; }
};

// A least-significant-byte-first radix sort. One scan counts all eight bytes, and each pass
// scatters stably, so after the last pass keys are in full order and equal keys stay in push
// order.
void radixSort(KeyedList& v)
{
    const size_t n = v.size;
    if (n < 2)
        return;
    std::array<std::array<size_t, 256>, 8> counts{};
    for (const KeyedRow& e : v)
        for (int b = 0; b < 8; ++b)
            ++counts[size_t(b)][(e.key >> (8 * b)) & 0xff];
    std::unique_ptr<KeyedRows> tmp;
    for (int b = 0; b < 8; ++b) {
        auto& count = counts[size_t(b)];
        // If the first key's byte has count n, every key shares that byte. For example, keys that
        // differ only in the low byte need a single pass.
        if (count[(v.begin()->key >> (8 * b)) & 0xff] == n)
            continue; // every key has this byte: the pass would change nothing
        size_t sum = 0;
        // Turns counts into start offsets, so a bucket with counts {2,3} starts at {0,2}.
        for (size_t& c : count) {
            const size_t here = c;
            c = sum;
            sum += here;
        }
        // The buffer is allocated only when some pass runs, and after the swap it holds the
        // previous data for reuse by the next pass.
        if (!tmp)
            tmp = std::make_unique<KeyedRows>(n);
        KeyedRow* to = tmp->data();
        for (const KeyedRow& e : v)
            to[count[(e.key >> (8 * b)) & 0xff]++] = e;
        v.rows.swap(*tmp);
    }
}

// Nulls first (ascending) or last (descending) around the sorted rows.
std::vector<std::int64_t> withNulls(const std::vector<std::int64_t>& nulls, const KeyedList& keyed, Qt::SortOrder order)
{
    std::vector<std::int64_t> out;
    out.reserve(nulls.size() + keyed.size);
    if (order == Qt::AscendingOrder)
        out.insert(out.end(), nulls.begin(), nulls.end());
    for (const KeyedRow& k : keyed)
        out.push_back(k.row);
    if (order != Qt::AscendingOrder)
        out.insert(out.end(), nulls.begin(), nulls.end());
    return out;
}

// Fixed-width columns: the key is the value mapped to an unsigned integer of
// the same order; descending flips every bit.
template <typename Read>
std::vector<std::int64_t> sortByKey(const db::ResultSet& result, int column, Qt::SortOrder order, Read read)
{
    const std::int64_t rows = result.rowCount();
    // XOR with all ones reverses the unsigned order. The radix sort stays stable, so ties remain
    // in result order when descending too.
    const std::uint64_t flip = order == Qt::AscendingOrder ? 0 : ~std::uint64_t(0);
    std::vector<std::int64_t> nulls;
    KeyedList keyed{size_t(rows)};
    for (std::int64_t r = 0; r < rows; ++r) {
        if (result.isNull(r, column))
            nulls.push_back(r);
        else
            keyed.push(read(r) ^ flip, r);
    }
    radixSort(keyed);
    return withNulls(nulls, keyed, order);
}

// Folds ASCII letters only; bytes of multi-byte characters are unchanged.
unsigned char foldByte(unsigned char c)
{
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

// Texts and other byte strings: the longest prefix all values share is
// skipped, the next 8 bytes (folded when `fold`, zero padded) make the key,
// and only runs of equal keys are compared in full.
std::vector<std::int64_t> sortBytes(const db::ResultSet& result, int column, Qt::SortOrder order, bool fold,
                                    int (*compare)(std::string_view, std::string_view))
{
    const std::int64_t rows = result.rowCount();
    std::vector<std::int64_t> nulls;
    KeyedList keyed{size_t(rows)};
    std::string_view first;
    // npos means no non-NULL value has been seen yet.
    size_t shared = std::string_view::npos;
    for (std::int64_t r = 0; r < rows; ++r) {
        if (result.isNull(r, column)) {
            nulls.push_back(r);
            continue;
        }
        keyed.push(0, r);
        const std::string_view s = result.bytes(r, column);
        if (shared == std::string_view::npos) {
            first = s;
            shared = s.size();
            continue;
        }
        size_t i = 0;
        // The shared length only shrinks. For example, folded values "apple", "apricot" and "Apt"
        // share 2 bytes.
        const size_t n = std::min(shared, s.size());
        if (fold)
            while (i < n &&
                   foldByte(static_cast<unsigned char>(s[i])) == foldByte(static_cast<unsigned char>(first[i])))
                ++i;
        else
            while (i < n && s[i] == first[i])
                ++i;
        shared = i;
    }
    // With no rows or only NULLs, nothing is shared.
    if (shared == std::string_view::npos)
        shared = 0;
    const std::uint64_t flip = order == Qt::AscendingOrder ? 0 : ~std::uint64_t(0);
    for (KeyedRow& k : keyed) {
        const std::string_view s = result.bytes(k.row, column);
        std::uint64_t key = 0;
        for (size_t i = 0; i < 8; ++i) {
            unsigned char c = shared + i < s.size() ? static_cast<unsigned char>(s[shared + i]) : 0;
            if (fold)
                c = foldByte(c);
            // Bytes are packed most significant first, so the unsigned key order matches byte
            // order. Zero padding puts a shorter value before a longer one with the same bytes.
            key = key << 8 | c;
        }
        k.key = key ^ flip;
    }
    radixSort(keyed);

    // Equal keys: the same 8 bytes after the shared prefix. Values of one
    // length that fit in the key are equal and already in result order.
    const size_t keyed8 = shared + 8;
    KeyedRow* const k = keyed.begin();
    for (size_t from = 0; from < keyed.size;) {
        size_t to = from + 1;
        while (to < keyed.size && k[to].key == k[from].key)
            ++to;
        if (to - from > 1) {
            const size_t len = result.bytes(k[from].row, column).size();
            // A run can be left as is only when every value has one length within the key, so all
            // bytes were compared. A real zero byte ties with padding, but its length differs, so
            // the run is compared in full.
            bool settled = len <= keyed8;
            for (size_t i = from + 1; settled && i < to; ++i)
                settled = result.bytes(k[i].row, column).size() == len;
            if (!settled) {
                // For example, "abcdefghij1" and "abcdefghij2" with nothing shared have equal keys
                // "abcdefgh" and lengths over 8, so they are sorted here.
                const int dir = order == Qt::AscendingOrder ? 1 : -1;
                std::sort(k + from, k + to, [&](const KeyedRow& a, const KeyedRow& b) {
                    const int c = dir * compare(result.bytes(a.row, column), result.bytes(b.row, column));
                    return c < 0 || (c == 0 && a.row < b.row);
                });
            }
        }
        from = to;
    }
    return withNulls(nulls, keyed, order);
}

} // namespace

int compareDecimalText(std::string_view a, std::string_view b)
{
    const Decimal x = parseDecimal(a), y = parseDecimal(b);
    // Invalid decimals sort after valid ones, and two invalid ones compare by their bytes.
    if (!x.valid || !y.valid) {
        if (x.valid != y.valid)
            return x.valid ? -1 : 1;
        return sign(compareBytes(a, b));
    }
    if (x.negative != y.negative)
        return x.negative ? -1 : 1;
    // Leading zeros are gone, so a longer whole part is larger, and equal lengths compare digit by
    // digit. Fractions compare as digit strings, so "5" > "25" matches 0.5 > 0.25. For example,
    // "-10" against "-9" has magnitude 1, negated to -1.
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
        // Unequal bytes are folded only for ASCII letters, so "ABC" and "abc" compare equal and
        // then fall to length.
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
    switch (result.field(column).type) {
    case FieldType::Integer:
    case FieldType::Boolean:
        return sortByKey(result, column, order, [&](std::int64_t r) {
            // Flipping the sign bit maps signed order to unsigned: INT64_MIN becomes 0, -1 becomes
            // 0x7FFF... and 0 becomes 0x8000....
            return std::uint64_t(result.integer(r, column)) ^ 0x8000000000000000ull;
        });
    case FieldType::Float:
        return sortByKey(result, column, order, [&](std::int64_t r) { return orderedBits(result.real(r, column)); });
    case FieldType::Decimal:
        return sortColumn<std::string_view>(
            result, column, order, [&](std::int64_t r) { return result.bytes(r, column); }, compareDecimalText);
    case FieldType::Text:
    case FieldType::Memo:
        return sortBytes(result, column, order, true, compareTextFolded);
    case FieldType::Blob:
    case FieldType::Date:
    case FieldType::Time:
    case FieldType::DateTime:
        break;
    }
    // Blob, Date, Time and DateTime sort by their raw bytes without folding.
    return sortBytes(result, column, order, false, compareBytes);
}

} // namespace pelmar
