/*
 * Tests the editor-text helpers: picking the statement block around the caret, deciding whether a
 * statement returns rows, building the status message after a change, stripping trailing blanks
 * and formatting a duration. The caret tests build CR LF text from lists of lines and turn a line
 * and column into a character offset, so each case reads as a position in the editor. Empty lines
 * separate the blocks, semicolons do not, and one trailing semicolon is dropped from the picked
 * block.
 */
#include "core/statement_text.h"

#include <gtest/gtest.h>

#include <QLocale>

using namespace pelmar;

namespace
{

// Joins lines with CR LF after each, as the editor's text is handed over.
QString editorText(std::initializer_list<const char*> lines)
{
    // Every line, the last one too, ends in CR LF, so the text always ends in a line break.
    QString t;
    for (const char* l : lines)
        t += QString::fromUtf8(l) + "\r\n";
    return t;
}

// Offset of the start of line `line` (0-based) in editorText().
qsizetype lineStart(std::initializer_list<const char*> lines, int line)
{
    qsizetype off = 0;
    int i = 0;
    for (const char* l : lines) {
        if (i++ == line)
            break;
        off += QString::fromUtf8(l).size() + 2;
    }
    return off;
}

} // namespace

TEST(StatementPicking, BlockAroundTheCaret)
{
    struct Case {
        std::initializer_list<const char*> lines;
        int caretLine;
        int caretColumn;
        const char* expected;
    };
    const std::initializer_list<const char*> twoBlocks = {"select 1;", "", "select 2;"};
    const std::initializer_list<const char*> twoGaps = {"select 1;", "", "", "select 2;"};
    const std::initializer_list<const char*> threeLines = {"", "  ", "update t",      "set a = 1;",
                                                           "", "",   "delete from t;"};
    const Case cases[] = {
        {twoBlocks, 0, 3, "select 1"},
        {twoBlocks, 0, 9, "select 1"},
        {twoBlocks, 2, 0, "select 2"},
        {twoBlocks, 2, 9, "select 2"},
        {twoBlocks, 1, 0, "select 2"},               // the empty line belongs to the block below
        {twoGaps, 1, 0, ""},                         // upper of two empty lines: nothing
        {twoGaps, 2, 0, "select 2"},                 // lower one: the block below
        {threeLines, 0, 0, "update t\r\nset a = 1"}, // leading empty lines belong to the first block
        {threeLines, 3, 4, "update t\r\nset a = 1"},
        {threeLines, 6, 3, "delete from t"},
        {{"select 1; select 2;"}, 0, 15, "select 1; select 2"}, // semicolons do not split
        {{"", "", ""}, 1, 0, ""},
    };
    for (const Case& c : cases) {
        const QString text = editorText(c.lines);
        const qsizetype caret = lineStart(c.lines, c.caretLine) + c.caretColumn;
        EXPECT_EQ(GetCurrentStatement(text, caret), QString::fromUtf8(c.expected))
            << "caret line " << c.caretLine << " column " << c.caretColumn << " in " << text.toStdString();
    }
}

TEST(StatementPicking, TrailingEmptyLinesAndOneSemicolon)
{
    // With the caret at 0 the first block is taken, and of the two trailing semicolons only one is
    // removed.
    EXPECT_EQ(GetCurrentStatement("select 1;;\r\n\r\n\r\n", 0), "select 1;");
    EXPECT_EQ(GetCurrentStatement("select 1;\r\n\r\n\r\n\r\n", 15), "select 1"); // beyond the text: last block
    EXPECT_EQ(GetCurrentStatement("", 0), "");
}

TEST(StatementKind, FirstFourCharactersDecide)
{
    // The first four characters after any leading spaces are matched without regard to case, so
    // "describe" and "DESC" both count, while "sel" is too short and queries led by WITH or
    // EXPLAIN do not.
    const std::pair<const char*, bool> cases[] = {
        {"select 1", true},
        {"  SELECT * FROM T", true},
        {"Show tables", true},
        {"describe t", true},
        {"DESC t", true},
        {"with x as (select 1) select * from x", false},
        {"explain select 1", false},
        {"insert into t values (1)", false},
        {"call p()", false},
        {"sel", false},
        {"", false},
    };
    for (auto [sql, rows] : cases)
        EXPECT_EQ(returnsResultSet(sql), rows) << sql;
}

TEST(StatusMessage, FirstWordComparedWithCase)
{
    struct Case {
        const char* sql;
        std::int64_t rows;
        const char* message;
    };
    // A message comes only when the first word is a lower-case create, alter, drop, insert, update
    // or delete; "INSERT" gets none, and so does "inserted". Any Unicode white space ends the
    // word, no-break and em space and the line separator among them.
    const Case cases[] = {
        {"create table t (a int)", 0, "Object successfully created"},
        {"alter table t add b int", 0, "Object successfully altered"},
        {"drop table t", 0, "Object successfully droped"},
        {"insert into t values (1)", 1, "1 rows inserted"},
        {"update t set a = 2", 1234, "1234 rows updated"},
        {"delete from t", 0, "0 rows deleted"},
        {"INSERT into t values (1)", 1, ""},
        {"grant all on t to u", 0, ""},
        {"truncate t", 0, ""},
        {"commit", 0, ""},
        {"insert", 3, "3 rows inserted"}, // no white space: one word
        {"insert\ninto t values (1)", 2, "2 rows inserted"},
        {"update\u00A0t set a = 1", 5, "5 rows updated"}, // no-break space ends the word
        {"update\u2003t set a = 1", 6, "6 rows updated"}, // em space
        {"delete\u2028from t", 7, "7 rows deleted"},      // line separator
        {"inserted rows", 1, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(statementMessage(QString::fromUtf8(c.sql), c.rows), QString::fromUtf8(c.message)) << c.sql;
}

TEST(StatementText, TrailingBlanksAndDuration)
{
    // Spaces, tabs and control characters such as \x01 are removed from the end only; leading
    // blanks stay.
    EXPECT_EQ(stripTrailingBlanks("select 1 \t \x01"), "select 1");
    EXPECT_EQ(stripTrailingBlanks("   "), "");
    EXPECT_EQ(stripTrailingBlanks("  a"), "  a");

    // durationText takes milliseconds and shows seconds with three decimals in the default
    // locale's separator, so the test sets the default and restores the system locale afterwards,
    // or later tests would inherit English or German.
    QLocale::setDefault(QLocale(QLocale::English));
    EXPECT_EQ(durationText(1500), "1.500 sec");
    EXPECT_EQ(durationText(12), "0.012 sec");
    EXPECT_EQ(durationText(1234567), "1234.567 sec"); // no digit grouping
    QLocale::setDefault(QLocale(QLocale::German));
    EXPECT_EQ(durationText(1500), "1,500 sec");
    QLocale::setDefault(QLocale::system());
}
