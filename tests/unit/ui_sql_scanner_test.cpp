/*
 * Tests the SQL syntax scanner and lexer. A helper runs SqlScanner::scan over one line, checks
 * that the reported spans follow each other and cover the whole text, and keeps only non-Default
 * spans as text/class pairs. The tests cover per-dialect word classes, table-name highlighting,
 * literals, comments and variables, and state carried across lines. They also check dialect choice
 * by provider name and SqlLexer's change signals. SqlScanState is passed by reference so
 * consecutive lines can share one state, as an editor's lines would.
 */
#include "platform/ui/sql_lexer.h"
#include "platform/ui/sql_scanner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace pelmar;
using T = SqlToken;
using D = HighlightDialect;

namespace
{

// Pairs each token's text with its class so that a whole line's result compares in one EXPECT_EQ.
struct Tok {
    std::string text;
    SqlToken token;
    bool operator==(const Tok&) const = default;
};

// gtest finds this by argument-dependent lookup, so failure messages show each token as {text,
// class name} instead of raw bytes.
void PrintTo(const Tok& t, std::ostream* os)
{
    *os << '{' << t.text << ", " << sqlTokenName(t.token).toStdString() << '}';
}

// Tokens of `text` without the blanks between them.
std::vector<Tok> tokens(const SqlScanner& scanner, const std::string& text, SqlScanState& state)
{
    std::vector<Tok> out;
    // End of the previous span; each callback must start exactly here. For "a # note" in MySQL,
    // "a" moves covered to 1, so the next span must begin at offset 1, and any gap or overlap
    // fails.
    std::size_t covered = 0;
    scanner.scan(text, state, [&](std::size_t offset, std::size_t length, SqlToken token) {
        EXPECT_EQ(offset, covered) << "tokens must follow each other";
        covered = offset + length;
        // Default spans still count toward coverage but are dropped, so expected lists name only
        // classified tokens.
        if (token != T::Default)
            out.push_back({text.substr(offset, length), token});
    });
    // Fails if scan stops before the end of the text, for example when a trailing span is never
    // reported.
    EXPECT_EQ(covered, text.size()) << "tokens must cover the text";
    return out;
}

std::vector<Tok> tokens(D dialect, const std::string& text)
{
    // A fresh state means the text is scanned as if it starts outside any comment or quote.
    SqlScanState state;
    return tokens(SqlScanner(dialect), text, state);
}

SqlToken tokenOf(D dialect, const std::string& text)
{
    const auto t = tokens(dialect, text);
    // Returns Default when the text did not yield exactly one classified token, so a word that
    // splits into pieces cannot pass as a match.
    return t.size() == 1 ? t[0].token : T::Default;
}

} // namespace

TEST(SqlScanner, KnowsEachDialectsWords)
{
    // The same word can change class by dialect: auto_increment is Key in MySQL but Identifier in
    // PostgreSQL, and top is Key only in MSSQL.
    struct Case {
        const char* word;
        D dialect;
        SqlToken expected;
    } cases[] = {
        {"SELECT", D::Standard, T::Key},
        {"select", D::Oracle, T::Key},
        {"varchar", D::Standard, T::DataType},
        {"Count", D::SQLite, T::Function},
        {"auto_increment", D::MySQL, T::Key},
        {"auto_increment", D::PostgreSQL, T::Identifier},
        {"group_concat", D::MySQL, T::Function},
        {"group_concat", D::SQLite, T::Function},
        {"group_concat", D::Oracle, T::Identifier},
        {"ilike", D::PostgreSQL, T::Key},
        {"ilike", D::MySQL, T::Identifier},
        {"jsonb", D::PostgreSQL, T::DataType},
        {"bytea", D::MySQL, T::Identifier},
        {"pragma", D::SQLite, T::Key},
        {"varchar2", D::Oracle, T::DataType},
        {"nvl", D::Oracle, T::Function},
        {"nvl", D::MSSQL, T::Identifier},
        {"getdate", D::MSSQL, T::Function},
        {"nvarchar", D::MSSQL, T::DataType},
        {"top", D::MSSQL, T::Key},
        {"top", D::Standard, T::Identifier},
        {"tinyint", D::MySQL, T::DataType},
        {"limit", D::MySQL, T::Key},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tokenOf(c.dialect, c.word), c.expected)
            << c.word << " in " << highlightDialectName(c.dialect).toStdString();
}

