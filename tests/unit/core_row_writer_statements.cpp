// Statements that write an edited result row back: bound values only.
#include "core/row_statements.h"

#include <gtest/gtest.h>

using namespace pelmar;

namespace
{

// Converts to std::string so a failing comparison prints the SQL text.
std::string sqlOf(const RowStatement& st)
{
    return st.sql.toStdString();
}

} // namespace

// Values become named parameters numbered p1, p2 across SET and then WHERE. A null QVariant is
// written as NULL in SET and as IS NULL in WHERE and uses no parameter, so two values give two
// parameters. The quote inside the table name is doubled, and the hostile text stays a bound
// value.
TEST(RowStatements, UpdateBindsValuesAndComparesNullWithIsNull)
{
    const RowTable t{"public", "peo\"ple", IdentifierQuote::Double};
    const RowStatement st =
        buildRowUpdate(t, {{"name", "O'Brien; DROP TABLE x"}, {"note", QVariant()}}, {{"id", 7}, {"tag", QVariant()}});
    EXPECT_EQ(sqlOf(st), "UPDATE \"public\".\"peo\"\"ple\" SET \"name\" = :p1, \"note\" = NULL "
                         "WHERE \"id\" = :p2 AND \"tag\" IS NULL");
    ASSERT_EQ(st.params.size(), 2u);
    EXPECT_EQ(st.params[0].first, QString("p1"));
    EXPECT_EQ(st.params[0].second.toString(), QString("O'Brien; DROP TABLE x"));
    EXPECT_EQ(st.params[1].second.toInt(), 7);
}

TEST(RowStatements, InsertAndDeleteInEachQuoteStyle)
{
    struct Case {
        IdentifierQuote quote;
        const char* insert;
        const char* del;
        const char* empty;
    };
    const Case cases[] = {
        {IdentifierQuote::Double, "INSERT INTO \"t\" (\"a\", \"b\") VALUES (:p1, NULL)",
         "DELETE FROM \"t\" WHERE \"a\" = :p1", "INSERT INTO \"t\" DEFAULT VALUES"},
        {IdentifierQuote::Backtick, "INSERT INTO `t` (`a`, `b`) VALUES (:p1, NULL)", "DELETE FROM `t` WHERE `a` = :p1",
         "INSERT INTO `t` () VALUES ()"},
        {IdentifierQuote::Bracket, "INSERT INTO [t] ([a], [b]) VALUES (:p1, NULL)", "DELETE FROM [t] WHERE [a] = :p1",
         "INSERT INTO [t] DEFAULT VALUES"},
    };
    for (const Case& c : cases) {
        // An empty schema gives an unqualified table name.
        const RowTable t{QString(), "t", c.quote};
        EXPECT_EQ(sqlOf(buildRowInsert(t, {{"a", 1}, {"b", QVariant()}})), c.insert);
        EXPECT_EQ(sqlOf(buildRowDelete(t, {{"a", "x"}})), c.del);
        // An insert with no columns gives DEFAULT VALUES for double quotes and brackets, but "()
        // VALUES ()" for backticks.
        EXPECT_EQ(sqlOf(buildRowInsert(t, {})), c.empty);
    }
    // Only the closing quote character is doubled inside a name.
    EXPECT_EQ(quoteIdentifier("a`b", IdentifierQuote::Backtick), QString("`a``b`"));
    EXPECT_EQ(quoteIdentifier("a]b", IdentifierQuote::Bracket), QString("[a]]b]"));
}
