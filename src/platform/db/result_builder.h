#pragma once
// How a driver streams rows into column storage, on the executing thread:
//
//   builder.setFields(fields);            // once, before the first row
//   for each row from the server:
//       for each column c, in order:       // exactly one append per column
//           builder.appendNull() / appendInt(v) / appendDouble(v) /
//           appendBool(v) / appendBytes(p, n) / appendText(p, n)
//       builder.endRow();                  // publishes the progress counter
//       if (ctx.cancelRequested()) -> stop the server side and throw
//
// appendText() takes a value in the server's text form and converts it by the
// column type (integers and floats parsed, booleans from t/f/true/false/1/0,
// everything else stored as given). Memory comes from large arenas grown in
// place; exceeding the memory limit throws OutOfMemoryError, never crashes.

#include "platform/db/column.h"
#include "platform/db/errors.h"
#include "platform/db/result_set.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <limits>

namespace pelmar::db
{

class ResultBuilder
{
public:
    // `progress`, when given, receives the number of complete rows after every
    // row (relaxed atomic store), readable from any thread.
    explicit ResultBuilder(std::atomic<std::int64_t>* progress = nullptr);
    ~ResultBuilder();
    ResultBuilder(const ResultBuilder&) = delete;
    ResultBuilder& operator=(const ResultBuilder&) = delete;

    void setFields(std::vector<FieldInfo> fields);
    bool hasFields() const { return fieldsSet_; }
    const std::vector<FieldInfo>& fields() const { return set_->fields_; }

    // Upper bound for all storage of this result, in bytes. The default is
    // memoryLimitDefault().
    void setMemoryLimit(std::size_t bytes) { limit_ = bytes; }
    static std::size_t memoryLimitDefault();

    // Inline: these run once per cell.
    void appendNull() { next().pushNull(); }
    void appendInt(std::int64_t value) { next().pushInt(value); }
    void appendDouble(double value) { next().pushDouble(value); }
    void appendBool(bool value) { next().pushBool(value); }
    void appendBytes(const char* data, std::size_t size) { next().pushBytes(data, size); }
    void appendText(const char* data, std::size_t size) { next().pushText(std::string_view(data, size)); }
    void endRow()
    {
        if (col_ != ncols_)
            shortRow();
        col_ = 0;
        ++set_->rows_;
        if (progress_)
            progress_->store(set_->rows_, std::memory_order_relaxed);
        if (set_->rows_ >= batchRows_)
            flushBatch();
    }

    // Batches instead of one result (the driver host streams rows to another
    // process): `sink` gets the rows as a result of their own, and the
    // builder starts over with the same fields (and memory). The first batch
    // holds up to `rows` rows; later ones as many as fill about `bytes` at
    // the size of the rows so far. rowCount() counts the rows since the last
    // batch.
    using BatchSink = std::function<void(const ResultSet& rows)>;
    void setBatchSink(std::int64_t rows, std::size_t bytes, BatchSink sink);
    // Hands the rows not yet handed out to the sink (none: nothing happens).
    void flushBatch();

    std::int64_t rowCount() const { return set_->rows_; }

    // For drivers that learn base table names or native types after the rows
    // (e.g. by one catalog look-up at the end of the fetch).
    FieldInfo& fieldAt(int column) { return set_->fields_[size_t(column)]; }

    // Type of the column the next append goes to. A driver of a dynamically
    // typed server (SQLite) calls widenToText() when a value does not fit the
    // column's type: the column becomes Memo and keeps its earlier values as
    // text.
    FieldType nextType() const;
    void widenToText();

    // Ends the build and hands out the result; the builder is empty afterwards.
    ResultPtr finish();

private:
    Column& next() // column of the next append
    {
        if (col_ >= ncols_)
            longRow();
        return *cols_[col_++];
    }
    [[noreturn]] static void longRow();
    [[noreturn]] static void shortRow();
    std::vector<Column*> colPtrs_;
    Column* const* cols_ = nullptr;
    int ncols_ = 0;
    std::unique_ptr<ResultSet> set_;
    std::atomic<std::int64_t>* progress_;
    std::size_t limit_;
    int col_ = 0;
    bool fieldsSet_ = false;
    std::int64_t batchRows_ = std::numeric_limits<std::int64_t>::max();
    std::size_t batchBytes_ = 0;
    BatchSink sink_;
    void resetColumns();
};

} // namespace pelmar::db
