#include "platform/ui/export_writer.h"

#include "core/atomic_file.h"
#include "core/error.h"
#include "core/table_writers.h"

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
#include <xlsxwriter.h>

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
            if ((row + 1) % kCheckEvery == 0) {
                control.rowsWritten.store(row + 1, std::memory_order_relaxed);
                if (control.cancel.load(std::memory_order_relaxed)) {
                    file.discard();
                    return false;
                }
            }
        }
        control.rowsWritten.store(rows);
    }
    writer->end();
    file.write(buffer);
    if (control.cancel.load()) {
        file.discard();
        return false;
    }
    file.commit();
    return true;
}

// ---- Excel: libxlsxwriter writes its own file, so it writes a temporary
// file next to the target that is renamed over it at the end.

QString xlsxError(lxw_error err)
{
    return QStringLiteral("Cannot write the Excel file: %1").arg(QString::fromUtf8(lxw_strerror(err)));
}

void latin1ToUtf8(std::string_view bytes, std::string& out)
{
    out.clear();
    for (const char ch : bytes) {
        const auto u = static_cast<unsigned char>(ch);
        if (u < 0x80) {
            out.push_back(ch);
        } else {
            out.push_back(char(0xC0 | (u >> 6)));
            out.push_back(char(0x80 | (u & 0x3F)));
        }
    }
}

struct TempWorkbook {
    lxw_workbook* book = nullptr;
    QByteArray tempPath;
    ~TempWorkbook()
    {
        if (book)
            workbook_close(book); // an abandoned workbook still frees its memory
        if (!tempPath.isEmpty())
            ::unlink(tempPath.constData());
    }
};

