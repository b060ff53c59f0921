#pragma once
// Storage of one result column (internal to the layer): fixed-width values in
// one arena, or bytes in one arena plus end offsets; NULLs in a bitmap that
// is only touched when a NULL occurs (fresh arena memory reads as zero).
// Offsets take 4 bytes each until the column's bytes pass 4 GB, then all
// become 8 bytes: a million rows of short texts hold 4 MB less per column.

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
        : budget_(budget), type_(type), values_(budget), offsets_(budget), nulls_(budget)
    {
        if (isVariableWidth(type_))
            offsets_.push<std::uint32_t>(0);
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
        offsets_.clear(false);
        nulls_.clear(true);
        rows_ = 0;
        wideOffsets_ = false;
        narrowUpTo_ = narrowOffsetLimit;
        if (isVariableWidth(type_))
            offsets_.push<std::uint32_t>(0);
    }
    // Turns a fixed-width column into a Memo column holding the same values as text.
    void widenToText();
    std::size_t bytesHeld() const { return values_.size() + offsets_.size() + nulls_.size(); }
    std::size_t memoryUsed() const { return values_.capacity() + offsets_.capacity() + nulls_.capacity(); }
    bool wideOffsets() const { return wideOffsets_; }

    // Bytes a column holds before its offsets widen to 8 bytes (tests lower it).
    static inline std::uint64_t narrowOffsetLimit = 0xffffffffu;

private:
    void pushOffset()
    {
        // One compare on the path of every value; the rest out of line.
        const std::uint64_t end = values_.size();
        if (end <= narrowUpTo_) [[likely]]
            offsets_.push<std::uint32_t>(std::uint32_t(end));
        else
            pushOffsetSlow(end);
    }
    void pushOffsetSlow(std::uint64_t end);
    std::uint64_t offsetAt(std::size_t index) const
    {
        return wideOffsets_ ? offsets_.at<std::uint64_t>(index) : offsets_.at<std::uint32_t>(index);
    }
    void widenOffsets();

    MemoryBudget* budget_;
    FieldType type_;
    Arena values_;
    Arena offsets_;
    Arena nulls_;
    std::int64_t rows_ = 0;
    bool wideOffsets_ = false;
    std::uint64_t narrowUpTo_ = narrowOffsetLimit; // 0 once the offsets are wide
};

} // namespace pelmar::db
