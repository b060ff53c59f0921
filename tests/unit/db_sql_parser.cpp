// Parameter and macro markers: what the parser must find and what it must
// leave alone, and the text the drivers receive.

#include "platform/db/sql_parser.h"

#include <gtest/gtest.h>

using namespace pelmar::db;

namespace
{

struct Case {
    const char* name;
    const char* sql;
    QStringList params;
    QStringList macros;
    bool postgres = true; // dollar quotes on
};

SqlDialect dialectFor(const Case& c)
{
    SqlDialect d;
    d.dollarQuotes = c.postgres;
    d.placeholder = SqlDialect::Placeholder::Dollar;
    return d;
}

const Case kCases[] = {
    {"plain", "select * from t where a = :a and b = :b", {"a", "b"}, {}},
    {"string literal", "select ':x', 'it''s :y' from t where c = :c", {"c"}, {}},
    {"escape string", "select E'\\':x' , :p", {"p"}, {}},
    {"quoted identifier", "select \":col\" from t where \"a\"\"b:c\" = :v", {"v"}, {}},
    {"line comment", "select 1 -- :nope &nope\n, :yes", {"yes"}, {}},
    {"block comment", "select /* :a /* nested :b */ :c */ :d", {"d"}, {}},
    {"cast", "select x::int, :p::text, '1'::date", {"p"}, {}},
    {"assignment", "set @a := 1; select :b", {"b"}, {}},
    {"dollar body", "create function f() returns int as $$ select :x $$ language sql; select :y", {"y"}, {}},
    {"tagged dollar body", "do $body$ begin perform :x; end $body$; select :z", {"z"}, {}},
    {"positional dollar is no quote", "select $1, :p from t", {"p"}, {}},
    {"case-insensitive duplicate", "select :Id, :ID, :id", {"Id"}, {}},
    {"macros", "select * from &Tab where x = :x and y in (&List) and z = &tab", {"x"}, {"Tab", "List"}},
    {"and operator is no macro", "select a && b, c & d from t", {}, {}},
    {"name rules", "select :_a1, :1, : b, arr[1:2] from t", {"_a1"}, {}},
    {"same name as param and macro", "select :n, &n", {"n"}, {"n"}},
    {"unterminated literal", "select ':a", {}, {}},
    {"dollar text outside PostgreSQL", "select '$$' || :a || '$$'", {"a"}, {}, false},
};

} // namespace

TEST(SqlParser, FindsMarkersOutsideLiteralsAndComments)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const ParsedSql p = parseSql(QString::fromUtf8(c.sql), dialectFor(c));
        EXPECT_EQ(p.params, c.params);
        EXPECT_EQ(p.macros, c.macros);
    }
}

TEST(SqlParser, MysqlRulesSkipBackticksHashCommentsAndBackslashes)
{
    SqlDialect d;
    d.backtickQuotes = d.hashComments = d.backslashEscapes = true;
    const ParsedSql p = parseSql(QStringLiteral("select `:a`, 'x\\':b', :c # :d\n, :e"), d);
    EXPECT_EQ(p.params, (QStringList{"c", "e"}));
}

TEST(SqlParser, ExpandsMacrosAndPlaceholdersPerDialect)
{
    const QString sql = QStringLiteral("select * from &tab where a = :a and b = :b or a = :A -- :c");
    using P = SqlDialect::Placeholder;
    struct Expect {
        P style;
        const char* text;
        std::vector<int> order;
    } expects[] = {
        {P::Dollar, "select * from t1 where a = $1 and b = $2 or a = $1 -- :c", {0, 1}},
        {P::QuestionNumbered, "select * from t1 where a = ?1 and b = ?2 or a = ?1 -- :c", {0, 1}},
        {P::ColonNumbered, "select * from t1 where a = :1 and b = :2 or a = :1 -- :c", {0, 1}},
        {P::Question, "select * from t1 where a = ? and b = ? or a = ? -- :c", {0, 1, 0}},
    };
    for (const auto& e : expects) {
        SqlDialect d;
        d.placeholder = e.style;
        const ParsedSql p = parseSql(sql, d);
        std::vector<int> order;
        EXPECT_EQ(expandSql(sql, p, {QStringLiteral("t1")}, d, order), QString::fromUtf8(e.text));
        EXPECT_EQ(order, e.order);
    }
}

TEST(SqlParser, MacroValueIsPastedAsIsAndNotParsedAgain)
{
    SqlDialect d;
    d.placeholder = SqlDialect::Placeholder::Dollar;
    const QString sql = QStringLiteral("select &cols from t");
    const ParsedSql p = parseSql(sql, d);
    std::vector<int> order;
    EXPECT_EQ(expandSql(sql, p, {QStringLiteral("a, ':x'")}, d, order), QStringLiteral("select a, ':x' from t"));
    EXPECT_TRUE(order.empty());
}
