/*
 * Picks the TableTextWriter for each copy format. The TSV variants and the JSON array reuse the
 * shared delimited and JSON writers with layouts set here, CSV uses the export writer, and INSERT
 * uses InsertWriter. InsertWriter builds the statement head once and relies on beginRow coming
 * before each row's cells, so its separator state starts fresh for every row.
 */
#include "core/copy_writers.h"

namespace pelmar
{

namespace
{

void append(QByteArray& out, std::string_view s)
{
    // Appends the bytes as they are, with no change of encoding.
    out.append(s.data(), qsizetype(s.size()));
}

// ---- TSV: a field that holds a tab or a line break, or starts with a
// quote, is quoted with its quotes doubled, as spreadsheets copy it.
constexpr DelimitedLayout kTsvLayout{'\t', "\t\n\r", true, false, "True", "False", false};
// Differs from kTsvLayout only in its last field, which is true here.
constexpr DelimitedLayout kTsvCaptionsLayout{'\t', "\t\n\r", true, false, "True", "False", true};

// ---- JSON array: one object per record, one record per line.
constexpr JsonLayout kArrayLayout{"[", "\r\n{", ",\r\n{", ", ", "]\r\n", "\r\n]\r\n"};

// ---- INSERT statements, one per record and line.
class InsertWriter final : public TableTextWriter
{
public:
    // The head is built once, as UTF-8, and copied at the start of every row; with a schema it
    // reads INSERT INTO <schema>.<table> (<columns>) VALUES (.
    explicit InsertWriter(const InsertTarget& target) : backslashes_(target.backslashEscapes)
    {
        QString head = QStringLiteral("INSERT INTO ") + quoteIdentifier(target.table.name, target.table.quote);
        if (!target.table.schema.isEmpty())
            head = QStringLiteral("INSERT INTO ") + quoteIdentifier(target.table.schema, target.table.quote) +
                   QLatin1Char('.') + quoteIdentifier(target.table.name, target.table.quote);
        head += QStringLiteral(" (");
        for (qsizetype i = 0; i < target.columns.size(); ++i)
            head += (i ? QStringLiteral(", ") : QString()) + quoteIdentifier(target.columns[i], target.table.quote);
        head += QStringLiteral(") VALUES (");
        head_ = head.toUtf8();
    }
    // Captions are ignored: the column list comes from the target.
    void begin(const QStringList&) override {}
    void beginRow() override
    {
        buffer_.append(head_);
        // Resets first_ so the first cell of each row gets no leading comma.
        first_ = true;
    }
    void null() override
    {
        separator();
        buffer_.append("NULL");
    }
    void number(std::string_view t) override
    {
        separator();
        // The number text is written as given, without quotes.
        append(buffer_, t);
    }
    void boolean(bool v) override
    {
        separator();
        buffer_.append(v ? "TRUE" : "FALSE");
    }
    void text(std::string_view s) override
    {
        separator();
        appendSqlString(buffer_, s, backslashes_);
    }
    // Closes the value list and the statement, one per line.
    void endRow() override { buffer_.append(");\r\n"); }
    void end() override {}

private:
    void separator()
    {
        if (!first_)
            buffer_.append(", ");
        first_ = false;
    }
    QByteArray head_;
    bool backslashes_;
    bool first_ = true;
};

} // namespace

void appendSqlString(QByteArray& out, std::string_view s, bool backslashEscapes)
{
    out.append('\'');
    size_t start = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        // Each quote, or backslash with backslashEscapes, is appended together with the text
        // before it and then appended again, doubling it: it's becomes 'it''s'. Both are single
        // bytes that never occur inside a multi-byte UTF-8 sequence.
        if (s[i] == '\'' || (backslashEscapes && s[i] == '\\')) {
            append(out, s.substr(start, i + 1 - start));
            out.append(s[i]);
            start = i + 1;
        }
    }
    append(out, s.substr(start));
    out.append('\'');
}

std::unique_ptr<TableTextWriter> makeCopyWriter(CopyFormat format, const InsertTarget& target)
{
    switch (format) {
    case CopyFormat::Tsv:
        return makeDelimitedWriter(kTsvLayout);
    case CopyFormat::TsvWithCaptions:
        return makeDelimitedWriter(kTsvCaptionsLayout);
    case CopyFormat::Csv:
        return makeTableWriter(TableFormat::Csv);
    case CopyFormat::JsonArray:
        return makeJsonWriter(kArrayLayout);
    case CopyFormat::Insert:
        return std::make_unique<InsertWriter>(target);
    }
    // Reached only for a value outside the listed formats.
    return nullptr;
}

} // namespace pelmar
