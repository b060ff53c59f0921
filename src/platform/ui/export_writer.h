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
#include <atomic>
#include <cstdint>

namespace pelmar
{

enum class ExportKind { Xlsx, Csv, Html, Json };

struct ExportJob {
    db::ResultPtr result; // may be null: an empty file of the kind
    QList<int> columns;   // result columns to write, in this order
    QString path;
    ExportKind kind = ExportKind::Csv;
};

struct ExportControl {
    std::atomic<bool> cancel{false};
    std::atomic<std::int64_t> rowsWritten{0};
};

// One worksheet holds 1,048,576 rows, the header row among them.
constexpr std::int64_t kMaxWorksheetDataRows = 1048575;

// Writes the file. Returns false when cancelled (nothing written); throws
// FileError / Error with the system's message on failure.
bool writeExport(const ExportJob& job, ExportControl& control);

} // namespace pelmar
