/*
 * Holds the out-of-line parts of the column store: converting pushed values to the column's type,
 * turning a fixed-width column into text, and the slow path of offset bookkeeping. Each push
 * either appends one value and increments rows_ itself or forwards to another push that does, so
 * the row count rises once per value. Variable-width values are appended to values_, and
 * pushOffset records where each one ends. Offsets start at 2 bytes relative to a per-block start;
 * pushOffsetSlow opens a new block every kBlockRows rows, or widens all offsets to 4 or 8 bytes
 * when a block outgrows 16 bits or the total passes narrowOffsetLimit.
 */
#include "platform/db/column.h"

#include "platform/db/errors.h"

#include <charconv>
#include <cmath>
#include <string>

namespace pelmar::db
{

namespace
{

// Only the first character decides, except o/O, which needs a second one: "yes", "T" and "1" are
// true, "on" is true, "off" is false, and "o" alone or "" fails.
bool parseBool(std::string_view t, bool& out)
{
    if (t.empty())
        return false;
    switch (t[0]) {
    case 't':
    case 'T':
    case 'y':
    case 'Y':
    case '1':
        out = true;
        return true;
    case 'f':
    case 'F':
    case 'n':
    case 'N':
    case '0':
        out = false;
        return true;
    case 'o':
    case 'O': // on / off
        out = t.size() > 1 && (t[1] == 'n' || t[1] == 'N');
        return t.size() > 1;
    default:
        return false;
    }
}

[[noreturn]] void badValue(std::string_view text, const char* what)
{
    throw DbError(QStringLiteral("'%1' is not a valid %2 value")
                      .arg(QString::fromUtf8(text.data(), qsizetype(text.size())), QLatin1String(what)));
}

} // namespace

void Column::pushDouble(double v)
{
    switch (type_) {
    case FieldType::Float:
        values_.push(v);
        break;
    case FieldType::Integer:
        // Rounds half away from zero, so 2.5 becomes 3 and -2.5 becomes -3.
        values_.push(std::int64_t(std::llround(v)));
        break;
    case FieldType::Boolean:
        values_.push<char>(v != 0);
        break;
    default: {
        char buf[32];
        // Writes the shortest text that reads back as the same double. The early return skips
        // ++rows_ because pushBytes counts the row.
        const auto r = std::to_chars(buf, buf + sizeof buf, v);
        pushBytes(buf, std::size_t(r.ptr - buf));
        return;
    }
    }
    ++rows_;
}

void Column::pushBool(bool v)
{
    if (type_ == FieldType::Boolean) {
        values_.push<char>(v);
        ++rows_;
    } else if (isVariableWidth(type_)) {
        // Text columns get "true" or "false"; Integer and Float go through pushInt as 1 or 0, and
        // pushInt counts the row.
        pushBytes(v ? "true" : "false", v ? 4 : 5);
    } else {
        pushInt(v ? 1 : 0);
    }
}

void Column::pushText(std::string_view t)
{
    switch (type_) {
    case FieldType::Integer: {
        std::int64_t v = 0;
        const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
        // Rejects an empty string, overflow, trailing characters such as "12 ", and a leading '+'
        // or space, none of which from_chars accepts.
        if (r.ec != std::errc() || r.ptr != t.data() + t.size())
            badValue(t, "integer");
        values_.push(v);
        break;
    }
    case FieldType::Float: {
        double v = 0;
        const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
        // On an invalid_argument error or trailing text the value is parsed again with strtod,
        // which also reads those words.
        if (r.ec == std::errc::invalid_argument || r.ptr != t.data() + t.size()) {
            // PostgreSQL writes "Infinity" / "-Infinity" / "NaN".
            const std::string s(t);
            char* end = nullptr;
            v = std::strtod(s.c_str(), &end);
            if (end != s.c_str() + s.size())
                badValue(t, "floating point");
        }
        values_.push(v);
        break;
    }
    case FieldType::Boolean: {
        bool v = false;
        if (!parseBool(t, v))
            badValue(t, "boolean");
        values_.push<char>(v);
        break;
    }
    default:
        pushBytes(t.data(), t.size());
        return;
    }
    ++rows_;
}

void Column::widenToText()
{
    if (isVariableWidth(type_))
        return;
    // The new arenas are charged to the same budget; the old storage goes only when it is swapped
    // out below.
    Arena bytes(budget_);
    Arena offsets(budget_);
    // Row r spans offsets r to r+1, so a NULL row gets an empty span; its bit in nulls_ stays set.
    offsets.push<std::uint32_t>(0);
    char buf[32];
    for (std::int64_t r = 0; r < rows_; ++r) {
        std::size_t n = 0;
        if (!isNull(r)) {
            if (type_ == FieldType::Integer) {
                n = std::size_t(std::to_chars(buf, buf + sizeof buf, intAt(r)).ptr - buf);
            } else if (type_ == FieldType::Float) {
                n = std::size_t(std::to_chars(buf, buf + sizeof buf, doubleAt(r)).ptr - buf);
            } else {
                n = boolAt(r) ? 4 : 5;
                std::memcpy(buf, boolAt(r) ? "true" : "false", n);
            }
            std::memcpy(bytes.grow(n), buf, n);
        }
        // Checked after every row and before any member changes, so the throw leaves the column in
        // its fixed-width form.
        if (bytes.size() > narrowOffsetLimit) {
            // Texts of numbers past 4 GB: not worth a second code path.
            throw OutOfMemoryError(QStringLiteral("Not enough memory for the result: a column's text would pass 4 GB"));
        }
        offsets.push<std::uint32_t>(std::uint32_t(bytes.size()));
    }
    // After the swaps, the old fixed-width values are released along with the local arenas.
    swap(values_, bytes);
    swap(offsets_, offsets);
    offsetWidth_ = 4;
    // Keeps pushOffset's 4-byte fast path for text pushed later; blockStarts_ goes unread because
    // offsetAt reads it only at width 2.
    narrowUpTo_ = narrowOffsetLimit;
    type_ = FieldType::Memo;
}

void Column::startOffsets()
{
    // Resets to 2-byte offsets, with one block starting at byte 0 and a first relative offset of
    // 0.
    offsets_.clear(false);
    blockStarts_.clear(false);
    offsetWidth_ = 2;
    startBlock(0);
    offsets_.push<std::uint16_t>(0);
}

void Column::startBlock(std::uint64_t start)
{
    blockStarts_.push<std::uint64_t>(start);
    blockStart_ = start;
    // The block's 16-bit relative offsets can describe ends up to start + 65535.
    blockLimit_ = start + 0xffff;
}

void Column::pushOffsetSlow(std::uint64_t end)
{
    // The offset slot being written is one past the row count; the first offset of each block sits
    // in a slot that is a multiple of 256.
    const std::uint64_t index = std::uint64_t(rows_) + 1;
    if (offsetWidth_ == 2) {
        // For example, pushing row 255 writes slot 256, so block 1 starts at `end` with relative
        // offset 0 and the 2-byte path goes on.
        if (index % kBlockRows == 0) {
            startBlock(end);
            offsets_.push<std::uint16_t>(0);
            return;
        }
        // The block's values pass 64 KB.
        widenOffsets(end > narrowOffsetLimit ? 8 : 4);
    } else if (offsetWidth_ == 4 && end > narrowOffsetLimit) {
        widenOffsets(8);
    }
    // After any widening, the current end is written as an absolute offset in the new width.
    if (offsetWidth_ == 8)
        offsets_.push<std::uint64_t>(end);
    else
        offsets_.push<std::uint32_t>(std::uint32_t(end));
}

void Column::widenOffsets(int width)
{
    Arena wider(budget_);
    // There are rows_+1 offsets before this push. offsetAt reads them in the old width, so the
    // swap has to come after the loop.
    const std::size_t count = std::size_t(rows_) + 1;
    for (std::size_t i = 0; i < count; ++i) {
        if (width == 8)
            wider.push<std::uint64_t>(offsetAt(i));
        else
            wider.push<std::uint32_t>(std::uint32_t(offsetAt(i)));
    }
    swap(offsets_, wider);
    Arena none(budget_);
    // blockStarts_ is read only at width 2, so it is freed here.
    swap(blockStarts_, none);
    offsetWidth_ = width;
    // A value of 0 makes pushOffset's 4-byte fast path fail, so every later end goes through
    // pushOffsetSlow and is written in 8 bytes.
    narrowUpTo_ = width == 8 ? 0 : narrowOffsetLimit;
}

} // namespace pelmar::db
