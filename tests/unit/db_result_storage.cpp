// Column storage, parameter values, provider registry and options.

#include "platform/db/column.h"
#include "platform/db/command.h"
#include "platform/db/errors.h"
#include "platform/db/provider.h"
#include "platform/db/remote/wire.h"
#include "platform/db/result_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

using namespace pelmar::db;

namespace
{

// Builds a FieldInfo with only the name and type set.
FieldInfo field(const char* name, FieldType type)
{
    FieldInfo f;
    f.name = QString::fromLatin1(name);
    f.type = type;
    return f;
}

// Appends a C string as a text value; the length comes from strlen, so these values cannot hold a
// zero byte, which is why the blob column uses appendBytes.
void text(ResultBuilder& b, const char* s)
{
    b.appendText(s, strlen(s));
}

} // namespace

TEST(ResultStorage, KeepsTypesNullsAndEmptyText)
{
    // Starts at -1 so the check below shows the builder itself wrote the row count into it.
    std::atomic<std::int64_t> progress{-1};
    ResultBuilder b(&progress);
    b.setFields({field("i", FieldType::Integer), field("f", FieldType::Float), field("b", FieldType::Boolean),
                 field("t", FieldType::Text), field("d", FieldType::Decimal), field("blob", FieldType::Blob)});
    const int rows = 100000; // several arena growths
    for (int r = 0; r < rows; ++r) {
        // Every third row is all NULL; other rows feed every column from text, which the builder
        // converts by field type, "t" and "f" to booleans and the long decimal kept as its digits.
        if (r % 3 == 0) {
            for (int c = 0; c < 6; ++c)
                b.appendNull();
        } else {
            text(b, std::to_string(r).c_str());
            text(b, "1.5");
            text(b, r % 2 ? "t" : "f");
            // Rows 1, 4, 7 and so on get empty text; rows 2, 5, 8 get a non-ASCII value.
            r % 3 == 1 ? text(b, "") : text(b, "héllo");
            text(b, "12345678901234567890.12");
            b.appendBytes("\0\xff", 2);
        }
        b.endRow();
    }
    EXPECT_EQ(progress.load(), rows);
    ResultPtr res = b.finish();
    ASSERT_EQ(res->rowCount(), rows);
    // fieldIndex ignores case, so "BLOB" finds "blob" at 5, and an unknown name gives -1.
    EXPECT_EQ(res->fieldIndex(QStringLiteral("BLOB")), 5);
    EXPECT_EQ(res->fieldIndex(QStringLiteral("nope")), -1);
    // The checked rows include the first and the last; 99999 % 3 == 0 makes the last one a NULL
    // row, while 99998 is not.
    for (std::int64_t r : {0, 1, 2, 99998, 99999}) {
        SCOPED_TRACE(r);
        const bool null = r % 3 == 0;
        for (int c = 0; c < 6; ++c)
            EXPECT_EQ(res->isNull(r, c), null);
        if (null) {
            EXPECT_FALSE(res->value(r, 3).isValid());
            continue;
        }
        EXPECT_EQ(res->integer(r, 0), r);
        EXPECT_EQ(res->real(r, 1), 1.5);
        EXPECT_EQ(res->boolean(r, 2), r % 2 == 1);
        // A boolean column reads back as the text "True" or "False".
        EXPECT_EQ(res->text(r, 2), r % 2 ? "True" : "False");
        // Empty text is a value, not NULL.
        EXPECT_EQ(res->text(r, 3), r % 3 == 1 ? QString("") : QString("héllo"));
        EXPECT_TRUE(res->value(r, 3).isValid());
        EXPECT_EQ(res->text(r, 4), "12345678901234567890.12"); // exact, not a double
        EXPECT_EQ(res->bytes(r, 5), std::string_view("\0\xff", 2));
    }
}

TEST(ResultStorage, BadValuesAndRowShapeAreErrors)
{
    ResultBuilder b;
    b.setFields({field("i", FieldType::Integer), field("b", FieldType::Boolean)});
    // "12x" is no integer and throws at once. Builder c has one field, so a second value in the
    // same row throws; builder d ends a row after one of two values, which also throws.
    EXPECT_THROW(text(b, "12x"), DbError);
    ResultBuilder c;
    c.setFields({field("i", FieldType::Integer)});
    c.appendInt(1);
    EXPECT_THROW(c.appendInt(2), DbError);
    ResultBuilder d;
    d.setFields({field("i", FieldType::Integer), field("j", FieldType::Integer)});
    d.appendInt(1);
    EXPECT_THROW(d.endRow(), DbError);
}

