// Splitting a script into statements: blank lines, ";" at the end of a
// line outside strings and comments, dollar-quoted bodies, DELIMITER lines.
#include "core/script_split.h"

#include <gtest/gtest.h>

using namespace pelmar;

namespace
{

// Aggregate initialisation sets the flags in ScriptSyntax's field order, while plain keeps the
// type's defaults.
const ScriptSyntax plain{};
const ScriptSyntax pg{true, false, false, false, false, false};
const ScriptSyntax my{false, true, false, true, true, true};

// Keeps only the statement text, since first lines are checked in EachStatementKnowsItsFirstLine.
QStringList texts(const QString& script, const ScriptSyntax& syntax)
{
    QStringList out;
    for (const ScriptStatement& s : splitScript(script, syntax))
        out << s.text;
    return out;
}

} // namespace

// A ";" at a line end, even before a line comment, ends a statement, and so does a blank line
// outside strings and comments. The ending ";" and surrounding blanks are stripped, while inner
// CRLFs stay. A lone ";" line ends the statement before it, and a block holding only comments
// yields nothing. A custom delimiter ends statements anywhere on a line, but under plain syntax a
// DELIMITER line is ordinary text.
TEST(ScriptSplit, StatementsOfEachForm)
{
    const struct {
        const char* name;
        ScriptSyntax syntax;
        QString script;
        QStringList expected;
    } cases[] = {
        {"semicolons end lines", plain, "select 1;\r\nselect 2;\r\nselect 3", {"select 1", "select 2", "select 3"}},
        {"blank lines part blocks", plain, "select 1\r\n\r\n  \r\nselect\r\n 2\r\n", {"select 1", "select\r\n 2"}},
        {"a semicolon inside a line stays",
         plain,
         "select 1; select 2\r\nselect 3;",
         {"select 1; select 2\r\nselect 3"}},
        {"a semicolon before a line comment ends", plain, "select 1; -- one\r\nselect 2", {"select 1", "select 2"}},
        {"strings hide semicolons and blank lines",
         plain,
         "insert into t values ('a;\r\n\r\nb');\r\nselect 'it''s;'\r\n;",
         {"insert into t values ('a;\r\n\r\nb')", "select 'it''s;'"}},
        {"quoted names and comments hide semicolons",
         plain,
         "select \"a;\r\nb\" from t /* c;\r\nd; */ where 1=1;\r\nselect 2 -- x;\r\n;",
         {"select \"a;\r\nb\" from t /* c;\r\nd; */ where 1=1", "select 2 -- x;"}},
        {"only comments is no statement", plain, "-- a;\r\n/* b */\r\n\r\nselect 1;\r\n;\r\n", {"select 1"}},
        {"dollar bodies",
         pg,
         "create function f() returns int as $$\r\nbegin\r\n\r\n  return 1;\r\nend;\r\n$$ language plpgsql;\r\n"
         "select $tag$ x; $$ ;\r\n$tag$;\r\nselect $1;\r\nselect 3",
         {"create function f() returns int as $$\r\nbegin\r\n\r\n  return 1;\r\nend;\r\n$$ language plpgsql",
          "select $tag$ x; $$ ;\r\n$tag$", "select $1", "select 3"}},
        {"dollar signs are plain text elsewhere", plain, "select '$$';\r\nselect 2", {"select '$$'", "select 2"}},
        {"DELIMITER lines",
         my,
         "DELIMITER //\r\ncreate procedure p()\r\nbegin\r\n\r\n  select 1;\r\nend//\r\ndelimiter ;\r\ncall p();\r\n"
         "select '\\';' ;\r\nselect `a;\r\n` # c;\r\n;",
         {"create procedure p()\r\nbegin\r\n\r\n  select 1;\r\nend", "call p()", "select '\\';'",
          "select `a;\r\n` # c;"}},
        {"a custom delimiter ends statements anywhere on a line",
         my,
         "delimiter $$\r\nselect 1$$ select 2 $$\r\nselect '$$'$$",
         {"select 1", "select 2", "select '$$'"}},
        {"DELIMITER is only a command where the client reads it",
         plain,
         "delimiter //\r\nselect 1//",
         {"delimiter //\r\nselect 1//"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // SCOPED_TRACE adds the case name to any failure inside this loop body.
        EXPECT_EQ(texts(c.script, c.syntax), c.expected);
    }
}

TEST(ScriptSplit, EachStatementKnowsItsFirstLine)
{
    // The first statement ends at its ";", and a blank line follows. The second statement spans
    // two lines, and the third has no ";" and runs to the end.
    const QList<ScriptStatement> s = splitScript("select 1;\r\n\r\nselect\r\n2;\r\nselect 3", plain);
    ASSERT_EQ(s.size(), 3);
    EXPECT_EQ(s[0].line, 0);
    EXPECT_EQ(s[1].line, 2);
    EXPECT_EQ(s[2].line, 4);
}
