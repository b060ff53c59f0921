#include "platform/ui/xlsx_writer.h"

#include "core/atomic_file.h"
#include "core/error.h"
#include "platform/ui/zip_writer.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <string>

namespace pelmar
{

namespace
{

constexpr std::int64_t kCheckEvery = 4096;
constexpr size_t kFlushBytes = size_t(1) << 18;
// Fastest deflate: the sheet is large and plain; a smaller file is not
// worth seconds of the user's time.
constexpr int kCompression = 1;

constexpr std::string_view kXmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr std::string_view kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

std::string part(std::initializer_list<std::string_view> pieces)
{
    std::string s(kXmlHead);
    for (std::string_view p : pieces)
        s.append(p);
    return s;
}

std::string contentTypes()
{
    return part(
        {"<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
         "<Override PartName=\"/xl/workbook.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
         "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
         "<Override PartName=\"/xl/styles.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
         "<Override PartName=\"/docProps/app.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.extended-properties+xml\"/>"
         "</Types>"});
}

std::string packageRels()
{
    return part({"<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                 "<Relationship Id=\"rId1\" Type=\"",
                 kRelNs,
                 "/officeDocument\" Target=\"xl/workbook.xml\"/>"
                 "<Relationship Id=\"rId2\" Type=\"",
                 kRelNs,
                 "/extended-properties\" Target=\"docProps/app.xml\"/>"
                 "</Relationships>"});
}

std::string appProperties()
{
    return part({"<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\">"
                 "<Application>Pelmar</Application></Properties>"});
}

std::string workbook()
{
    return part({"<workbook xmlns=\"", kMainNs, "\" xmlns:r=\"", kRelNs,
                 "\"><bookViews><workbookView/></bookViews>"
                 "<sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"});
}

std::string workbookRels()
{
    return part({"<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                 "<Relationship Id=\"rId1\" Type=\"",
                 kRelNs,
                 "/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
                 "<Relationship Id=\"rId2\" Type=\"",
                 kRelNs, "/styles\" Target=\"styles.xml\"/></Relationships>"});
}

std::string styles()
{
    return part(
        {"<styleSheet xmlns=\"", kMainNs,
         "\"><fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/>"
         "<family val=\"2\"/></font></fonts>"
         "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
         "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
         "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
         "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
         "<cellXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/></cellXfs>"
         "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
         "</styleSheet>"});
}

// "A", "B", ... "XFD".
std::string columnName(int column)
{
    std::string name;
    for (int n = column + 1; n > 0; n = (n - 1) / 26)
        name.insert(name.begin(), char('A' + (n - 1) % 26));
    return name;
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

// The worksheet's XML, built in one reused buffer and handed on in chunks.
class SheetXml
{
public:
    SheetXml(ZipWriter& zip, int columns) : zip_(zip)
    {
        buffer_.reserve(kFlushBytes + 65536);
        for (int c = 0; c < columns; ++c)
            names_.push_back(columnName(c));
    }

    std::string& buffer() { return buffer_; }

    void beginRow(std::int64_t row)
    {
        const auto [end, ec] = std::to_chars(rowText_, rowText_ + sizeof rowText_, row + 1);
        rowLength_ = size_t(end - rowText_);
        buffer_.append("<row r=\"");
        buffer_.append(rowText_, rowLength_);
        buffer_.append("\">");
    }

    void endRow()
    {
        buffer_.append("</row>");
        if (buffer_.size() >= kFlushBytes)
            flush();
    }

    void number(int column, std::string_view digits)
    {
        open(column);
        buffer_.append("><v>");
        buffer_.append(digits);
        buffer_.append("</v></c>");
    }

    void number(int column, double value)
    {
        char text[32];
        const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
        number(column, std::string_view(text, size_t(end - text)));
    }

    void integer(int column, std::int64_t value)
    {
        char text[24];
        const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
        number(column, std::string_view(text, size_t(end - text)));
    }

    void boolean(int column, bool value)
    {
        open(column);
        buffer_.append(value ? " t=\"b\"><v>1</v></c>" : " t=\"b\"><v>0</v></c>");
    }

    // Text that fits in a cell (the caller cut it).
    void text(int column, std::string_view utf8)
    {
        open(column);
        const bool edges = !utf8.empty() && (isSpace(utf8.front()) || isSpace(utf8.back()));
        buffer_.append(edges ? " t=\"inlineStr\"><is><t xml:space=\"preserve\">" : " t=\"inlineStr\"><is><t>");
        escape(utf8);
        buffer_.append("</t></is></c>");
    }

    // The piece goes to the zip's compressing thread; the buffer comes back
    // empty for the next one.
    void flush()
    {
        zip_.writeInBackground(buffer_);
        buffer_.reserve(kFlushBytes + 65536);
    }

private:
    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    void open(int column)
    {
        buffer_.append("<c r=\"");
        buffer_.append(names_[size_t(column)]);
        buffer_.append(rowText_, rowLength_);
        buffer_.push_back('"');
    }

    // "_x0041_" would read as "A": Excel's own form of a control character.
    static bool looksEscaped(std::string_view s)
    {
        if (s.size() < 7 || s[1] != 'x' || s[6] != '_')
            return false;
        for (size_t i = 2; i < 6; ++i)
            if (!std::isxdigit(static_cast<unsigned char>(s[i])))
                return false;
        return true;
    }

    // XML's own characters as entities; control characters, which XML
    // cannot carry, in Excel's _xHHHH_ form.
    void escape(std::string_view s)
    {
        size_t plain = 0;
        for (size_t i = 0; i < s.size(); ++i) {
            const auto u = static_cast<unsigned char>(s[i]);
            if (u >= 0x20 && u != '&' && u != '<' && u != '>' && !(u == '_' && looksEscaped(s.substr(i))))
                continue;
            if (u == '\t' || u == '\n')
                continue;
            buffer_.append(s.substr(plain, i - plain));
            plain = i + 1;
            switch (u) {
            case '&':
                buffer_.append("&amp;");
                break;
            case '<':
                buffer_.append("&lt;");
                break;
            case '>':
                buffer_.append("&gt;");
                break;
            case '_': // typed text that reads like an escape stays as typed
                buffer_.append("_x005F_");
                break;
            default: {
                static const char hex[] = "0123456789ABCDEF";
                const char code[] = {'_', 'x', '0', '0', hex[u >> 4], hex[u & 15], '_'};
                buffer_.append(code, sizeof code);
            }
            }
        }
        buffer_.append(s.substr(plain));
    }

    ZipWriter& zip_;
    std::string buffer_;
    std::vector<std::string> names_;
    char rowText_[24] = {};
    size_t rowLength_ = 0;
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
    AtomicFileWriter file(job.path, userFileMode());
    ZipWriter zip(file, kCompression);
    zip.addFile("[Content_Types].xml", contentTypes());
    zip.addFile("_rels/.rels", packageRels());
    zip.addFile("docProps/app.xml", appProperties());
    zip.addFile("xl/workbook.xml", workbook());
    zip.addFile("xl/_rels/workbook.xml.rels", workbookRels());
    zip.addFile("xl/styles.xml", styles());

    const int columns = job.result ? int(job.columns.size()) : 0;
    zip.beginFile("xl/worksheets/sheet1.xml");
    SheetXml sheet(zip, columns);
    std::string& head = sheet.buffer();
    head.append(kXmlHead);
    head.append("<worksheet xmlns=\"").append(kMainNs).append("\" xmlns:r=\"").append(kRelNs).append("\">");
    if (columns > 0)
        head.append("<dimension ref=\"A1:" + columnName(columns - 1) + std::to_string(rows + 1) + "\"/>");
    head.append("<sheetViews><sheetView workbookViewId=\"0\"/></sheetViews>"
                "<sheetFormatPr defaultRowHeight=\"15\"/><sheetData>");

    std::vector<std::int64_t> cut(size_t(columns), 0);
    // Text that does not fit in a cell is cut to what fits, and counted.
    const auto text = [&](int column, std::string_view utf8) {
        const size_t fits = excelCellPrefix(utf8);
        if (fits < utf8.size()) {
            utf8 = utf8.substr(0, fits);
            ++cut[size_t(column)];
        }
        sheet.text(column, utf8);
    };
    QStringList captions;
    if (columns > 0) {
        sheet.beginRow(0);
        for (int i = 0; i < columns; ++i) {
            captions << job.result->field(job.columns[i]).name;
            const QByteArray utf8 = captions.last().toUtf8();
            text(i, std::string_view(utf8.constData(), size_t(utf8.size())));
        }
        sheet.endRow();
    }

    std::string blobText;
    QByteArray edited;
    for (std::int64_t n = 0; n < rows; ++n) {
        const db::ResultSet& r = *job.result;
        std::int64_t row = n;
        const std::vector<std::optional<QVariant>>* changed = nullptr;
        if (job.edits) {
            row = job.edits->records[size_t(n)];
            const auto it = job.edits->cells.find(row);
            changed = it == job.edits->cells.end() ? nullptr : &it->second;
        }
        sheet.beginRow(n + 1);
        for (int i = 0; i < columns; ++i) {
            const int c = job.columns[i];
            if (changed && (*changed)[size_t(c)]) {
                const QVariant& v = *(*changed)[size_t(c)];
                if (v.isNull())
                    continue;
                const auto id = v.typeId();
                if (id == QMetaType::LongLong || id == QMetaType::Int) {
                    sheet.integer(i, v.toLongLong());
                } else if (id == QMetaType::Double && std::isfinite(v.toDouble())) {
                    sheet.number(i, v.toDouble());
                } else if (id == QMetaType::Bool) {
                    sheet.boolean(i, v.toBool());
                } else {
                    edited = v.toString().toUtf8();
                    text(i, std::string_view(edited.constData(), size_t(edited.size())));
                }
                continue;
            }
            if (row >= r.rowCount() || r.isNull(row, c))
                continue; // NULL: an empty cell
            switch (r.field(c).type) {
            case db::FieldType::Integer:
                sheet.integer(i, r.integer(row, c));
                break;
            case db::FieldType::Float: {
                const double value = r.real(row, c);
                if (std::isfinite(value))
                    sheet.number(i, value);
                else
                    text(i, std::isnan(value) ? "NaN" : value > 0 ? "Infinity" : "-Infinity");
                break;
            }
            case db::FieldType::Decimal: {
                // Exact decimals are written digit for digit; those that are
                // no finite number (NaN in PostgreSQL) stay text.
                const std::string_view b = r.bytes(row, c);
                double value = 0;
                const auto [end, ec] = std::from_chars(b.data(), b.data() + b.size(), value);
                if (ec == std::errc() && end == b.data() + b.size() && std::isfinite(value))
                    sheet.number(i, b);
                else
                    text(i, b);
                break;
            }
            case db::FieldType::Boolean:
                sheet.boolean(i, r.boolean(row, c));
                break;
            case db::FieldType::Blob:
                // Binary data has no text form of its own: its bytes read as Latin-1.
                latin1ToUtf8(r.bytes(row, c), blobText);
                text(i, blobText);
                break;
            default:
                text(i, r.bytes(row, c));
                break;
            }
        }
        sheet.endRow();
        if ((n + 1) % kCheckEvery == 0) {
            control.rowsWritten.store(n + 1, std::memory_order_relaxed);
            if (control.cancel.load(std::memory_order_relaxed))
                return false; // the temporary file goes with `file`
        }
    }
    control.rowsWritten.store(rows);
    sheet.buffer().append("</sheetData><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" "
                          "header=\"0.3\" footer=\"0.3\"/></worksheet>");
    sheet.flush();
    zip.endFile();
    zip.finish();
    if (control.cancel.load())
        return false;
    for (size_t i = 0; i < cut.size(); ++i)
        if (cut[i] > 0)
            control.cut.push_back({captions[qsizetype(i)], cut[i]});
    file.commit();
    return true;
}

} // namespace pelmar
