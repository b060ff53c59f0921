#pragma once
// Writing a fetched result to an export file: CSV, HTML, JSON or an Excel
// workbook. Records go in result order and columns in the order given (the
// grid's visible order); the whole result is read from the column storage and
// streamed to a temporary file that replaces the target only at the end, so a
// failure or a cancel leaves no half file. Safe to run off the main thread:
// the result is immutable.

#include "platform/db/result_set.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pelmar
{

class TableTextWriter;

enum class ExportKind { Xlsx, Csv, Html, Json };

// What the grid shows beyond the result while rows are edited: the records
// in result order (deleted ones left out, inserted ones at the end) and the
// cells whose value differs from the result (an invalid QVariant is NULL).
struct ExportEdits {
    std::vector<std::int64_t> records;
    std::unordered_map<std::int64_t, std::vector<std::optional<QVariant>>> cells;
};

struct ExportJob {
    db::ResultPtr result;                     // may be null: an empty file of the kind
    std::shared_ptr<const ExportEdits> edits; // null: the result as it is
    QList<int> columns;                       // result columns to write, in this order
    QString path;
    ExportKind kind = ExportKind::Csv;
};

// Excel holds at most this many characters (UTF-16 units) in a cell.
constexpr int kMaxExcelCellChars = 32767;

// A column of an Excel export with cells cut to fit; its caption counts as
// one of its cells.
struct CutColumn {
    QString caption;
    std::int64_t cells = 0;
};

struct ExportControl {
    std::atomic<bool> cancel{false};
    std::atomic<std::int64_t> rowsWritten{0};
    // Filled by the writer, in column order; read once it has returned.
    std::vector<CutColumn> cut;
};

// The byte length of the longest start of `utf8` that fits in an Excel
// cell, ending on a character boundary.
size_t excelCellPrefix(std::string_view utf8);

// One worksheet holds 1,048,576 rows, the header row among them.
constexpr std::int64_t kMaxWorksheetDataRows = 1048575;

// One result cell, and one edited value (invalid or null: NULL), fed to a
// text writer by type: numbers as numbers, booleans as booleans, the rest as
// text.
void writeResultCell(TableTextWriter& writer, const db::ResultSet& result, std::int64_t row, int column);
void writeEditedValue(TableTextWriter& writer, const QVariant& value);

// Writes the file. Returns false when cancelled (nothing written); throws
// FileError / Error with the system's message on failure.
bool writeExport(const ExportJob& job, ExportControl& control);

} // namespace pelmar