TEST(SqlScanner, HighlightsTableNamesIgnoringCase)
{
    SqlScanner s(D::MySQL);
    // The expected tokens show that "sales.orders" also makes the bare "orders" a table name.
    s.setTableNames({"MyTable", "Straße", "sales.orders"});
    SqlScanState state;
    // Only whole words match, so "myTables" stays an Identifier even though it starts with a table
    // name.
    EXPECT_EQ(tokens(s, "select * from mytable join MYTABLE join myTables", state),
              (std::vector<Tok>{{"select", T::Key},
                                {"*", T::Symbol},
                                {"from", T::Key},
                                {"mytable", T::TableName},
                                {"join", T::Key},
                                {"MYTABLE", T::TableName},
                                {"join", T::Key},
                                {"myTables", T::Identifier}}));
    // "STRAßE" matches "Straße" but "STRASSE" does not, so matching folds case letter by letter
    // and never expands ß to SS.
    EXPECT_EQ(
        tokens(s, "STRASSE straße STRAßE orders", state),
        (std::vector<Tok>{
            {"STRASSE", T::Identifier}, {"straße", T::TableName}, {"STRAßE", T::TableName}, {"orders", T::TableName}}));
    // Keywords keep their class even when a table has that name.
    s.setTableNames({"user", "order"});
    EXPECT_EQ(tokens(s, "order", state), (std::vector<Tok>{{"order", T::Key}}));
    // An empty list clears the earlier names, so "mytable" falls back to Identifier.
    s.setTableNames({});
    EXPECT_EQ(tokens(s, "mytable", state), (std::vector<Tok>{{"mytable", T::Identifier}}));
}

