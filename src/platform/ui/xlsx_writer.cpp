#include "platform/ui/xlsx_writer.h"

#include "core/atomic_file.h"
#include "core/error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <charconv>
#include <cmath>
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

constexpr std::int64_t kCheckEvery = 4096;
constexpr size_t kRowsFileBuffer = size_t(1) << 20;

QString systemError(int err)
{
    return QString::fromLocal8Bit(std::strerror(err ? err : EIO));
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

// libxlsxwriter writes a file by its name: it writes a temporary file next to
// the target, renamed over it at the end. An export given up on (cancel,
// error) is freed without packing the rows written so far.
struct TempWorkbook {
    lxw_workbook* book = nullptr;
    lxw_worksheet* sheet = nullptr;
    QByteArray tempPath;
    ~TempWorkbook()
    {
        if (book) {
            if (sheet && sheet->optimize_tmpfile) {
                std::fclose(sheet->optimize_tmpfile);
                sheet->optimize_tmpfile = nullptr;
            }
            lxw_workbook_free(book);
        }
        if (!tempPath.isEmpty())
            ::unlink(tempPath.constData());
    }
    // The rows already written go to a temporary file of the library's;
    // a failed write there (a full disk) must not pass unnoticed.
    int rowsFileError(bool flush) const
    {
        FILE* f = sheet->optimize_tmpfile;
        if (!f)
            return 0;
        errno = 0;
        if (!(flush && std::fflush(f) != 0) && !std::ferror(f))
            return 0;
        if (errno)
            return errno;
        // The library's own write failed without telling why: one more
        // byte at the end fails the same way (a full disk, a size limit).
        std::clearerr(f);
        if (std::fputc(' ', f) == EOF || std::fflush(f) != 0)
            return errno ? errno : EIO;
        return EIO;
    }
};

// One worksheet in constant-memory mode: each row goes to disk when the next
// one starts, texts are written inline (no shared-strings table), and no
// formats are made.
class Sheet
{
public:
    Sheet(TempWorkbook& book, const QString& path, std::vector<std::int64_t>& cut)
        : book_(book), sheet_(book.sheet), path_(path), cut_(cut)
    {
    }

    void number(lxw_row_t row, lxw_col_t col, double value)
    {
        if (std::isfinite(value))
            check(worksheet_write_number(sheet_, row, col, value, nullptr));
        else
            text(row, col, std::isnan(value) ? "NaN" : value > 0 ? "Infinity" : "-Infinity");
    }

    void boolean(lxw_row_t row, lxw_col_t col, bool value)
    {
        check(worksheet_write_boolean(sheet_, row, col, value, nullptr));
    }

    // Text that does not fit in a cell is cut to what fits, and counted.
    void text(lxw_row_t row, lxw_col_t col, std::string_view utf8)
    {
        if (utf8.empty())
            return; // an empty cell
        const size_t fits = excelCellPrefix(utf8);
        if (fits < utf8.size()) {
            utf8 = utf8.substr(0, fits);
            ++cut_[col];
        }
        // The library wants a terminated string: one buffer serves every cell.
        cell_.assign(utf8.data(), utf8.size());
        check(worksheet_write_string(sheet_, row, col, cell_.c_str(), nullptr));
    }

    void check(lxw_error err) const
    {
        if (err != LXW_NO_ERROR)
            throw Error(QStringLiteral("Cannot write the Excel file: %1").arg(QString::fromUtf8(lxw_strerror(err))));
    }

    void checkRowsFile(bool flush) const
    {
        if (const int err = book_.rowsFileError(flush))
            throw FileError(QStringLiteral("Cannot write %1: %2").arg(path_, systemError(err)));
    }

private:
    TempWorkbook& book_;
    lxw_worksheet* sheet_;
    const QString& path_;
    std::vector<std::int64_t>& cut_;
    std::string cell_;
};

} // namespace

