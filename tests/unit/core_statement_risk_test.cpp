/*
 * Checks assessStatement against a table of SQL texts, each giving the expected leading keyword,
 * whether the statement can change data, and whether it is an UPDATE or DELETE without a WHERE of
 * its own. The parameterized suite runs JudgesTheStatement once per Case and prints the SQL on any
 * mismatch. The cases cover the three comment styles ahead of the first keyword, words hidden in
 * texts, quoted names and dollar quotes, statements led by a query keyword that still write, and
 * empty or comment-only text, which gives an empty keyword.
 */
#include "core/statement_risk.h"

#include <gtest/gtest.h>

using namespace pelmar;

namespace
{

// One row of the table; the keyword is expected in upper case whatever the case of the input.
struct Case {
    const char* sql;
    const char* keyword;
    bool changes;
    bool unfilteredWrite;
};

class StatementRiskTest : public ::testing::TestWithParam<Case>
{
};

TEST_P(StatementRiskTest, JudgesTheStatement)
{
    const Case& c = GetParam();
    // The SQL goes in as UTF-8 and the keyword is compared as Latin-1, since the expected keywords
    // are plain ASCII.
    const StatementRisk r = assessStatement(QString::fromUtf8(c.sql));
    EXPECT_EQ(r.keyword, QString::fromLatin1(c.keyword)) << c.sql;
    EXPECT_EQ(r.changes, c.changes) << c.sql;
    EXPECT_EQ(r.unfilteredWrite, c.unfilteredWrite) << c.sql;
}

// A WHERE inside a subquery of SET or inside a text like 'where' does not count as a filter, while
// a constant condition such as 'x' = 'x' does. With WITH, only the WHERE of the final DELETE
// decides.
INSTANTIATE_TEST_SUITE_P(
    Statements, StatementRiskTest,
    ::testing::Values(
        // Queries, whatever comments come first.
        Case{"select * from t", "SELECT", false, false}, Case{"  SHOW tables", "SHOW", false, false},
        Case{"-- delete\n/* update t */ # insert\n select 1", "SELECT", false, false},
        Case{"with c as (select 1) select * from c", "WITH", false, false},
        Case{"explain select 1", "EXPLAIN", false, false}, Case{"values (1)", "VALUES", false, false},
        Case{"desc t", "DESC", false, false},
        // A word inside a text or a quoted name is not a keyword.
        Case{"select 'delete from t' from \"update\"", "SELECT", false, false},
        Case{"select $$ insert $$, $a$ update $a$", "SELECT", false, false},
        // Changes: the first keyword decides, in any letter case.
        Case{"insert into t values (1)", "INSERT", true, false}, Case{"Create table t (v int)", "CREATE", true, false},
        Case{"/* why */ drop table t", "DROP", true, false}, Case{"truncate t", "TRUNCATE", true, false},
        Case{"call p()", "CALL", true, false}, Case{"set search_path = x", "SET", true, false},
        Case{"select * into t2 from t", "SELECT", true, false},
        Case{"with d as (delete from t returning *) select * from d", "WITH", true, false},
        Case{"explain analyze delete from t where v = 1", "EXPLAIN", true, false},
        // UPDATE and DELETE: a WHERE of the statement itself, not of a subquery.
        Case{"update t set v = 1 where id = 2", "UPDATE", true, false},
        Case{"update t set v = 1", "UPDATE", true, true}, Case{"DELETE FROM t", "DELETE", true, true},
        Case{"delete from t -- where id = 1", "DELETE", true, true},
        Case{"delete from t where 'x' = 'x'", "DELETE", true, false},
        Case{"update t set v = (select max(v) from u where u.id = 1)", "UPDATE", true, true},
        Case{"update t set note = 'where' ", "UPDATE", true, true},
        Case{"with x as (select 1) delete from t", "WITH", true, true},
        Case{"with x as (select id from u where id > 1) delete from t where id in (select id from x)", "WITH", true,
             false},
        // Nothing to run.
        Case{"", "", false, false}, Case{"  -- only a comment", "", false, false}));

} // namespace
