/*
 * Turns an ExportJob into a file. writeExport dispatches on the kind, either to the workbook
 * writer or to writeText, which drives a format-specific table writer row by row over the chosen
 * columns. With edits present, each output position maps through recordAt to a result record and
 * its changed cells, and those cells take precedence over the stored values. Output collects in
 * the writer's buffer and is flushed to an AtomicFileWriter once it reaches 256 KiB. Progress and
 * the cancel flag are checked every 4096 rows, and a cancel discards the file instead of
 * committing it.
 */
#include "platform/ui/export_writer.h"

#include "core/atomic_file.h"
#include "core/error.h"
#include "core/table_writers.h"
#include "platform/ui/xlsx_writer.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace pelmar
{

namespace
{

constexpr qsizetype kFlushBytes = 1 << 18;
constexpr std::int64_t kCheckEvery = 4096;

QStringList captionsOf(const ExportJob& job)
{
    QStringList captions;
    if (job.result)
        for (int c : job.columns)
            captions << job.result->field(c).name;
    return captions;
}

void writeCell(TableTextWriter& w, const db::ResultSet& r, std::int64_t row, int c)
{
    if (r.isNull(row, c)) {
        w.null();
        return;
    }
    switch (r.field(c).type) {
    case db::FieldType::Integer:
        w.integer(r.integer(row, c));
        break;
    case db::FieldType::Float:
        w.real(r.real(row, c));
        break;
    case db::FieldType::Boolean:
        w.boolean(r.boolean(row, c));
        break;
    case db::FieldType::Blob: {
        // Binary data has no text form of its own: its bytes read as Latin-1.
        const QByteArray utf8 = r.text(row, c).toUtf8();
        w.text(std::string_view(utf8.constData(), size_t(utf8.size())));
        break;
    }
    default:
        w.text(r.bytes(row, c));
        break;
    }
}

void writeValue(TableTextWriter& w, const QVariant& v)
{
    if (!v.isValid() || v.isNull()) {
        w.null();
        return;
    }
    // Integer and floating types are written as numbers and Bool as a boolean; every other type,
    // dates and strings among them, goes out as text through toString.
    switch (v.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
        w.integer(v.toLongLong());
        return;
    case QMetaType::Double:
    case QMetaType::Float:
        w.real(v.toDouble());
        return;
    case QMetaType::Bool:
        w.boolean(v.toBool());
        return;
    default: {
        const QByteArray utf8 = v.toString().toUtf8();
        w.text(std::string_view(utf8.constData(), size_t(utf8.size())));
    }
    }
}

// The record to write at position i, and its changed cells (null: none).
struct RecordAt {
    std::int64_t record;
    const std::vector<std::optional<QVariant>>* cells;
};

RecordAt recordAt(const ExportJob& job, std::int64_t i)
{
    if (!job.edits)
        return {i, nullptr};
    // Position i indexes the edit list: with records {0, 2, 5}, position 1 yields record 2.
    // Inserted records can lie past the result's row count.
    const std::int64_t record = job.edits->records[size_t(i)];
    const auto it = job.edits->cells.find(record);
    return {record, it == job.edits->cells.end() ? nullptr : &it->second};
}

std::int64_t recordCount(const ExportJob& job)
{
    if (!job.result)
        return 0;
    return job.edits ? std::int64_t(job.edits->records.size()) : job.result->rowCount();
}

bool writeText(const ExportJob& job, ExportControl& control, TableFormat format)
{
    AtomicFileWriter file(job.path, userFileMode());
    const auto writer = makeTableWriter(format);
    QByteArray& buffer = writer->buffer();
    writer->begin(captionsOf(job));
    if (job.result) {
        const db::ResultSet& r = *job.result;
        const std::int64_t rows = recordCount(job);
        const std::vector<int> cols(job.columns.begin(), job.columns.end());
        for (std::int64_t row = 0; row < rows; ++row) {
            writer->beginRow();
            if (!job.edits) {
                for (int c : cols)
                    writeCell(*writer, r, row, c);
            } else {
                const RecordAt at = recordAt(job, row);
                for (int c : cols) {
                    // A set optional marks an edited cell, even one edited to NULL. A record at or
                    // past rowCount is an inserted row, so its unedited cells are written as NULL.
                    if (at.cells && (*at.cells)[size_t(c)])
                        writeValue(*writer, *(*at.cells)[size_t(c)]);
                    else if (at.record < r.rowCount())
                        writeCell(*writer, r, at.record, c);
                    else
                        writer->null();
                }
            }
            writer->endRow();
            if (buffer.size() >= kFlushBytes) {
                file.write(buffer);
                buffer.resize(0);
            }
            // After row index 4095 the counter reads 4096 and the cancel flag is checked; relaxed
            // order suffices for a progress figure and a flag.
            if ((row + 1) % kCheckEvery == 0) {
                control.rowsWritten.store(row + 1, std::memory_order_relaxed);
                if (control.cancel.load(std::memory_order_relaxed)) {
                    file.discard();
                    return false;
                }
            }
        }
        // Sets the final count, which covers the rows past the last multiple of 4096: with 10,000
        // rows the loop stored only 8,192.
        control.rowsWritten.store(rows);
    }
    writer->end();
    file.write(buffer);
    // A cancel that arrives after the last row is still honoured before the commit, so the target
    // stays untouched.
    if (control.cancel.load()) {
        file.discard();
        return false;
    }
    file.commit();
    return true;
}

} // namespace

void writeResultCell(TableTextWriter& writer, const db::ResultSet& result, std::int64_t row, int column)
{
    writeCell(writer, result, row, column);
}

void writeEditedValue(TableTextWriter& writer, const QVariant& value)
{
    writeValue(writer, value);
}

size_t excelCellPrefix(std::string_view utf8)
{
    // A UTF-16 unit never takes fewer than one UTF-8 byte.
    if (utf8.size() <= size_t(kMaxExcelCellChars))
        return utf8.size();
    // Counts UTF-16 units by lead byte: sequences of one to three bytes are one unit, four-byte
    // sequences two, and a stray continuation byte counts as one. For 32,766 ASCII bytes followed
    // by a four-byte character, that character would bring the count to 32,768, so the prefix
    // stops at 32,766 bytes.
    int units = 0;
    size_t i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const int length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        const int need = length == 4 ? 2 : 1; // beyond the BMP: a surrogate pair
        if (units + need > kMaxExcelCellChars)
            break;
        units += need;
        // The min keeps a sequence cut short at the end of the input from stepping past its size.
        i = std::min(utf8.size(), i + size_t(length));
    }
    return i;
}

bool writeExport(const ExportJob& job, ExportControl& control)
{
    switch (job.kind) {
    case ExportKind::Xlsx:
        return writeXlsxWorkbook(job, control);
    case ExportKind::Csv:
        return writeText(job, control, TableFormat::Csv);
    case ExportKind::Html:
        return writeText(job, control, TableFormat::Html);
    case ExportKind::Json:
        return writeText(job, control, TableFormat::Json);
    }
    // Reached only for a kind value outside the enumerators.
    return false;
}

} // namespace pelmar
