/*
 * Three writers of tabular text share one call order: begin with the captions, then for each row
 * beginRow, one value call per column and endRow, and finally end. Each writer appends bytes to
 * the protected buffer_, which the caller may drain between calls. integer and real turn numbers
 * into text with std::to_chars and pass them to number; real passes non-finite values to text
 * instead. The factories build a delimited or JSON writer from a given layout, or one of the three
 * program formats.
 */
#include "core/table_writers.h"

#include <charconv>
#include <cmath>

namespace pelmar
{

namespace
{

void append(QByteArray& out, std::string_view s)
{
    out.append(s.data(), qsizetype(s.size()));
}

// ---- Delimited text: fields between separators, CRLF line ends; a field is
// quoted (its quotes doubled) when it holds one of the layout's characters,
// starts with a quote or has blanks at its edges where the layout says so.
class DelimitedWriter final : public TableTextWriter
{
public:
    explicit DelimitedWriter(const DelimitedLayout& layout) : layout_(layout) {}
    void begin(const QStringList& captions) override
    {
        // With captions off, begin writes nothing and the first data row starts the file.
        if (!layout_.captions)
            return;
        // Resets the flag so that the first caption gets no separator before it.
        first_ = true;
        for (const QString& c : captions) {
            const QByteArray utf8 = c.toUtf8();
            text(std::string_view(utf8.constData(), size_t(utf8.size())));
        }
        endRow();
    }
    void beginRow() override { first_ = true; }
    // Writes only the separator, so a null is an empty field: "1,,3".
    void null() override { separator(); }
    void number(std::string_view t) override
    {
        separator();
        append(buffer_, t);
    }
    void boolean(bool v) override
    {
        separator();
        append(buffer_, v ? layout_.trueText : layout_.falseText);
    }
    void text(std::string_view s) override
    {
        separator();
        // An empty text is never quoted, so in CSV it reads the same as a null. With the program's
        // layout, " a" and "a " are quoted because of the edge blanks.
        bool quote = !s.empty() && ((layout_.quoteLeadingQuote && s.front() == '"') ||
                                    (layout_.quoteEdgeBlanks && (s.front() == ' ' || s.back() == ' ')));
        if (!quote && s.find_first_of(layout_.quoteChars) != std::string_view::npos)
            quote = true;
        if (!quote) {
            append(buffer_, s);
            return;
        }
        buffer_.append('"');
        size_t start = 0;
        // Each quote is copied and then doubled: a"b becomes "a""b".
        for (size_t i = 0; i < s.size(); ++i) {
            if (s[i] == '"') {
                append(buffer_, s.substr(start, i + 1 - start));
                buffer_.append('"');
                start = i + 1;
            }
        }
        append(buffer_, s.substr(start));
        buffer_.append('"');
    }
    void endRow() override { buffer_.append("\r\n", 2); }
    void end() override {}

private:
    void separator()
    {
        // Every value call goes through here, which puts the separator before every field but the
        // first of a row.
        if (!first_)
            buffer_.append(layout_.separator);
        first_ = false;
    }
    DelimitedLayout layout_;
    bool first_ = true;
};

// The program's CSV file: comma separated, fields quoted when they hold a
// comma, a quote, a line break or leading/trailing blanks.
constexpr DelimitedLayout kCsvLayout{',', ",\"\n\r", false, true, "true", "false", true};

void appendHtmlEscaped(QByteArray& out, std::string_view s)
{
    size_t start = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const char* rep = nullptr;
        // Only these five characters are replaced; all other bytes, UTF-8 sequences included, are
        // copied in runs between replacements.
        switch (s[i]) {
        case '&':
            rep = "&amp;";
            break;
        case '<':
            rep = "&lt;";
            break;
        case '>':
            rep = "&gt;";
            break;
        case '"':
            rep = "&quot;";
            break;
        case '\'':
            rep = "&#39;";
            break;
        default:
            continue;
        }
        append(out, s.substr(start, i - start));
        out.append(rep);
        start = i + 1;
    }
    append(out, s.substr(start));
}

// ---- HTML: one table, captions as header cells, every value escaped.
class HtmlWriter final : public TableTextWriter
{
public:
    void begin(const QStringList& captions) override
    {
        // The header row is written even when there are no captions, as an empty <tr></tr>.
        buffer_.append("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>Export</title>\n"
                       "</head>\n<body>\n<table border=\"1\">\n<thead>\n<tr>");
        for (const QString& c : captions) {
            const QByteArray utf8 = c.toUtf8();
            buffer_.append("<th>");
            appendHtmlEscaped(buffer_, std::string_view(utf8.constData(), size_t(utf8.size())));
            buffer_.append("</th>");
        }
        buffer_.append("</tr>\n</thead>\n<tbody>\n");
    }
    void beginRow() override { buffer_.append("<tr>"); }
    void null() override { buffer_.append("<td></td>"); }
    void number(std::string_view t) override
    {
        buffer_.append("<td align=\"right\">");
        append(buffer_, t);
        buffer_.append("</td>");
    }
    // Unlike the delimited layout's texts, the HTML cells always read True or False.
    void boolean(bool v) override { buffer_.append(v ? "<td>True</td>" : "<td>False</td>"); }
    void text(std::string_view s) override
    {
        buffer_.append("<td>");
        appendHtmlEscaped(buffer_, s);
        buffer_.append("</td>");
    }
    void endRow() override { buffer_.append("</tr>\n"); }
    void end() override { buffer_.append("</tbody>\n</table>\n</body>\n</html>\n"); }
};

} // namespace