bool writeXlsx(const ExportJob& job, ExportControl& control)
{
    const std::int64_t rows = recordCount(job);
    if (rows > kMaxWorksheetDataRows)
        throw Error(QStringLiteral("The result has %1 rows; an Excel worksheet holds at most %2. "
                                   "Export it to CSV or JSON instead.")
                        .arg(rows)
                        .arg(kMaxWorksheetDataRows));
    const QByteArray target = QFile::encodeName(job.path);
    struct stat st {
    };
    if (::stat(target.constData(), &st) == 0 && !S_ISREG(st.st_mode))
        throw FileError(QStringLiteral("%1 is not a regular file").arg(job.path));
    const QFileInfo info(job.path);
    QByteArray tmpl =
        QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".XXXXXX"));
    const int fd = ::mkstemp(tmpl.data());
    if (fd < 0)
        throw FileError(QStringLiteral("Cannot create a file in %1: %2")
                            .arg(info.absolutePath(), QString::fromLocal8Bit(std::strerror(errno))));
    ::close(fd);
    TempWorkbook tmp;
    tmp.tempPath = tmpl;

    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    const QByteArray tmpDir = QFile::encodeName(QDir::tempPath());
    options.tmpdir = const_cast<char*>(tmpDir.constData());
    tmp.book = workbook_new_opt(tmpl.constData(), &options);
    if (!tmp.book)
        throw FileError(QStringLiteral("Cannot create the Excel file %1").arg(job.path));
    lxw_worksheet* sheet = workbook_add_worksheet(tmp.book, nullptr);
    const auto check = [](lxw_error err) {
        if (err != LXW_NO_ERROR)
            throw Error(xlsxError(err));
    };
    std::string blobText;

    const QStringList captions = captionsOf(job);
    std::vector<std::int64_t> cut(size_t(captions.size()), 0);
    std::string cell; // reused for every text cell: no allocation per cell
    // Text that does not fit in a cell is cut to what fits, and counted.
    const auto writeText = [&](lxw_row_t xr, lxw_col_t xc, std::string_view utf8) {
        const size_t fits = excelCellPrefix(utf8);
        if (fits < utf8.size()) {
            utf8 = utf8.substr(0, fits);
            ++cut[xc];
        }
        cell.assign(utf8.data(), utf8.size());
        check(worksheet_write_string(sheet, xr, xc, cell.c_str(), nullptr));
    };
    QByteArray utf8;
    for (int i = 0; i < captions.size(); ++i) {
        utf8 = captions[i].toUtf8();
        writeText(0, lxw_col_t(i), std::string_view(utf8.constData(), size_t(utf8.size())));
    }
    for (std::int64_t n = 0; n < rows; ++n) {
        const db::ResultSet& r = *job.result;
        const auto xr = lxw_row_t(n + 1);
        const RecordAt at = recordAt(job, n);
        const std::int64_t row = at.record;
        for (int i = 0; i < job.columns.size(); ++i) {
            const int c = job.columns[i];
            const auto xc = lxw_col_t(i);
            if (at.cells && (*at.cells)[size_t(c)]) {
                const QVariant& v = *(*at.cells)[size_t(c)];
                if (v.isNull())
                    continue;
                const auto id = v.typeId();
                if (id == QMetaType::LongLong || id == QMetaType::Int || id == QMetaType::Double) {
                    check(worksheet_write_number(sheet, xr, xc, v.toDouble(), nullptr));
                } else if (id == QMetaType::Bool) {
                    check(worksheet_write_boolean(sheet, xr, xc, v.toBool(), nullptr));
                } else {
                    utf8 = v.toString().toUtf8();
                    writeText(xr, xc, std::string_view(utf8.constData(), size_t(utf8.size())));
                }
                continue;
            }
            if (row >= r.rowCount() || r.isNull(row, c))
                continue; // NULL: an empty cell
            switch (r.field(c).type) {
            case db::FieldType::Integer:
                check(worksheet_write_number(sheet, xr, xc, double(r.integer(row, c)), nullptr));
                break;
            case db::FieldType::Float:
                check(worksheet_write_number(sheet, xr, xc, r.real(row, c), nullptr));
                break;
            case db::FieldType::Decimal: {
                // A worksheet number is a double; exact decimals that do not
                // read as one (NaN in PostgreSQL) stay text.
                const std::string_view b = r.bytes(row, c);
                double value = 0;
                const auto [end, ec] = std::from_chars(b.data(), b.data() + b.size(), value);
                if (ec == std::errc() && end == b.data() + b.size())
                    check(worksheet_write_number(sheet, xr, xc, value, nullptr));
                else
                    writeText(xr, xc, b);
                break;
            }
            case db::FieldType::Boolean:
                check(worksheet_write_boolean(sheet, xr, xc, r.boolean(row, c), nullptr));
                break;
            case db::FieldType::Blob: {
                // Binary data has no text form of its own: its bytes read as Latin-1.
                latin1ToUtf8(r.bytes(row, c), blobText);
                writeText(xr, xc, blobText);
                break;
            }
            default:
                writeText(xr, xc, r.bytes(row, c));
                break;
            }
        }
        if ((n + 1) % kCheckEvery == 0) {
            control.rowsWritten.store(n + 1, std::memory_order_relaxed);
            if (control.cancel.load(std::memory_order_relaxed))
                return false;
        }
    }
    control.rowsWritten.store(rows);
    for (size_t i = 0; i < cut.size(); ++i)
        if (cut[i] > 0)
            control.cut.push_back({captions[qsizetype(i)], cut[i]});
    const lxw_error err = workbook_close(tmp.book);
    tmp.book = nullptr;
    if (err != LXW_NO_ERROR)
        throw FileError(err == LXW_ERROR_CREATING_XLSX_FILE || err == LXW_ERROR_CREATING_TMPFILE
                            ? QStringLiteral("Cannot write %1: %2")
                                  .arg(job.path, QString::fromLocal8Bit(std::strerror(errno ? errno : EIO)))
                            : xlsxError(err));
    if (control.cancel.load())
        return false; // packing the workbook took a while; the temporary file goes
    // Keep the mode of a file being replaced; a new one follows the umask.
    ::chmod(tmpl.constData(), ::stat(target.constData(), &st) == 0 ? (st.st_mode & 07777) : userFileMode());
    if (::rename(tmpl.constData(), target.constData()) != 0)
        throw FileError(
            QStringLiteral("Cannot write %1: %2").arg(job.path, QString::fromLocal8Bit(std::strerror(errno))));
    tmp.tempPath.clear();
    return true;
}

} // namespace

size_t excelCellPrefix(std::string_view utf8)
{
    // A UTF-16 unit never takes fewer than one UTF-8 byte.
    if (utf8.size() <= size_t(kMaxExcelCellChars))
        return utf8.size();
    int units = 0;
    size_t i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const int length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        const int need = length == 4 ? 2 : 1; // beyond the BMP: a surrogate pair
        if (units + need > kMaxExcelCellChars)
            break;
        units += need;
        i = std::min(utf8.size(), i + size_t(length));
    }
    return i;
}

bool writeExport(const ExportJob& job, ExportControl& control)
{
    switch (job.kind) {
    case ExportKind::Xlsx:
        return writeXlsx(job, control);
    case ExportKind::Csv:
        return writeText(job, control, TableFormat::Csv);
    case ExportKind::Html:
        return writeText(job, control, TableFormat::Html);
    case ExportKind::Json:
        return writeText(job, control, TableFormat::Json);
    }
    return false;
}

} // namespace pelmar