TEST(ResultStorage, WidenToTextKeepsEarlierValues)
{
    ResultBuilder b;
    b.setFields({field("x", FieldType::Integer)});
    b.appendInt(7);
    b.endRow();
    b.appendNull();
    b.endRow();
    // The column becomes Memo after rows exist: the 7 reads back as "7", the NULL stays NULL and
    // new values go in as text.
    b.widenToText();
    text(b, "abc");
    b.endRow();
    ResultPtr res = b.finish();
    EXPECT_EQ(res->field(0).type, FieldType::Memo);
    EXPECT_EQ(res->text(0, 0), "7");
    EXPECT_TRUE(res->isNull(1, 0));
    EXPECT_EQ(res->text(2, 0), "abc");
}

TEST(ResultStorage, OffsetsWidenWhenABlockOrTheBytesPassTheirLimit)
{
    // Offsets start in 2 bytes within blocks of 256 rows; a block whose
    // values pass 64 KB turns them into 4 bytes, and bytes past the narrow
    // limit (lowered here) into 8. Every value before and after a change,
    // NULLs and empty texts among them, reads back.
    const std::string big(70000, 'b');
    // limit is set into Column::narrowOffsetLimit for the case, longAt places the 70000-byte value
    // at given rows, and width is the offset width expected after all 1000 rows.
    struct Case {
        const char* name;
        std::uint64_t limit;
        std::vector<std::pair<int, const std::string*>> longAt; // row -> long value
        int width;
    } cases[] = {
        {"short texts over several blocks", Column::narrowOffsetLimit, {}, 2},
        {"a long value ending on a block's first offset", Column::narrowOffsetLimit, {{255, &big}}, 2},
        {"a long value within a block", Column::narrowOffsetLimit, {{300, &big}}, 4},
        {"a long block past the lowered limit", 50000, {{300, &big}}, 8},
        {"4 bytes first, then past the lowered limit", 100000, {{10, &big}, {900, &big}}, 8},
        {"short texts past a tiny limit stay in blocks", 100, {}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // narrowOffsetLimit is static and shared by every column, so it is saved and put back; the
        // width is read after that, showing it stays as chosen while the values were pushed.
        const auto saved = Column::narrowOffsetLimit;
        Column::narrowOffsetLimit = c.limit;
        MemoryBudget budget;
        Column col(FieldType::Memo, &budget);
        std::vector<std::optional<std::string>> values;
        for (int r = 0; r < 1000; ++r) {
            const auto longValue =
                std::find_if(c.longAt.begin(), c.longAt.end(), [r](auto& l) { return l.first == r; });
            if (longValue != c.longAt.end())
                values.emplace_back(*longValue->second);
            else if (r % 7 == 3)
                values.emplace_back(std::nullopt);
            else
                values.emplace_back(std::string(size_t(r % 5), char('a' + r % 26)) + std::to_string(r));
            if (values.back())
                col.pushBytes(values.back()->data(), values.back()->size());
            else
                col.pushNull();
        }
        Column::narrowOffsetLimit = saved;
        EXPECT_EQ(col.offsetWidth(), c.width);
        for (int r = 0; r < 1000; ++r) {
            ASSERT_EQ(col.isNull(r), !values[size_t(r)]) << "row " << r;
            // A NULL row is compared with an empty string, so bytesAt gives empty bytes for it.
            EXPECT_EQ(std::string(col.bytesAt(r)), values[size_t(r)].value_or(std::string())) << "row " << r;
        }
        // Cleared for the next batch, the column starts in 2 bytes again.
        col.clear();
        col.pushBytes("x", 1);
        EXPECT_EQ(col.offsetWidth(), 2);
        EXPECT_EQ(col.bytesAt(0), "x");
    }
}

TEST(ResultStorage, OverTheMemoryLimitIsAnError)
{
    ResultBuilder b;
    // 8u << 20 is 8388608 bytes, while 1000 rows of 64 KB come to about 64 MB, so the limit is
    // passed well inside the loop and the throw ends it.
    b.setMemoryLimit(8u << 20);
    b.setFields({field("t", FieldType::Memo)});
    const std::string big(64 * 1024, 'x');
    EXPECT_THROW(
        {
            for (int r = 0; r < 1000; ++r) {
                b.appendBytes(big.data(), big.size());
                b.endRow();
            }
        },
        OutOfMemoryError);
}

TEST(Params, ConvertByDataTypeAndNameTheFailure)
{
    // The name "qty" must appear in every conversion error; " 42 " converts despite its spaces,
    // and an invalid QVariant makes the parameter NULL.
    Param p(QStringLiteral("qty"));
    p.setDataType(ParamType::Integer);
    p.setValue(QStringLiteral(" 42 "));
    EXPECT_EQ(p.bound().integer, 42);
    EXPECT_FALSE(p.isNull());
    p.setValue(QVariant());
    EXPECT_TRUE(p.isNull());
    for (const char* bad : {"abc", "", "1.5"}) {
        try {
            p.setValue(QString::fromLatin1(bad));
            ADD_FAILURE() << bad;
        } catch (const ConvertError& e) {
            EXPECT_EQ(e.kind(), "EConvertError");
            EXPECT_TRUE(e.message().contains("qty"));
        }
    }
    p.setDataType(ParamType::Float);
    p.setValue(QStringLiteral("2.25"));
    EXPECT_EQ(p.bound().real, 2.25);
    // Changing the type to Text turns the value held as 2.25 into the text "2.25".
    p.setDataType(ParamType::Text);
    EXPECT_EQ(p.bound().text, "2.25");
}

TEST(Command, ParamAndMacroByNameIgnoreCaseAndNameUnknownOnes)
{
    Query q;
    // ":Id" and ":id" are one parameter, listed once in the spelling seen first; "&Tab" is a
    // macro. Macros are replaced by their text and each parameter place by "?".
    q.setSql(QStringLiteral("select * from &Tab where id = :Id and x = :id"));
    EXPECT_EQ(q.paramNames(), QStringList{"Id"});
    EXPECT_EQ(q.macroNames(), QStringList{"Tab"});
    q.paramByName(QStringLiteral("ID")).setValue(5);
    q.macroByName(QStringLiteral("tab")).setValue(QStringLiteral("t"));
    // Without a connection the generic "?" placeholders are used.
    EXPECT_EQ(q.expandedSql(), "select * from t where id = ? and x = ?");
    // Values survive a text change that keeps the name.
    q.setSql(QStringLiteral("select :id"));
    EXPECT_EQ(q.paramByName(QStringLiteral("id")).value().toLongLong(), 5);
    EXPECT_THROW(q.paramByName(QStringLiteral("nope")), NotFoundError);
    EXPECT_THROW(q.macroByName(QStringLiteral("Tab")), NotFoundError);
    try {
        q.macroByName(QStringLiteral("zz"));
    } catch (const NotFoundError& e) {
        EXPECT_TRUE(e.message().contains("zz"));
    }
}

TEST(Providers, ListedInOrderWithCapabilities)
{
    // Names come in alphabetical order, each with its port and database capabilities; a factory is
    // checked for SQLite and PostgreSQL only.
    EXPECT_EQ(providerNames(), (QStringList{"Access", "MySQL", "ODBC", "Oracle", "PostgreSQL", "SQLite"}));
    struct {
        const char* name;
        bool port, database;
    } expect[] = {{"Access", false, true},  {"MySQL", true, true},      {"ODBC", false, false},
                  {"Oracle", false, false}, {"PostgreSQL", true, true}, {"SQLite", false, true}};
    for (const auto& e : expect) {
        const ProviderInfo& p = findProvider(QString::fromLatin1(e.name));
        EXPECT_EQ(p.hasPort, e.port) << e.name;
        EXPECT_EQ(p.hasDatabase, e.database) << e.name;
    }
    EXPECT_TRUE(findProvider(QStringLiteral("SQLite")).factory);
    EXPECT_TRUE(findProvider(QStringLiteral("PostgreSQL")).factory);
}

TEST(Providers, EmptyOrUnknownNameIsAnErrorNamingIt)
{
    // Names match with case, so "postgresql" is as unknown as "InterBase"; an empty name gives a
    // message saying it is empty, the others one naming the name.
    for (const char* name : {"", "postgresql", "InterBase"}) {
        Connection c;
        c.setProviderName(QString::fromLatin1(name));
        try {
            c.connect();
            ADD_FAILURE() << name;
        } catch (const DbError& e) {
            EXPECT_EQ(e.kind(), "EDatabaseError");
            EXPECT_TRUE(*name ? e.message().contains(QString::fromLatin1(name)) : e.message().contains("empty"))
                << e.message().toStdString();
        }
    }
}

TEST(Providers, OptionNamesIgnoreCaseAndProviderPrefix)
{
    Connection c;
    // "SQLite.Direct" is stored as "Direct", and "schema" and "SCHEMA" are one option whose later
    // value wins, so two items remain; an option never set reads as false.
    c.setOption(QStringLiteral("SQLite.Direct"), QStringLiteral("True"));
    c.setOption(QStringLiteral("schema"), QStringLiteral("public"));
    c.setOption(QStringLiteral("SCHEMA"), QStringLiteral("app"));
    EXPECT_TRUE(c.options().flag(QStringLiteral("Direct")));
    EXPECT_EQ(c.option(QStringLiteral("Schema")), "app");
    EXPECT_EQ(c.options().items().size(), 2u);
    EXPECT_FALSE(c.options().flag(QStringLiteral("UseUnicode")));
}

// The helper process cuts a result into batches that reuse one set of
// columns: every batch must read exactly its own rows (no NULL marks or
// values of the batch before), and the batches travel intact over the
// wire format into one result again.
TEST(ResultStorage, BatchesReuseTheColumnsAndTravelWhole)
{
    // b cuts the result into batches; whole receives them after the wire round trip and must end
    // up holding every row.
    ResultBuilder b;
    const std::vector<FieldInfo> fields = {field("i", FieldType::Integer), field("f", FieldType::Float),
                                           field("b", FieldType::Boolean), field("t", FieldType::Text),
                                           field("d", FieldType::Decimal)};
    ResultBuilder whole;
    whole.setFields(fields);
    std::vector<std::int64_t> sizes;
    // Each batch handed to the sink is written into a wire frame and read straight back into
    // whole, with the reader starting after the frame's first 5 bytes; sizes records each batch's
    // row count.
    b.setBatchSink(100, 4096, [&](const ResultSet& batch) {
        sizes.push_back(batch.rowCount());
        pelmar::db::wire::Writer w(pelmar::db::wire::Msg::Batch);
        pelmar::db::wire::putBatch(w, batch);
        const QByteArray& frame = w.frame();
        pelmar::db::wire::Reader r(frame.constData() + 5, std::size_t(frame.size() - 5));
        pelmar::db::wire::appendBatch(r, whole);
    });
    b.setFields(fields);
    const int rows = 1000;
    for (int r = 0; r < rows; ++r) {
        // NULLs in the first rows and once in the second batch: the second
        // batch must not inherit the first one's marks.
        const bool null = r < 50 || r == 160;
        if (null) {
            for (int c = 0; c < 5; ++c)
                b.appendNull();
        } else {
            b.appendInt(r);
            b.appendDouble(r / 4.0);
            b.appendBool(r % 2);
            text(b, std::to_string(r).c_str());
            text(b, "1.50");
        }
        b.endRow();
    }
    // Hands any rows still held by b to the sink before whole is finished.
    b.flushBatch();
    ASSERT_GT(sizes.size(), 2u);
    EXPECT_EQ(sizes.front(), 100);
    ResultPtr r = whole.finish();
    ASSERT_EQ(r->rowCount(), rows);
    // Every row is checked, so row 160, NULL in the second batch among the non-NULL rows around
    // it, shows that no NULL marks of rows 0 to 49 carried over.
    for (int row = 0; row < rows; ++row) {
        SCOPED_TRACE(row);
        const bool null = row < 50 || row == 160;
        for (int c = 0; c < 5; ++c)
            ASSERT_EQ(r->isNull(row, c), null) << c;
        if (null)
            continue;
        ASSERT_EQ(r->integer(row, 0), row);
        ASSERT_EQ(r->real(row, 1), row / 4.0);
        ASSERT_EQ(r->boolean(row, 2), row % 2 == 1);
        ASSERT_EQ(r->text(row, 3), QString::number(row));
        ASSERT_EQ(r->text(row, 4), QStringLiteral("1.50"));
    }
}