TEST(SqlScanner, TellsLiteralsCommentsAndVariablesApartPerDialect)
{
    // In MySQL "1--1" gives two minus symbols rather than a comment, "#" opens a comment only in
    // MySQL, and PostgreSQL dollar quotes may carry a tag such as $f$.
    struct Case {
        D dialect;
        const char* text;
        std::vector<Tok> expected;
    } cases[] = {
        {D::MySQL, "a # note", {{"a", T::Identifier}, {"# note", T::Comment}}},
        {D::PostgreSQL, "a # b", {{"a", T::Identifier}, {"#", T::Symbol}, {"b", T::Identifier}}},
        {D::Standard, "x -- rest", {{"x", T::Identifier}, {"-- rest", T::Comment}}},
        {D::MySQL, "1--1", {{"1", T::Number}, {"-", T::Symbol}, {"-", T::Symbol}, {"1", T::Number}}},
        {D::Standard, "/* a */b", {{"/* a */", T::Comment}, {"b", T::Identifier}}},
        {D::Standard, "'it''s' \"Col\"", {{"'it''s'", T::String}, {"\"Col\"", T::DelimitedIdentifier}}},
        {D::MySQL,
         "\"str\" `col` 'a\\'b'",
         {{"\"str\"", T::String}, {"`col`", T::DelimitedIdentifier}, {"'a\\'b'", T::String}}},
        {D::MSSQL,
         "[my col] N'x' @v @@rowcount #tmp",
         {{"[my col]", T::DelimitedIdentifier},
          {"N'x'", T::String},
          {"@v", T::Variable},
          {"@@rowcount", T::Variable},
          {"#tmp", T::Identifier}}},
        {D::PostgreSQL,
         "$1 $$body$$ $f$x$f$ a::int E'a\\'b'",
         {{"$1", T::Variable},
          {"$$body$$", T::String},
          {"$f$x$f$", T::String},
          {"a", T::Identifier},
          {"::", T::Symbol},
          {"int", T::DataType},
          {"E'a\\'b'", T::String}}},
        {D::SQLite,
         "?1 :a @b $c [d] `e`",
         {{"?1", T::Variable},
          {":a", T::Variable},
          {"@b", T::Variable},
          {"$c", T::Variable},
          {"[d]", T::DelimitedIdentifier},
          {"`e`", T::DelimitedIdentifier}}},
        {D::Oracle,
         "where id = :id1",
         {{"where", T::Key}, {"id", T::Identifier}, {"=", T::Symbol}, {":id1", T::Variable}}},
        {D::Standard,
         "1 2.5 .5 1e10 3E-2 0x1F",
         {{"1", T::Number},
          {"2.5", T::Number},
          {".5", T::Number},
          {"1e10", T::Number},
          {"3E-2", T::Number},
          {"0x1F", T::Number}}},
        {D::Standard, "café ünï", {{"café", T::Identifier}, {"ünï", T::Identifier}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tokens(c.dialect, c.text), c.expected) << c.text;
}

TEST(SqlScanner, CarriesOpenCommentsAndQuotesToTheNextLine)
{
    struct Case {
        D dialect;
        std::vector<std::string> lines;
        std::vector<std::vector<Tok>> expected;
    } cases[] = {
        {D::Standard,
         {"a /* one\n", "two\n", "end */ b\n"},
         {{{"a", T::Identifier}, {"/* one\n", T::Comment}},
          {{"two\n", T::Comment}},
          {{"end */", T::Comment}, {"b", T::Identifier}}}},
        {D::Standard,
         {"'open\n", "still' x\n"},
         {{{"'open\n", T::String}}, {{"still'", T::String}, {"x", T::Identifier}}}},
        {D::PostgreSQL,
         {"as $fn$ begin\n", "'not a quote $$\n", "end $fn$ language\n"},
         {{{"as", T::Key}, {"$fn$ begin\n", T::String}},
          {{"'not a quote $$\n", T::String}},
          {{"end $fn$", T::String}, {"language", T::Key}}}},
        {D::MySQL, {"'a\\\n", "' b\n"}, {{{"'a\\\n", T::String}}, {{"'", T::String}, {"b", T::Identifier}}}},
    };
    // One scanner and one state serve every line of a case, so an open comment or quote on one
    // line decides how the next line begins.
    for (const Case& c : cases) {
        SqlScanner s(c.dialect);
        SqlScanState state;
        // Each line keeps its "\n", which stays inside an open comment or string token.
        for (size_t i = 0; i < c.lines.size(); ++i)
            EXPECT_EQ(tokens(s, c.lines[i], state), c.expected[i]) << "line " << i << ": " << c.lines[i];
        // Every case closes what it opened by its last line, so the state must be back to its
        // default value.
        EXPECT_EQ(state, SqlScanState{});
    }
}

TEST(SqlLexer, PicksTheDialectByProviderName)
{
    // Only these exact names select a dialect.
    EXPECT_EQ(highlightDialectForProvider("Oracle"), D::Oracle);
    EXPECT_EQ(highlightDialectForProvider("MySQL"), D::MySQL);
    EXPECT_EQ(highlightDialectForProvider("PostgreSQL"), D::PostgreSQL);
    EXPECT_EQ(highlightDialectForProvider("SQL Server"), D::MSSQL);
    // Lower-case "mysql", SQLite and the empty name all fall back to Standard.
    for (const char* other : {"SQLite", "Access", "ODBC", "mysql", "InterBase", ""})
        EXPECT_EQ(highlightDialectForProvider(other), D::Standard) << other;
}

TEST(SqlLexer, ReportsWhatEditorsMustRedo)
{
    SqlLexer lexer;
    // These count how often each signal fires.
    int words = 0, styles = 0;
    QObject::connect(&lexer, &SqlLexer::wordsChanged, [&] { ++words; });
    QObject::connect(&lexer, &SqlLexer::stylesChanged, [&] { ++styles; });
    lexer.setTableNames({"t1"});
    lexer.setTableNames({"t1"}); // unchanged: nothing to redo
    lexer.setDialect(D::MySQL);
    // Two emissions, from the first setTableNames and from setDialect; the repeated identical list
    // adds none.
    EXPECT_EQ(words, 2);
    // The table names set before the dialect change still apply, and they match regardless of
    // case.
    EXPECT_EQ(lexer.scanner().classifyWord("T1"), T::TableName);

    // The style is read, changed and set back, so only the bold flag differs from the current Key
    // style.
    TokenStyle bold = lexer.tokenStyle(T::Key);
    bold.bold = true;
    lexer.setTokenStyle(T::Key, bold);
    lexer.setTokenStyle(T::Key, bold);
    // The second identical setTokenStyle emits nothing, so only one change is reported.
    EXPECT_EQ(styles, 1);
    EXPECT_TRUE(lexer.tokenStyle(T::Key).bold);
}
