/*
 * Fills a ResultSet column by column as a driver appends cells, checks that each row has exactly
 * one value per field, and hands the set out whole or, in batch mode, passes each batch to a sink
 * and reuses the same columns. setFields must come first: it creates one Column per field, all
 * charged to the set's MemoryBudget. That budget's limit is copied from limit_ at that moment, so
 * a memory limit set after setFields does not apply to the current build. finish() swaps in a
 * fresh, empty set, so fields must be set again before the next build.
 */
#include "platform/db/result_builder.h"

#include "platform/db/column.h"
#include "platform/db/errors.h"

#include <algorithm>
#include <fstream>
#include <string>
#include <unistd.h>

namespace pelmar::db
{

std::size_t ResultBuilder::memoryLimitDefault()
{
    // Three quarters of what the system has available when the fetch starts
    // (at least 256 MB), so a huge result ends in an error, not in the
    // out-of-memory killer.
    std::size_t available = 0;
    // Falls back to physical pages times page size when the file is missing or has no MemAvailable
    // entry. For example, 8,000,000 kB available is 8,192,000,000 bytes, which gives a limit of
    // 6,144,000,000 bytes.
    std::ifstream in("/proc/meminfo");
    std::string key;
    std::size_t kb = 0;
    std::string unit;
    // Reads each entry as key, number in kB and unit, and stops at the first MemAvailable entry.
    while (in >> key >> kb >> unit) {
        if (key == "MemAvailable:") {
            available = kb * 1024;
            break;
        }
    }
    if (!available)
        available = std::size_t(sysconf(_SC_PHYS_PAGES)) * std::size_t(sysconf(_SC_PAGESIZE));
    // Dividing before multiplying keeps the product from overflowing, at the cost of at most 3
    // bytes of rounding.
    const std::size_t limit = available / 4 * 3;
    return limit < (std::size_t(256) << 20) ? (std::size_t(256) << 20) : limit;
}

ResultBuilder::ResultBuilder(std::atomic<std::int64_t>* progress)
    : set_(new ResultSet), progress_(progress), limit_(memoryLimitDefault())
{
    set_->budget_ = std::make_unique<MemoryBudget>();
    // Resetting the counter lets a reader see the count for this build from the start, not the
    // count left over from an earlier one.
    if (progress_)
        progress_->store(0, std::memory_order_relaxed);
}

ResultBuilder::~ResultBuilder() = default;

void ResultBuilder::setFields(std::vector<FieldInfo> fields)
{
    // A second call before finish() would append a second set of columns, so it is refused.
    if (fieldsSet_)
        throw DbError(QStringLiteral("The result's fields are already set"));
    set_->budget_->limit = limit_;
    set_->fields_ = std::move(fields);
    set_->columns_.reserve(set_->fields_.size());
    for (const auto& f : set_->fields_)
        set_->columns_.push_back(std::make_unique<Column>(f.type, set_->budget_.get()));
    // cols_ and ncols_ cache the pointer array that the inline next() indexes. cols_ is taken only
    // after every push_back, because a reallocation would leave it dangling.
    colPtrs_.clear();
    for (auto& c : set_->columns_)
        colPtrs_.push_back(c.get());
    cols_ = colPtrs_.data();
    ncols_ = int(colPtrs_.size());
    fieldsSet_ = true;
}

void ResultBuilder::longRow()
{
    throw DbError(QStringLiteral("More values in a row than the result has fields"));
}

void ResultBuilder::shortRow()
{
    throw DbError(QStringLiteral("A row has fewer values than the result has fields"));
}

FieldType ResultBuilder::nextType() const
{
    // Precondition: a cell of the current row is still due, so col_ is below the column count.
    // Between the last append and endRow() this index is out of range.
    return set_->columns_[size_t(col_)]->type();
}

void ResultBuilder::widenToText()
{
    Column& c = *set_->columns_[size_t(col_)];
    c.widenToText();
    // The field's type follows the column's, so readers and fields() see Memo rather than the type
    // the server first reported.
    set_->fields_[size_t(col_)].type = c.type();
}

void ResultBuilder::setBatchSink(std::int64_t rows, std::size_t bytes, BatchSink sink)
{
    // A row count of zero or less means the count never triggers a flush. Only an explicit
    // flushBatch() call or the byte-based resize can bring one about.
    batchRows_ = rows > 0 ? rows : std::numeric_limits<std::int64_t>::max();
    batchBytes_ = bytes;
    sink_ = std::move(sink);
}

void ResultBuilder::flushBatch()
{
    if (!sink_ || set_->rows_ == 0)
        return;
    // The sink sees the rows only during this call, because the columns are cleared right after it
    // returns.
    sink_(*set_);
    if (batchBytes_) {
        std::size_t held = 0;
        for (const auto& c : set_->columns_)
            held += c->bytesHeld();
        // The average bytes per row is forced to at least 1, so the division below cannot divide
        // by zero. For example, 1,000 rows holding 2,000,000 bytes give 2,000 bytes per row. A
        // target of 1,048,576 bytes then gives 524 rows, which lies inside the 16..16384 clamp.
        const auto perRow = std::max<std::size_t>(held / std::size_t(set_->rows_), 1);
        batchRows_ = std::clamp<std::int64_t>(std::int64_t(batchBytes_ / perRow), 16, 16384);
    }
    resetColumns();
}

void ResultBuilder::resetColumns()
{
    // Same columns, same memory: fresh pages for every batch would cost a
    // page fault per page.
    for (auto& c : set_->columns_)
        c->clear();
    set_->rows_ = 0;
    col_ = 0;
}

ResultPtr ResultBuilder::finish()
{
    // The handed-out set keeps its own budget, since the budget is one of its members. The new set
    // gets a fresh budget. The sink and batch settings stay as they were for the next build.
    ResultPtr out(set_.release());
    set_.reset(new ResultSet);
    set_->budget_ = std::make_unique<MemoryBudget>();
    fieldsSet_ = false;
    col_ = 0;
    cols_ = nullptr;
    ncols_ = 0;
    colPtrs_.clear();
    return out;
}

} // namespace pelmar::db
