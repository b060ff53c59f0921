#pragma once
// Storage of one result column (internal to the layer): fixed-width values in
// one arena, or bytes in one arena plus end offsets; NULLs in a bitmap that
// is only touched when a NULL occurs (fresh arena memory reads as zero).
// Offsets take 2 bytes each, counted from the start of their block of 256
// rows (one 8-byte start per block), while every block's values fit in
// 64 KB; a longer block turns them all into 4 bytes, and past 4 GB of bytes
// into 8: a million rows of short texts hold 6 MB less per column than with
// 8-byte offsets.

#include "platform/db/arena.h"
#include "platform/db/types.h"

#include <cstdint>
#include <string_view>

namespace pelmar::db
{

class Column
{
public:
    Column(FieldType type, MemoryBudget* budget)
        : budget_(budget), type_(type), values_(budget), offsets_(budget), blockStarts_(budget), nulls_(budget)
    {
        if (isVariableWidth(type_))
            startOffsets();
    }

    FieldType type() const { return type_; }
    std::int64_t rows() const { return rows_; }

    void pushNull()
    {
        const std::size_t byte = std::size_t(rows_ >> 3);
        nulls_.ensureSize(byte + 1);
        nulls_.data()[byte] |= char(1 << (rows_ & 7));
        if (isVariableWidth(type_))
            pushOffset();
        else if (type_ == FieldType::Boolean)
            values_.push<char>(0);
        else
            values_.push<std::int64_t>(0);
        ++rows_;
    }
    void pushInt(std::int64_t v)
    {
        switch (type_) {
        case FieldType::Integer:
            values_.push(v);
            break;
        case FieldType::Float:
            values_.push(double(v));
            break;
        case FieldType::Boolean:
            values_.push<char>(v != 0);
            break;
        default:
            pushText(std::to_string(v));
            return;
        }
        ++rows_;
    }
    void pushDouble(double v);
    void pushBool(bool v);
    void pushBytes(const char* p, std::size_t n)
    {
        if (!isVariableWidth(type_)) {
            pushText(std::string_view(p, n));
            return;
        }
        if (n)
            std::memcpy(values_.grow(n), p, n);
        pushOffset();
        ++rows_;
    }
    // A value in text form, converted by the column type.
    void pushText(std::string_view text);

    bool isNull(std::int64_t row) const
    {
        const std::size_t byte = std::size_t(row >> 3);
        return byte < nulls_.size() && (nulls_.data()[byte] >> (row & 7) & 1);
    }
    std::int64_t intAt(std::int64_t row) const { return values_.at<std::int64_t>(std::size_t(row)); }
    double doubleAt(std::int64_t row) const { return values_.at<double>(std::size_t(row)); }
    bool boolAt(std::int64_t row) const { return values_.data()[row] != 0; }
    std::string_view bytesAt(std::int64_t row) const
    {
        const std::uint64_t b = offsetAt(std::size_t(row));
        const std::uint64_t e = offsetAt(std::size_t(row) + 1);
        return {values_.data() + b, std::size_t(e - b)};
    }
    // Drops every value but keeps the memory (the helper process reuses one
    // set of columns for all batches of a result).
    void clear()
    {
        values_.clear(false);
        nulls_.clear(true);
        rows_ = 0;
        if (isVariableWidth(type_))
            startOffsets();
    }
    // Turns a fixed-width column into a Memo column holding the same values as text.
    void widenToText();
    std::size_t bytesHeld() const { return values_.size() + offsets_.size() + blockStarts_.size() + nulls_.size(); }
    std::size_t memoryUsed() const
    {
        return values_.capacity() + offsets_.capacity() + blockStarts_.capacity() + nulls_.capacity();
    }
    // Bytes per offset: 2, 4 or 8.
    int offsetWidth() const { return offsetWidth_; }

    // Bytes a column holds before its offsets widen to 8 bytes (tests lower it).
    static inline std::uint64_t narrowOffsetLimit = 0xffffffffu;
    static constexpr std::uint64_t kBlockRows = 256;

private:
    void pushOffset()
    {
        // Two compares on the path of every value; block starts and
        // widening out of line.
        const std::uint64_t end = values_.size();
        if (offsetWidth_ == 2) {
            if (((std::uint64_t(rows_) + 1) % kBlockRows) != 0 && end <= blockLimit_) [[likely]] {
                offsets_.push<std::uint16_t>(std::uint16_t(end - blockStart_));
                return;
            }
        } else if (end <= narrowUpTo_) [[likely]] {
            offsets_.push<std::uint32_t>(std::uint32_t(end));
            return;
        }
        pushOffsetSlow(end);
    }
    void pushOffsetSlow(std::uint64_t end);
    std::uint64_t offsetAt(std::size_t index) const
    {
        if (offsetWidth_ == 2)
            return blockStarts_.at<std::uint64_t>(index / kBlockRows) + offsets_.at<std::uint16_t>(index);
        return offsetWidth_ == 4 ? offsets_.at<std::uint32_t>(index) : offsets_.at<std::uint64_t>(index);
    }
    // The first offset (0) of an empty column, in 2 bytes.
    void startOffsets();
    void startBlock(std::uint64_t start);
    // Every offset so far again in `width` bytes; later ones are written so.
    void widenOffsets(int width);

    MemoryBudget* budget_;
    FieldType type_;
    Arena values_;
    Arena offsets_;
    Arena blockStarts_; // 2-byte offsets: where each block of kBlockRows starts
    Arena nulls_;
    std::int64_t rows_ = 0;
    int offsetWidth_ = 2;
    std::uint64_t blockStart_ = 0;                 // 2-byte offsets: the current block's start
    std::uint64_t blockLimit_ = 0;                 // and the last offset it can hold
    std::uint64_t narrowUpTo_ = narrowOffsetLimit; // 4-byte offsets: the last they can hold
};

} // namespace pelmar::db
