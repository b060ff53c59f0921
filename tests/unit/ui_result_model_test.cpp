#include "platform/db/result_builder.h"
#include "platform/ui/result_model.h"
#include "platform/ui/result_sort.h"

#include <gtest/gtest.h>

#include <QPersistentModelIndex>
#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

using namespace pelmar;
using db::FieldType;

namespace
{

using Cell = std::optional<std::string>; // nullopt: NULL

std::vector<db::FieldInfo> makeFields(const std::vector<std::pair<QString, FieldType>>& columns)
{
    std::vector<db::FieldInfo> fields;
    for (const auto& [name, type] : columns) {
        db::FieldInfo f;
        f.name = name;
        f.type = type;
        fields.push_back(f);
    }
    return fields;
}

db::ResultPtr makeResult(const std::vector<std::pair<QString, FieldType>>& columns,
                         const std::vector<std::vector<Cell>>& rows)
{
    db::ResultBuilder b;
    b.setFields(makeFields(columns));
    for (const auto& row : rows) {
        for (size_t c = 0; c < row.size(); ++c) {
            if (!row[c])
                b.appendNull();
            else if (columns[c].second == FieldType::Blob)
                b.appendBytes(row[c]->data(), row[c]->size());
            else
                b.appendText(row[c]->data(), row[c]->size());
        }
        b.endRow();
    }
    return b.finish();
}

QStringList columnTexts(const ResultModel& m, int column)
{
    QStringList out;
    for (int r = 0; r < m.rowCount(); ++r)
        out << m.data(m.index(r, column)).toString();
    return out;
}

} // namespace

TEST(ResultModel, ShowsCellsHeadersAndNulls)
{
    const auto result =
        makeResult({{"id", FieldType::Integer},
                    {"name", FieldType::Text},
                    {"price", FieldType::Decimal},
                    {"ok", FieldType::Boolean},
                    {"born", FieldType::Date}},
                   {{"1", "Ann", "12.50", "t", "2001-02-03"}, {"2", std::nullopt, "", "f", std::nullopt}});
    ResultModel m;
    m.setResult(result);
    m.setNullText("{null}");
    ASSERT_EQ(m.rowCount(), 2);
    ASSERT_EQ(m.columnCount(), 5);
    EXPECT_EQ(m.headerData(1, Qt::Horizontal).toString(), "name");
    EXPECT_FALSE(m.headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());

    EXPECT_EQ(m.data(m.index(0, 0)).toString(), "1");
    EXPECT_EQ(m.data(m.index(0, 1)).toString(), "Ann");
    EXPECT_EQ(m.data(m.index(0, 2)).toString(), "12.50");
    EXPECT_EQ(m.data(m.index(0, 3)).toString(), "True");
    EXPECT_EQ(m.data(m.index(0, 4)).toString(), "2001-02-03");

    // NULL shows the NULL text and says so; an empty string is not NULL.
    EXPECT_EQ(m.data(m.index(1, 1)).toString(), "{null}");
    EXPECT_TRUE(m.data(m.index(1, 1), ResultModel::IsNullRole).toBool());
    EXPECT_FALSE(m.data(m.index(1, 1), Qt::EditRole).isValid());
    EXPECT_EQ(m.data(m.index(1, 2)).toString(), "");
    EXPECT_FALSE(m.data(m.index(1, 2), ResultModel::IsNullRole).toBool());
    EXPECT_FALSE(m.data(m.index(0, 1), Qt::ToolTipRole).isValid());

    m.setNullText("");
    EXPECT_EQ(m.data(m.index(1, 1)).toString(), "");
}

TEST(ResultModel, AlignsNumbersRight)
{
    const auto result = makeResult({{"i", FieldType::Integer},
                                    {"f", FieldType::Float},
                                    {"d", FieldType::Decimal},
                                    {"t", FieldType::Text},
                                    {"dt", FieldType::DateTime}},
                                   {{"1", "1.5", "2.25", "x", "2020-01-01 10:00:00"}});
    ResultModel m;
    m.setResult(result);
    const bool right[] = {true, true, true, false, false};
    for (int c = 0; c < 5; ++c) {
        const auto align = m.data(m.index(0, c), Qt::TextAlignmentRole).value<Qt::Alignment>();
        EXPECT_EQ(bool(align & Qt::AlignRight), right[c]) << "column " << c;
    }
}

TEST(ResultModel, ShowsLongAndBinaryValuesInOneLine)
{
    const std::string longText(5000, 'a');
    const std::string binary("\x00\x01\xff", 3);
    const auto result = makeResult({{"memo", FieldType::Memo}, {"blob", FieldType::Blob}},
                                   {{"line one\r\nline two", binary}, {longText, "plain text in a blob"}});
    ResultModel m;
    m.setResult(result);
    EXPECT_EQ(m.data(m.index(0, 0)).toString(), "line one  line two");
    EXPECT_EQ(m.data(m.index(0, 1)).toString(), "(BLOB 3 bytes)");
    EXPECT_EQ(m.data(m.index(1, 1)).toString(), "plain text in a blob");
    const QString shown = m.data(m.index(1, 0)).toString();
    EXPECT_EQ(shown.size(), ResultModel::kMaxDisplayChars + 3);
    EXPECT_TRUE(shown.endsWith("..."));
    // The full value stays reachable.
    EXPECT_EQ(m.data(m.index(1, 0), Qt::EditRole).toString().size(), 5000);
    EXPECT_EQ(m.data(m.index(0, 1), Qt::EditRole).toByteArray(), QByteArray(binary.data(), 3));
}

