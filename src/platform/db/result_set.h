#pragma once
// A fetched result: column storage with one arena per column, no per-cell
// objects. Built on the executing thread by a ResultBuilder, then immutable:
// it is handed out as shared_ptr<const ResultSet>, so the grid can keep
// reading an old result while the next run builds a new one, and any number
// of threads may read it at once.

#include "platform/db/types.h"

#include <QString>
#include <QVariant>
#include <memory>
#include <string_view>
#include <vector>

namespace pelmar::db
{

class Column;
struct MemoryBudget;

class ResultSet
{
public:
    ~ResultSet();
    ResultSet(const ResultSet&) = delete;
    ResultSet& operator=(const ResultSet&) = delete;

    int columnCount() const { return int(fields_.size()); }
    const std::vector<FieldInfo>& fields() const { return fields_; }
    const FieldInfo& field(int column) const { return fields_[size_t(column)]; }
    // Index of the field with this name (letter case ignored), -1 when none.
    int fieldIndex(const QString& name) const;
    std::int64_t rowCount() const { return rows_; }

    // Cell access; row and column must be in range. The typed readers convert
    // where it makes sense (integer() of a Float column truncates, text() of
    // any type gives its display text); NULL reads as 0 / empty.
    bool isNull(std::int64_t row, int column) const;
    std::int64_t integer(std::int64_t row, int column) const;
    double real(std::int64_t row, int column) const;
    bool boolean(std::int64_t row, int column) const;
    // The stored bytes of a variable-width column (UTF-8 text, blob bytes),
    // valid while the result lives; empty for the fixed-width types.
    std::string_view bytes(std::int64_t row, int column) const;
    // Display text: integers and floats in C locale, booleans "True"/"False",
    // blobs as their bytes read as Latin-1, NULL as an empty string.
    QString text(std::int64_t row, int column) const;
    // One cell as a QVariant (invalid for NULL), for single-cell callers.
    QVariant value(std::int64_t row, int column) const;

    // Bytes held by the storage (for figures and limits).
    std::size_t memoryUsed() const;

private:
    friend class ResultBuilder;
    ResultSet();
    std::vector<FieldInfo> fields_;
    std::unique_ptr<MemoryBudget> budget_; // outlives the columns charged to it
    std::vector<std::unique_ptr<Column>> columns_;
    std::int64_t rows_ = 0;
};

using ResultPtr = std::shared_ptr<const ResultSet>;

} // namespace pelmar::db
