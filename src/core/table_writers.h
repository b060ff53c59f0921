#pragma once
// Streaming writers of a table to text formats: CSV (RFC 4180), an HTML table
// and the program's JSON layout. A writer appends to its buffer; the caller
// moves the buffer to disk whenever it grows, so a file of any size is
// written without holding it in memory. Text arrives as UTF-8 bytes.

#include <QByteArray>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <string_view>

namespace pelmar
{

class TableTextWriter
{
public:
    virtual ~TableTextWriter() = default;

    virtual void begin(const QStringList& captions) = 0;
    virtual void beginRow() = 0;
    virtual void null() = 0;
    // A number already in its text form ("12", "-0.5", "1e+30").
    virtual void number(std::string_view text) = 0;
    virtual void boolean(bool value) = 0;
    virtual void text(std::string_view utf8) = 0;
    virtual void endRow() = 0;
    virtual void end() = 0;

    QByteArray& buffer() { return buffer_; }

    void integer(std::int64_t value);
    // Shortest text that reads back as the same double, "." as decimal point;
    // NaN and infinities (which JSON has no number for) go as text.
    void real(double value);

protected:
    QByteArray buffer_;
};

enum class TableFormat { Csv, Html, Json };

std::unique_ptr<TableTextWriter> makeTableWriter(TableFormat format);

// How a delimited-text writer (CSV, tab-separated) writes its fields.
struct DelimitedLayout {
    char separator;
    const char* quoteChars; // a field holding one of these is quoted
    bool quoteLeadingQuote; // ... and one that starts with a quote
    bool quoteEdgeBlanks;   // ... and one with a blank at either end
    const char* trueText;
    const char* falseText;
    bool captions; // a first line with the column captions
};
std::unique_ptr<TableTextWriter> makeDelimitedWriter(const DelimitedLayout& layout);

// How a JSON writer lays out its records (one object per record): the text
// before the first record, before each record, between members, and at the
// end (with and without records).
struct JsonLayout {
    const char* open;
    const char* firstRecord;
    const char* nextRecord;
    const char* memberSeparator;
    const char* closeEmpty;
    const char* close;
};
std::unique_ptr<TableTextWriter> makeJsonWriter(const JsonLayout& layout);

// Appends `utf8` as a JSON string: quoted, with quotes, backslashes and
// control characters escaped.
void appendJsonString(QByteArray& out, std::string_view utf8);

} // namespace pelmar
