// The completion context at the caret: tables after FROM/JOIN/INTO/UPDATE,
// columns after "alias." with the alias resolved, anything elsewhere, none
// inside strings and comments; the quoting of inserted names.
#include "core/completion.h"

#include <gtest/gtest.h>

using namespace pelmar;

namespace
{

// Reserved words shared by both syntaxes; "order" and "user" from this set are what force quoting
// in the insertion cases below.
const std::unordered_set<std::string> kReserved{"select", "from", "order", "table", "user"};

// PostgreSQL-like rules: names fold to lower case, so "Customers" needs quotes to keep its
// capital. The cases below expect double quotes as its quote character.
CompletionSyntax pgSyntax()
{
    CompletionSyntax s;
    s.foldsToLower = true;
    s.reserved = &kReserved;
    return s;
}

// MySQL-like rules: backtick quoting, backtick-quoted names in the text, and comments starting
// with "#". Nothing folds here, so "Customers" is inserted bare.
CompletionSyntax mySyntax()
{
    CompletionSyntax s;
    s.quote = IdentifierQuote::Backtick;
    s.backtickQuotes = true;
    s.hashComments = true;
    s.reserved = &kReserved;
    return s;
}

// Turns the kind into text so a failing EXPECT_STREQ prints a readable word; "?" covers values
// outside the enumeration.
const char* kindName(CompletionKind k)
{
    switch (k) {
    case CompletionKind::None:
        return "none";
    case CompletionKind::Tables:
        return "tables";
    case CompletionKind::Columns:
        return "columns";
    case CompletionKind::Any:
        return "any";
    }
    return "?";
}

} // namespace

TEST(Completion, ContextAtTheCaret)
{
    // "|" marks the caret.
    const struct {
        const char* text;
        bool mysql;
        const char* kind;
        const char* prefix;
        // The resolved table for a column context, otherwise empty. An alias that nothing defines
        // is kept as typed, as "x" and "c" show below.
        const char* table;
    } cases[] = {
        {"select * from |", false, "tables", "", ""},
        {"select * from cus|", false, "tables", "cus", ""},
        {"select * FROM a join b|", false, "tables", "b", ""},
        {"insert into |", false, "tables", "", ""},
        {"update t|", false, "tables", "t", ""},
        {"select * from a, |", false, "tables", "", ""},
        {"select a, |", false, "any", "", ""},
        {"sel|", false, "any", "sel", ""},
        {"select c.| from customers c", false, "columns", "", "customers"},
        {"select c.na| from public.customers as c", false, "columns", "na", "customers"},
        {"select o.| from customers c join orders o on o.id = c.id", false, "columns", "", "orders"},
        {"select x.| from customers c", false, "columns", "", "x"},
        {"select \"My Table\".| from \"My Table\"", false, "columns", "", "My Table"},
        {"select * from \"My T|", false, "tables", "My T", ""},
        {"select `t`.| from `my tab` `t`", true, "columns", "", "my tab"},
        {"select 'from |", false, "none", "", ""},
        {"select 1 -- from |", false, "none", "", ""},
        {"select 1 # from |", true, "none", "", ""},
        {"select 1 /* from |", false, "none", "", ""},
        // Another statement's aliases are not this one's.
        {"select c.|\r\n\r\nselect * from customers c", false, "columns", "", "c"},
        {"select * from a a; select a.| from b a", false, "columns", "", "b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        QString text = QString::fromUtf8(c.text);
        // The caret is the index of "|" before it is removed, so it ends up on the character that
        // followed. Example: "sel|" gives caret 3 in "sel".
        const qsizetype caret = text.indexOf('|');
        text.remove(caret, 1);
        const CompletionContext ctx = completionContext(text, caret, c.mysql ? mySyntax() : pgSyntax());
        EXPECT_STREQ(kindName(ctx.kind), c.kind);
        EXPECT_EQ(ctx.prefix.toStdString(), c.prefix);
        EXPECT_EQ(ctx.table.toStdString(), c.table);
        // The span from replaceStart to the caret, with double quotes removed, must equal the
        // prefix. Example: the text typed as "My T has the span with its opening quote, which
        // reduces to My T. It is skipped for None, where nothing is replaced.
        if (ctx.kind != CompletionKind::None)
            EXPECT_EQ(text.mid(ctx.replaceStart, caret - ctx.replaceStart).remove('"').toStdString(), c.prefix);
    }
}

TEST(Completion, TableReferencesAndAliases)
{
    // The references must come out in order of appearance: a schema qualifier is dropped (s.a
    // gives a), an alias may come with or without AS, a join without an alias gives an empty
    // alias, and quoted names keep their space and case. The WHERE clause adds nothing.
    const QList<TableReference> refs = tableReferences(
        "select * from s.a x, b as y left join c on c.id = x.id join \"D d\" dd where 1 = 1", pgSyntax());
    ASSERT_EQ(refs.size(), 4);
    const QStringList got{refs[0].table + "/" + refs[0].alias, refs[1].table + "/" + refs[1].alias,
                          refs[2].table + "/" + refs[2].alias, refs[3].table + "/" + refs[3].alias};
    EXPECT_EQ(got, QStringList({"a/x", "b/y", "c/", "D d/dd"}));
}

TEST(Completion, NamesThatNeedQuotesAreQuotedInTheDialectsWay)
{
    // Bracket quoting on its own, where a "]" inside a name is doubled.
    CompletionSyntax brackets;
    brackets.quote = IdentifierQuote::Bracket;
    const struct {
        const char* name;
        CompletionSyntax syntax;
        const char* inserted;
    } cases[] = {
        {"customers", pgSyntax(), "customers"},
        {"order_lines", pgSyntax(), "order_lines"},
        {"My Table", pgSyntax(), "\"My Table\""},
        {"Customers", pgSyntax(), "\"Customers\""},
        {"Customers", mySyntax(), "Customers"},
        {"my table", mySyntax(), "`my table`"},
        {"a`b", mySyntax(), "`a``b`"},
        {"order", mySyntax(), "`order`"},
        {"user", pgSyntax(), "\"user\""},
        {"1st", pgSyntax(), "\"1st\""},
        {"say \"hi\"", pgSyntax(), "\"say \"\"hi\"\"\""},
        {"x]y", brackets, "[x]]y]"},
        {"caf\xc3\xa9", pgSyntax(), "\"caf\xc3\xa9\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(insertionText(QString::fromUtf8(c.name), c.syntax).toStdString(), c.inserted);
    }
}

// filterByPrefix keeps the order of its input, compares without case, returns everything for an
// empty prefix, and stops after the optional limit.
TEST(Completion, FilteringKeepsOrderIgnoresCaseAndStopsAtTheLimit)
{
    const QStringList sorted{"alpha", "Beta", "bravo", "BRICK", "charlie"};
    EXPECT_EQ(filterByPrefix(sorted, "b"), QStringList({"Beta", "bravo", "BRICK"}));
    EXPECT_EQ(filterByPrefix(sorted, "BR"), QStringList({"bravo", "BRICK"}));
    EXPECT_EQ(filterByPrefix(sorted, ""), sorted);
    EXPECT_EQ(filterByPrefix(sorted, "b", 2), QStringList({"Beta", "bravo"}));
}