TEST(ResultSort, OrdersByTypeWithNullsFirstAndTiesInResultOrder)
{
    // Each column sorted ascending, as result rows.
    const auto result = makeResult({{"i", FieldType::Integer},
                                    {"t", FieldType::Text},
                                    {"d", FieldType::Decimal},
                                    {"f", FieldType::Float},
                                    {"b", FieldType::Boolean},
                                    {"dt", FieldType::Date}},
                                   {
                                       {"10", "beta", "10.5", "-1.5", "t", "2020-12-01"},
                                       {std::nullopt, "Alpha", "-3", "2", std::nullopt, std::nullopt},
                                       {"-7", std::nullopt, "9.99", std::nullopt, "f", "2020-02-29"},
                                       {"10", "alpha", "10.50", "0", "t", "1999-01-01"},
                                       {"2", "Beta", std::nullopt, "1e300", "f", "2020-12-01"},
                                   });
    struct Case {
        int column;
        std::vector<std::int64_t> ascending;
    } cases[] = {
        {0, {1, 2, 4, 0, 3}}, // NULL, -7, 2, 10, 10 (ties keep result order)
        {1, {2, 1, 3, 0, 4}}, // NULL, Alpha = alpha (case ignored, result order), beta = Beta
        {2, {4, 1, 2, 0, 3}}, // NULL, -3, 9.99, 10.5 = 10.50 (numeric, not text order)
        {3, {2, 0, 3, 1, 4}}, // NULL, -1.5, 0, 2, 1e300
        {4, {1, 2, 4, 0, 3}}, // NULL, false, false, true, true
        {5, {1, 3, 2, 0, 4}}, // NULL, 1999, 2020-02-29, 2020-12-01 twice
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sortedRowOrder(*result, c.column, Qt::AscendingOrder), c.ascending) << "column " << c.column;
    }
    // Descending: values reversed, NULLs last, ties still in result order.
    EXPECT_EQ(sortedRowOrder(*result, 0, Qt::DescendingOrder), (std::vector<std::int64_t>{0, 3, 4, 2, 1}));
    EXPECT_EQ(sortedRowOrder(*result, 1, Qt::DescendingOrder), (std::vector<std::int64_t>{0, 4, 1, 3, 2}));
}

TEST(ResultSort, ComparesDecimalTextsByValue)
{
    struct Case {
        const char *a, *b;
        int expected;
    } cases[] = {
        {"9", "10", -1},
        {"-10", "-9", -1},
        {"0.5", "0.45", 1},
        {"1.50", "1.5", 0},
        {"-0", "0.000", 0},
        {"+3", "3", 0},
        {"007", "7", 0},
        {"-0.1", "0", -1},
        {"123456789012345678901234567890", "123456789012345678901234567891", -1},
        {"NaN", "99999", 1},
        {".5", "0.5", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compareDecimalText(c.a, c.b), c.expected) << c.a << " vs " << c.b;
        EXPECT_EQ(compareDecimalText(c.b, c.a), -c.expected) << c.b << " vs " << c.a;
    }
}

TEST(ResultModel, SortKeepsTheResultAndMapsRowsBack)
{
    const auto result = makeResult({{"n", FieldType::Integer}, {"s", FieldType::Text}},
                                   {{"3", "c"}, {"1", "a"}, {std::nullopt, "n"}, {"2", "b"}});
    ResultModel m;
    m.setResult(result);
    const QPersistentModelIndex watched(m.index(1, 1)); // the row of "a"

    m.sort(0, Qt::AscendingOrder);
    EXPECT_EQ(columnTexts(m, 1), (QStringList{"n", "a", "b", "c"}));
    EXPECT_EQ(m.sourceRow(0), 2);
    EXPECT_EQ(m.sourceRow(3), 0);
    EXPECT_EQ(m.data(m.index(3, 0), ResultModel::SourceRowRole).toLongLong(), 0);
    EXPECT_EQ(watched.row(), 1);
    EXPECT_EQ(watched.data().toString(), "a");
    // The result itself is untouched.
    EXPECT_EQ(result->integer(0, 0), 3);

    m.sort(1, Qt::DescendingOrder);
    EXPECT_EQ(columnTexts(m, 1), (QStringList{"n", "c", "b", "a"}));
    EXPECT_EQ(watched.data().toString(), "a");

    m.clearSort();
    EXPECT_EQ(m.sortColumn(), -1);
    EXPECT_EQ(columnTexts(m, 1), (QStringList{"c", "a", "n", "b"}));
    EXPECT_EQ(watched.row(), 1);

    // A new result starts unsorted.
    m.sort(0);
    m.setResult(result);
    EXPECT_EQ(m.sortColumn(), -1);
    EXPECT_EQ(m.sourceRow(0), 0);
}

