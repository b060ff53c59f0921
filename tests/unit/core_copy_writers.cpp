// The writers of copied grid cells: TSV, CSV, JSON array and INSERT text.
#include "core/copy_writers.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace pelmar;

namespace
{

// Two records with the awkward values: a tab, a line break, quotes, a
// backslash, NULL, a boolean and a fraction.
QByteArray copySample(CopyFormat format, const InsertTarget& target = {})
{
    // The writer is driven in a fixed order: begin with the column names, then beginRow, one call
    // per cell and endRow for each record, then end; the text is read from buffer() after end.
    auto w = makeCopyWriter(format, target);
    // The second name holds a double quote, so each format's quoting of names shows. CSV doubles
    // it inside quotes, JSON escapes it with a backslash, and the TSV caption row writes it as is.
    w->begin({"id", "na\"me", "ok", "x"});
    w->beginRow();
    w->integer(1);
    // One cell holds a single quote, a tab, double quotes, a line break and a backslash, so every
    // format's escaping of all of them is checked at once.
    w->text("it's\t\"a\"\nb\\c");
    w->boolean(true);
    w->real(0.5);
    w->endRow();
    w->beginRow();
    w->integer(2);
    // A NULL cell is written empty in TSV and CSV, as null in JSON and as NULL in INSERT.
    w->null();
    w->boolean(false);
    // The cell begins with a quote; TSV and CSV then wrap it in quotes and double it ("""q").
    w->text("\"q");
    w->endRow();
    w->end();
    return w->buffer();
}

} // namespace

// Each case runs the same two records through one format; the three Insert cases differ only in
// their target. With the target's last field true, as for the backtick target, the expected string
// literal doubles the backslash ("b\\\\c"); with false it keeps it single. Names are quoted in the
// target's style, and a quote character inside a name is doubled: "na""me", `b``q` and [t]]].
TEST(CopyWriters, EachFormatWritesTheSampleExactly)
{
    // One target for each identifier quote style: double quote with a schema, backtick and bracket
    // without one.
    InsertTarget pg{{"public", "my table", IdentifierQuote::Double}, {"id", "na\"me", "ok", "x"}, false};
    InsertTarget my{{"", "t", IdentifierQuote::Backtick}, {"id", "b`q", "ok", "x"}, true};
    InsertTarget ms{{"", "t]", IdentifierQuote::Bracket}, {"id", "n", "ok", "x"}, false};
    const struct {
        CopyFormat format;
        InsertTarget target;
        QByteArray expected;
    } cases[] = {
        {CopyFormat::Tsv, {}, "1\t\"it's\t\"\"a\"\"\nb\\c\"\tTrue\t0.5\r\n2\t\tFalse\t\"\"\"q\"\r\n"},
        {CopyFormat::TsvWithCaptions,
         {},
         "id\tna\"me\tok\tx\r\n1\t\"it's\t\"\"a\"\"\nb\\c\"\tTrue\t0.5\r\n2\t\tFalse\t\"\"\"q\"\r\n"},
        {CopyFormat::Csv, {}, "id,\"na\"\"me\",ok,x\r\n1,\"it's\t\"\"a\"\"\nb\\c\",true,0.5\r\n2,,false,\"\"\"q\"\r\n"},
        {CopyFormat::JsonArray,
         {},
         "[\r\n{\"id\": 1, \"na\\\"me\": \"it's\\t\\\"a\\\"\\nb\\\\c\", \"ok\": true, \"x\": 0.5},\r\n"
         "{\"id\": 2, \"na\\\"me\": null, \"ok\": false, \"x\": \"\\\"q\"}\r\n]\r\n"},
        {CopyFormat::Insert, pg,
         "INSERT INTO \"public\".\"my table\" (\"id\", \"na\"\"me\", \"ok\", \"x\") VALUES (1, 'it''s\t\"a\"\nb\\c', "
         "TRUE, 0.5);\r\n"
         "INSERT INTO \"public\".\"my table\" (\"id\", \"na\"\"me\", \"ok\", \"x\") VALUES (2, NULL, FALSE, "
         "'\"q');\r\n"},
        {CopyFormat::Insert, my,
         "INSERT INTO `t` (`id`, `b``q`, `ok`, `x`) VALUES (1, 'it''s\t\"a\"\nb\\\\c', TRUE, 0.5);\r\n"
         "INSERT INTO `t` (`id`, `b``q`, `ok`, `x`) VALUES (2, NULL, FALSE, '\"q');\r\n"},
        {CopyFormat::Insert, ms,
         "INSERT INTO [t]]] ([id], [n], [ok], [x]) VALUES (1, 'it''s\t\"a\"\nb\\c', TRUE, 0.5);\r\n"
         "INSERT INTO [t]]] ([id], [n], [ok], [x]) VALUES (2, NULL, FALSE, '\"q');\r\n"},
    };
    for (const auto& c : cases) {
        // The trace labels a failure with the format's number, because three cases share the
        // Insert format.
        SCOPED_TRACE(int(c.format));
        // Comparing std::string values lets a mismatch print as readable text.
        EXPECT_EQ(copySample(c.format, c.target).toStdString(), c.expected.toStdString());
    }
}

// The JSON output must parse, not just match text, and an empty result must still be an array.
TEST(CopyWriters, JsonArrayIsValidJsonAlsoWhenEmpty)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(copySample(CopyFormat::JsonArray), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError);
    ASSERT_TRUE(doc.isArray());
    EXPECT_EQ(doc.array().size(), 2);
    // The NULL cell of the second record comes back as a JSON null under the key that holds a
    // quote.
    EXPECT_TRUE(doc.array()[1].toObject()["na\"me"].isNull());

    // With begin and end but no rows, the writer gives "[]" and a line break, not the
    // bracket-per-line layout it uses when there are rows.
    auto w = makeCopyWriter(CopyFormat::JsonArray);
    w->begin({"a"});
    w->end();
    EXPECT_EQ(w->buffer(), "[]\r\n");
}
