// The streaming CSV, HTML and JSON writers of the result export.
#include "core/table_writers.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <limits>

using namespace pelmar;

namespace
{

// One table with the awkward values: quotes, separators, line breaks,
// markup, control characters, NULL, booleans and fractions.
QByteArray writeSample(TableFormat format)
{
    // The two rows use every writer call: the first a text with quotes, separators, markup, a line
    // break and control characters, the second the smallest int64, a NULL in the column whose
    // caption holds a quote, and 1e300.
    auto w = makeTableWriter(format);
    w->begin({"id", "na\"me", "ok", "x"});
    w->beginRow();
    w->integer(1);
    w->text("say \"hi\", <b>&</b>\r\nnext\\line\t\x01");
    w->boolean(true);
    w->real(0.5);
    w->endRow();
    w->beginRow();
    w->integer(-9223372036854775807LL - 1);
    w->null();
    w->boolean(false);
    w->real(1e300);
    w->endRow();
    w->end();
    return w->buffer();
}

} // namespace

TEST(TableWriters, JsonKeepsTheLayoutAndIsValid)
{
    const QByteArray out = writeSample(TableFormat::Json);
    const QList<QByteArray> lines = out.split('\n');
    // Splitting on LF leaves a CR at the end of each piece and an empty last piece after the final
    // CR LF.
    ASSERT_EQ(lines.size(), 7); // five lines, each ending in CRLF, the last one too
    EXPECT_EQ(lines[0], "{\r");
    EXPECT_EQ(lines[1], "\t\"data\": [\r");
    // Keys get ": " before their value, while the comma between members has no space after it.
    EXPECT_TRUE(lines[2].startsWith("\t\t{\"id\": 1,\"na\\\"me\": \"say"));
    EXPECT_TRUE(lines[2].endsWith("\"ok\": true,\"x\": 0.5},\r"));
    EXPECT_EQ(lines[3], "\t\t{\"id\": -9223372036854775808,\"na\\\"me\": null,\"ok\": false,\"x\": 1e+300}\r");
    EXPECT_EQ(lines[4], "\t]\r");
    EXPECT_EQ(lines[5], "}\r");
    EXPECT_EQ(lines[6], "");

    // The layout checks alone do not prove the escaping; parsing the output shows the text comes
    // back unchanged and the NULL becomes JSON null.
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(out, &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    const QJsonArray data = doc.object()["data"].toArray();
    ASSERT_EQ(data.size(), 2);
    EXPECT_EQ(data[0].toObject()["na\"me"].toString(), QString("say \"hi\", <b>&</b>\r\nnext\\line\t\x01"));
    EXPECT_TRUE(data[1].toObject()["na\"me"].isNull());
    EXPECT_EQ(data[0].toObject()["ok"].toBool(), true);
}

TEST(TableWriters, EmptyJsonIsExactlyFourLines)
{
    auto w = makeTableWriter(TableFormat::Json);
    w->begin({"a"});
    w->end();
    EXPECT_EQ(w->buffer(), QByteArray("{\r\n\t\"data\": [\r\n\t]\r\n}\r\n"));
}

TEST(TableWriters, CsvQuotesAsRfc4180)
{
    const QByteArray out = writeSample(TableFormat::Csv);
    // Fields with a quote, comma or line break are wrapped in quotes with inner quotes doubled,
    // NULL is an empty field, and booleans are written as true and false.
    EXPECT_EQ(out, QByteArray("id,\"na\"\"me\",ok,x\r\n"
                              "1,\"say \"\"hi\"\", <b>&</b>\r\nnext\\line\t\x01\",true,0.5\r\n"
                              "-9223372036854775808,,false,1e+300\r\n"));
}

TEST(TableWriters, HtmlEscapesCaptionsAndValues)
{
    const QByteArray out = writeSample(TableFormat::Html);
    EXPECT_TRUE(out.contains("<th>na&quot;me</th>"));
    EXPECT_TRUE(out.contains("<td>say &quot;hi&quot;, &lt;b&gt;&amp;&lt;/b&gt;"));
    EXPECT_FALSE(out.contains("<b>"));
    // Integer cells are aligned to the right.
    EXPECT_TRUE(out.contains("<tr><td align=\"right\">1</td>"));
    EXPECT_TRUE(out.endsWith("</table>\n</body>\n</html>\n"));
}

TEST(TableWriters, NumbersUseAPointAndRoundTrip)
{
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {{0.1, "0.1"}, {-2.5, "-2.5"}, {1.0 / 3, "0.3333333333333333"}, {42, "42"}};
    for (const Case& c : cases) {
        auto w = makeTableWriter(TableFormat::Csv);
        // Without begin, beginRow and real write nothing but the number, so the buffer holds
        // exactly its text: the shortest form that reads back the same double, 16 digits for 1/3
        // and no fraction for 42.
        w->beginRow();
        w->real(c.value);
        EXPECT_EQ(w->buffer(), QByteArray(c.text)) << c.text;
    }
    // JSON has no number for NaN or infinity: they go as text.
    auto w = makeTableWriter(TableFormat::Json);
    w->begin({"v"});
    w->beginRow();
    w->real(std::numeric_limits<double>::infinity());
    w->endRow();
    w->end();
    // Written as the string "Infinity", the value still leaves a document that parses.
    EXPECT_FALSE(QJsonDocument::fromJson(w->buffer()).isNull());
    EXPECT_TRUE(w->buffer().contains("\"v\": \"Infinity\""));
}