TEST(ResultSort, SortsAMillionRows)
{
    constexpr int rows = 1'000'000;
    db::ResultBuilder b;
    b.setFields(makeFields({{"n", FieldType::Integer}, {"s", FieldType::Text}}));
    std::uint32_t x = 12345;
    for (int r = 0; r < rows; ++r) {
        x = x * 1103515245u + 12345u; // deterministic pseudo-random
        const int v = int(x >> 8) % 1000;
        b.appendInt(v);
        char text[16] = {'k'};
        const auto end = std::to_chars(text + 1, text + sizeof text, (x >> 4) % 100000).ptr;
        b.appendText(text, size_t(end - text));
        b.endRow();
    }
    const auto result = b.finish();
    for (int column : {0, 1}) {
        const auto order = sortedRowOrder(*result, column, Qt::AscendingOrder);
        ASSERT_EQ(order.size(), size_t(rows));
        std::vector<bool> seen(rows);
        for (size_t i = 0; i < order.size(); ++i) {
            ASSERT_FALSE(seen[size_t(order[i])]);
            seen[size_t(order[i])] = true;
            if (i == 0)
                continue;
            const auto a = order[i - 1], c = order[i];
            const int cmp = column == 0 ? (result->integer(a, 0) < result->integer(c, 0)   ? -1
                                           : result->integer(a, 0) > result->integer(c, 0) ? 1
                                                                                           : 0)
                                        : compareTextFolded(result->bytes(a, 1), result->bytes(c, 1));
            ASSERT_TRUE(cmp < 0 || (cmp == 0 && a < c)) << "at " << i;
        }
    }
}

TEST(ResultSort, MatchesAStableSortOnKeyEdges)
{
    // Values chosen around the 8-byte keys of the sort: a long prefix every
    // value shares, differences before and after the eighth byte, letter
    // case, NUL bytes at the end, equal values; integers at both ends of
    // the range. Every order must equal a stable sort by the comparison.
    std::vector<Cell> texts, dates;
    std::vector<Cell> ints;
    std::uint32_t x = 99;
    const char* tails[] = {"",          "a",          "A", "ab", "aB",           "abcdefgh", "abcdefgH", "abcdefghi",
                           "abcdefghI", "abcdefgh\0", "b", "B0", "zzzzzzzzzzzz", "\xc3\xa9", "Z"};
    const std::int64_t edges[] = {std::numeric_limits<std::int64_t>::min(), -1, 0, 1,
                                  std::numeric_limits<std::int64_t>::max()};
    for (int i = 0; i < 400; ++i) {
        x = x * 1103515245u + 12345u;
        const char* tail = tails[(x >> 8) % std::size(tails)];
        std::string t = std::string("shared prefix ") + std::string(tail, std::strlen(tail) + ((x >> 12) % 7 == 0));
        texts.push_back((x >> 16) % 11 == 0 ? Cell() : Cell(t));
        dates.push_back(Cell("2024-0" + std::to_string(1 + (x >> 9) % 9) + "-1" + std::to_string((x >> 5) % 10)));
        ints.push_back((x >> 20) % 13 == 0 ? Cell() : Cell(std::to_string(edges[(x >> 3) % std::size(edges)])));
    }
    std::vector<std::vector<Cell>> rows;
    for (size_t i = 0; i < texts.size(); ++i)
        rows.push_back({texts[i], dates[i], ints[i]});
    const auto result = makeResult({{"t", FieldType::Text}, {"d", FieldType::Date}, {"i", FieldType::Integer}}, rows);

    const auto reference = [&](int column, Qt::SortOrder order) {
        std::vector<std::int64_t> nulls, values;
        for (std::int64_t r = 0; r < result->rowCount(); ++r)
            (result->isNull(r, column) ? nulls : values).push_back(r);
        const auto cmp = [&](std::int64_t a, std::int64_t b) {
            if (column == 2)
                return result->integer(a, 2) < result->integer(b, 2) ? -1
                                                                     : result->integer(a, 2) > result->integer(b, 2);
            const auto sa = result->bytes(a, column), sb = result->bytes(b, column);
            return column == 0 ? compareTextFolded(sa, sb) : sa.compare(sb);
        };
        std::stable_sort(values.begin(), values.end(), [&](std::int64_t a, std::int64_t b) {
            const int c = cmp(a, b);
            return order == Qt::AscendingOrder ? c < 0 : c > 0;
        });
        std::vector<std::int64_t> out = order == Qt::AscendingOrder ? nulls : values;
        const auto& rest = order == Qt::AscendingOrder ? values : nulls;
        out.insert(out.end(), rest.begin(), rest.end());
        return out;
    };
    for (int column : {0, 1, 2})
        for (auto order : {Qt::AscendingOrder, Qt::DescendingOrder})
            EXPECT_EQ(sortedRowOrder(*result, column, order), reference(column, order))
                << "column " << column << (order == Qt::AscendingOrder ? " ascending" : " descending");
}