bool writeXlsxWorkbook(const ExportJob& job, ExportControl& control)
{
    const std::int64_t rows = !job.result ? 0
                              : job.edits ? std::int64_t(job.edits->records.size())
                                          : job.result->rowCount();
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
        throw FileError(QStringLiteral("Cannot create a file in %1: %2").arg(info.absolutePath(), systemError(errno)));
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
    tmp.sheet = workbook_add_worksheet(tmp.book, nullptr);
    if (!tmp.sheet)
        throw FileError(QStringLiteral("Cannot create the Excel file %1").arg(job.path));
    // The rows' file is written in small pieces by default: a larger buffer
    // saves most of the system calls (set before its first write).
    if (tmp.sheet->optimize_tmpfile)
        std::setvbuf(tmp.sheet->optimize_tmpfile, nullptr, _IOFBF, kRowsFileBuffer);

    const int columns = job.result ? int(job.columns.size()) : 0;
    std::vector<std::int64_t> cut(size_t(columns), 0);
    Sheet sheet(tmp, job.path, cut);
    QStringList captions;
    for (int i = 0; i < columns; ++i) {
        captions << job.result->field(job.columns[i]).name;
        const QByteArray utf8 = captions.last().toUtf8();
        sheet.text(0, lxw_col_t(i), std::string_view(utf8.constData(), size_t(utf8.size())));
    }

    std::string blobText;
    QByteArray edited;
    for (std::int64_t n = 0; n < rows; ++n) {
        const db::ResultSet& r = *job.result;
        const auto xr = lxw_row_t(n + 1);
        std::int64_t row = n;
        const std::vector<std::optional<QVariant>>* changed = nullptr;
        if (job.edits) {
            row = job.edits->records[size_t(n)];
            const auto it = job.edits->cells.find(row);
            changed = it == job.edits->cells.end() ? nullptr : &it->second;
        }
        for (int i = 0; i < columns; ++i) {
            const int c = job.columns[i];
            const auto xc = lxw_col_t(i);
            if (changed && (*changed)[size_t(c)]) {
                const QVariant& v = *(*changed)[size_t(c)];
                if (v.isNull())
                    continue;
                const auto id = v.typeId();
                if (id == QMetaType::LongLong || id == QMetaType::Int || id == QMetaType::Double) {
                    sheet.number(xr, xc, v.toDouble());
                } else if (id == QMetaType::Bool) {
                    sheet.boolean(xr, xc, v.toBool());
                } else {
                    edited = v.toString().toUtf8();
                    sheet.text(xr, xc, std::string_view(edited.constData(), size_t(edited.size())));
                }
                continue;
            }
            if (row >= r.rowCount() || r.isNull(row, c))
                continue; // NULL: an empty cell
            switch (r.field(c).type) {
            case db::FieldType::Integer:
                sheet.number(xr, xc, double(r.integer(row, c)));
                break;
            case db::FieldType::Float:
                sheet.number(xr, xc, r.real(row, c));
                break;
            case db::FieldType::Decimal: {
                // A worksheet number is a double; exact decimals that are no
                // finite number (NaN in PostgreSQL) stay text.
                const std::string_view b = r.bytes(row, c);
                double value = 0;
                const auto [end, ec] = std::from_chars(b.data(), b.data() + b.size(), value);
                if (ec == std::errc() && end == b.data() + b.size() && std::isfinite(value))
                    sheet.number(xr, xc, value);
                else
                    sheet.text(xr, xc, b);
                break;
            }
            case db::FieldType::Boolean:
                sheet.boolean(xr, xc, r.boolean(row, c));
                break;
            case db::FieldType::Blob:
                // Binary data has no text form of its own: its bytes read as Latin-1.
                latin1ToUtf8(r.bytes(row, c), blobText);
                sheet.text(xr, xc, blobText);
                break;
            default:
                sheet.text(xr, xc, r.bytes(row, c));
                break;
            }
        }
        if ((n + 1) % kCheckEvery == 0) {
            control.rowsWritten.store(n + 1, std::memory_order_relaxed);
            sheet.checkRowsFile(false);
            if (control.cancel.load(std::memory_order_relaxed))
                return false; // the workbook is freed unpacked, the temporary file goes
        }
    }
    control.rowsWritten.store(rows);
    sheet.checkRowsFile(true);
    if (control.cancel.load())
        return false;

    errno = 0;
    const lxw_error err = workbook_close(tmp.book);
    const int closeErrno = errno;
    tmp.book = nullptr; // closed and freed, whatever the outcome
    switch (err) {
    case LXW_NO_ERROR:
        break;
    case LXW_ERROR_ZIP_BAD_ZIP_FILE:
        throw Error(QStringLiteral("The Excel file would be larger than 4 GB. Export it to CSV or JSON instead."));
    case LXW_ERROR_MEMORY_MALLOC_FAILED:
    case LXW_ERROR_FEATURE_NOT_SUPPORTED:
    case LXW_ERROR_PARAMETER_VALIDATION:
        throw Error(QStringLiteral("Cannot write the Excel file: %1").arg(QString::fromUtf8(lxw_strerror(err))));
    default: // creating, writing or packing the file failed
        throw FileError(QStringLiteral("Cannot write %1: %2").arg(job.path, systemError(closeErrno)));
    }
    if (control.cancel.load())
        return false; // packing the workbook took a while; the temporary file goes
    for (size_t i = 0; i < cut.size(); ++i)
        if (cut[i] > 0)
            control.cut.push_back({captions[qsizetype(i)], cut[i]});
    // Keep the mode of a file being replaced; a new one follows the umask.
    ::chmod(tmpl.constData(), ::stat(target.constData(), &st) == 0 ? (st.st_mode & 07777) : userFileMode());
    if (::rename(tmpl.constData(), target.constData()) != 0)
        throw FileError(QStringLiteral("Cannot write %1: %2").arg(job.path, systemError(errno)));
    tmp.tempPath.clear();
    return true;
}

} // namespace pelmar