// Bytes from 0x20 up, other than quote and backslash, pass through unchanged, so multi-byte UTF-8
// characters are copied as they are.
void appendJsonString(QByteArray& out, std::string_view s)
{
    static const char hex[] = "0123456789abcdef";
    out.append('"');
    size_t start = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const unsigned char ch = static_cast<unsigned char>(s[i]);
        if (ch >= 0x20 && ch != '"' && ch != '\\')
            continue;
        append(out, s.substr(start, i - start));
        switch (ch) {
        case '"':
            out.append("\\\"");
            break;
        case '\\':
            out.append("\\\\");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\r':
            out.append("\\r");
            break;
        case '\t':
            out.append("\\t");
            break;
        default: {
            const char esc[6] = {'\\', 'u', '0', '0', hex[ch >> 4], hex[ch & 15]};
            out.append(esc, 6);
        }
        }
        start = i + 1;
    }
    append(out, s.substr(start));
    out.append('"');
}

namespace
{

// ---- JSON: one object per record, laid out as the caller says.
class JsonWriter final : public TableTextWriter
{
public:
    explicit JsonWriter(const JsonLayout& layout) : layout_(layout) {}
    void begin(const QStringList& captions) override
    {
        // Each caption is turned once into a quoted JSON name with ": ", and reused for every
        // record.
        names_.clear();
        for (const QString& c : captions) {
            QByteArray member;
            const QByteArray utf8 = c.toUtf8();
            appendJsonString(member, std::string_view(utf8.constData(), size_t(utf8.size())));
            member.append(": ");
            names_.push_back(member);
        }
        buffer_.append(layout_.open);
        rows_ = 0;
    }
    void beginRow() override
    {
        // The separator after the previous record goes with this one: only
        // now is it known that the previous one was not the last.
        buffer_.append(rows_++ ? layout_.nextRecord : layout_.firstRecord);
        column_ = 0;
    }
    void null() override
    {
        member();
        buffer_.append("null");
    }
    void number(std::string_view t) override
    {
        member();
        append(buffer_, t);
    }
    void boolean(bool v) override
    {
        member();
        buffer_.append(v ? "true" : "false");
    }
    void text(std::string_view s) override
    {
        member();
        appendJsonString(buffer_, s);
    }
    // Only the closing brace is written here; the opening one comes from the layout's firstRecord
    // and nextRecord texts.
    void endRow() override { buffer_.append('}'); }
    // rows_ is still zero when no row was begun, and then closeEmpty is written instead of close.
    void end() override { buffer_.append(rows_ ? layout_.close : layout_.closeEmpty); }

private:
    void member()
    {
        if (column_)
            buffer_.append(layout_.memberSeparator);
        if (column_ < names_.size())
            buffer_.append(names_[column_]);
        ++column_;
    }
    JsonLayout layout_;
    std::vector<QByteArray> names_;
    std::int64_t rows_ = 0;
    size_t column_ = 0;
};

// The program's JSON file: one record per line, tab indented, CRLF.
constexpr JsonLayout kFileLayout{"{\r\n\t\"data\": [", "\r\n\t\t{",       ",\r\n\t\t{", ",",
                                 "\r\n\t]\r\n}\r\n",   "\r\n\t]\r\n}\r\n"};

} // namespace

void TableTextWriter::integer(std::int64_t value)
{
    // Twenty characters hold the longest int64, "-9223372036854775808", so 24 bytes are enough.
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    number(std::string_view(buf, size_t(r.ptr - buf)));
}

void TableTextWriter::real(double value)
{
    if (!std::isfinite(value)) {
        // In CSV these come out as NaN, in JSON as the string "NaN".
        text(std::isnan(value) ? "NaN" : (value > 0 ? "Infinity" : "-Infinity"));
        return;
    }
    char buf[32];
    // to_chars with no format gives the shortest text that reads back as the same double, e.g. 0.1
    // as "0.1" and 1e30 as "1e+30".
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    number(std::string_view(buf, size_t(r.ptr - buf)));
}

std::unique_ptr<TableTextWriter> makeDelimitedWriter(const DelimitedLayout& layout)
{
    return std::make_unique<DelimitedWriter>(layout);
}

std::unique_ptr<TableTextWriter> makeJsonWriter(const JsonLayout& layout)
{
    return std::make_unique<JsonWriter>(layout);
}

std::unique_ptr<TableTextWriter> makeTableWriter(TableFormat format)
{
    switch (format) {
    case TableFormat::Csv:
        return std::make_unique<DelimitedWriter>(kCsvLayout);
    case TableFormat::Html:
        return std::make_unique<HtmlWriter>();
    case TableFormat::Json:
        return std::make_unique<JsonWriter>(kFileLayout);
    }
    // Reached only for a value outside the three enumerators.
    return nullptr;
}

} // namespace pelmar
