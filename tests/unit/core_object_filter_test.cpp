/*
 * Tests the plain helpers behind a database object browser. They match a name filter with
 * ASCII-only case folding and cut names to 100 UTF-16 units. They fill the flat group and member
 * record table, choose catalog restrictions and procedure schema per provider, and map constraint
 * kinds to images. They also build the inspector query for a selected tree node and plan the tree
 * roots with their counts. The record table built by appendObjectRecord is the input that
 * planObjectTree reads back.
 */
#include "core/object_filter.h"

#include <gtest/gtest.h>

#include <QStringList>

using namespace pelmar::objects;

namespace
{

// appendObjectRecord fills these fields. IDs start at 1, a group record has PARENT 0, and a
// member's PARENT holds its group's ID.
struct Rec {
    int ID = 0;
    int ICON = 0;
    int PARENT = 0;
    QString VALUE;
};

// Converts from UTF-8 so that non-ASCII literals such as "é" and "ß" compare as the intended
// characters.
QString u(const char* s)
{
    return QString::fromUtf8(s);
}

// The object table of one load: three groups with their members.
std::vector<Rec> oneLoad(const QStringList& tables, const QStringList& procedures, const QStringList& functions)
{
    // Each appendObjectRecord call returns the new record's ID, which becomes the PARENT of the
    // members that follow. Groups come in the order Tables, Procedures, Functions, and functions
    // use the procedure image.
    std::vector<Rec> t;
    const int tablesId = appendObjectRecord(t, kImageTable, 0, "Tables");
    for (const QString& n : tables)
        appendObjectRecord(t, kImageTable, tablesId, n);
    const int procId = appendObjectRecord(t, kImageProcedure, 0, "Procedures");
    for (const QString& n : procedures)
        appendObjectRecord(t, kImageProcedure, procId, n);
    const int funcId = appendObjectRecord(t, kImageProcedure, 0, "Functions");
    for (const QString& n : functions)
        appendObjectRecord(t, kImageProcedure, funcId, n);
    return t;
}

// m.record is a 0-based index into t, not the record's 1-based ID, so it maps a plan member back
// to its name.
QStringList shown(const std::vector<Rec>& t, const PlanRoot& root)
{
    QStringList out;
    for (const PlanMember& m : root.members)
        out << t[size_t(m.record)].VALUE;
    return out;
}

} // namespace

// Only A-Z and a-z fold: "É" does not find "é", and "ss" does not find "ß". The search is plain
// substring text, so a trailing blank must match too and an empty search matches everything.
TEST(ObjectFilter, FoldsOnlyAsciiLetters)
{
    struct Case {
        const char* search;
        const char* value;
        bool match;
    } cases[] = {
        {"ord", "orders", true},
        {"ord", "ORDER_ITEMS", true},
        {"ORD", "OrderTables", true},
        {"oRd", "customers", false},
        {"", "anything", true},
        {"É", "café", false},
        {"é", "CAFé", true},
        {"É", "CAFÉ", true},
        {"ss", "straße", false},
        {"_ITEM", "order_items", true},
        {"[0-9]", "t1", false}, // plain text, never a pattern
        {"items ", "order_items", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ObjectFilter(u(c.search)).matches(u(c.value)), c.match) << c.search << " in " << c.value;
    // B and C are lowered, while À and É stay as they are.
    EXPECT_EQ(foldAsciiLower(u("ÀBC-Éz")), u("Àbc-Éz"));
}

TEST(ObjectFilter, NamesAreCutToAHundredCharacters)
{
    // The cut is at 100 UTF-16 units, and a name of exactly 100 units is kept whole.
    EXPECT_EQ(cutObjectName(QString(120, 'x')), QString(100, 'x'));
    EXPECT_EQ(cutObjectName(QString(100, 'y')), QString(100, 'y'));
    // A character outside the basic plane is never split in half.
    const QString astral = QString(99, 'a') + u("😀") + "bbb";
    // The emoji takes two UTF-16 units at positions 100 and 101, so the cut drops the whole pair
    // and leaves the 99 'a's.
    EXPECT_EQ(cutObjectName(astral), QString(99, 'a'));

    std::vector<Rec> t;
    // The returned IDs are 1 and 2, while t[1] is the second record: its name is cut on append,
    // and its PARENT is the group's ID.
    EXPECT_EQ(appendObjectRecord(t, kImageTable, 0, "Tables"), 1);
    EXPECT_EQ(appendObjectRecord(t, kImageTable, 1, QString(120, 'n')), 2);
    EXPECT_EQ(t[1].VALUE.size(), 100);
    EXPECT_EQ(t[1].PARENT, 1);
}

// SQLite and Access restrict by TABLE_CATALOG with the path, which is also the procedure schema,
// even when a schema is given. PostgreSQL with a schema restricts by both catalog and schema.
// Without a schema, the database name becomes TABLE_SCHEMA, while the procedure schema falls back
// to "public". MySQL and Oracle use the name as the schema for both.
TEST(ObjectFilter, LocationRuleAndProcedureSchema)
{
    using R = Restrictions;
    struct Case {
        CatalogContext c;
        R location;
        QString procedureSchema;
    } cases[] = {
        {{"SQLite", "/tmp/a.db", ""}, R{{"TABLE_CATALOG", "/tmp/a.db"}}, "/tmp/a.db"},
        {{"Access", "C:\\data\\x.mdb", ""}, R{{"TABLE_CATALOG", "C:\\data\\x.mdb"}}, "C:\\data\\x.mdb"},
        // A path wins over a schema option.
        {{"SQLite", "dir/a.db", "main"}, R{{"TABLE_CATALOG", "dir/a.db"}}, "dir/a.db"},
        {{"PostgreSQL", "shop", "public"}, R{{"TABLE_CATALOG", "shop"}, {"TABLE_SCHEMA", "public"}}, "public"},
        {{"PostgreSQL", "shop", "sales"}, R{{"TABLE_CATALOG", "shop"}, {"TABLE_SCHEMA", "sales"}}, "sales"},
        {{"PostgreSQL", "shop", ""}, R{{"TABLE_SCHEMA", "shop"}}, "public"},
        {{"MySQL", "shop", ""}, R{{"TABLE_SCHEMA", "shop"}}, "shop"},
        {{"Oracle", "SCOTT", ""}, R{{"TABLE_SCHEMA", "SCOTT"}}, "SCOTT"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(locationRestrictions(c.c), c.location) << qPrintable(c.c.database);
        EXPECT_EQ(procedureSchema(c.c), c.procedureSchema) << qPrintable(c.c.database);
    }
    // PostgreSQL asks only for "TABLE", while MySQL and SQLite also ask for "BASE TABLE" and
    // "VIEW".
    EXPECT_EQ(tableTypes("PostgreSQL"), "TABLE");
    EXPECT_EQ(tableTypes("MySQL"), "TABLE,BASE TABLE,VIEW");
    EXPECT_EQ(tableTypes("SQLite"), "TABLE,BASE TABLE,VIEW");
}

TEST(ObjectFilter, ConstraintImages)
{
    // CHECK maps to 0 and the keys to 12 and 13. Other upper-case kinds give 14, and so does a
    // lower-case "check", which is not treated as CHECK.
    EXPECT_EQ(constraintImage("PRIMARY KEY"), 12);
    EXPECT_EQ(constraintImage("FOREIGN KEY"), 13);
    EXPECT_EQ(constraintImage("CHECK"), 0);
    EXPECT_EQ(constraintImage("UNIQUE"), 14);
    EXPECT_EQ(constraintImage("EXCLUDE"), 14);
    EXPECT_EQ(constraintImage("check"), 14); // the catalog's upper-case words only
}

// The kind comes from the parent caption, and a parent of "Functions (n)" gives "Procedures".
// Under Columns, Constraints or Indexes, the grandparent is the table name. The restrictions start
// with the location restrictions for the context, then add the table or procedure name and, for
// child nodes, the node's own name.
TEST(ObjectFilter, InspectorQueryForTheSelectedNode)
{
    const CatalogContext pg{"PostgreSQL", "shop", "public"};
    const CatalogContext my{"MySQL", "shop", ""};
    using R = Restrictions;
    struct Case {
        const char* caption;
        const char* parent;
        const char* grandparent;
        CatalogContext c;
        bool ignored;
        const char* kind;
        R restrictions;
    } cases[] = {
        // Roots, groups and names holding a group word change nothing.
        {"Tables (3)", "", "", pg, true, "", {}},
        {"Columns", "orders", "Tables (3)", pg, true, "", {}},
        {"Constraints", "orders", "Tables (3)", pg, true, "", {}},
        {"Indexes", "orders", "Tables (3)", pg, true, "", {}},
        {"OrderTables", "Tables (3)", "", pg, true, "", {}},
        {"GetFunctions", "Functions (1)", "", pg, true, "", {}},
        {"Tables", "Columns", "orders", pg, true, "", {}},
        {"MyProcedures", "Procedures (2)", "", pg, true, "", {}},
        // Group words compare with their letter case.
        {"tables", "Columns", "orders", pg, false, "Columns",
         R{{"TABLE_CATALOG", "shop"}, {"TABLE_SCHEMA", "public"}, {"TABLE_NAME", "orders"}, {"COLUMN_NAME", "tables"}}},
        {"orders", "Tables (3)", "", pg, false, "Tables",
         R{{"TABLE_CATALOG", "shop"}, {"TABLE_SCHEMA", "public"}, {"TABLE_NAME", "orders"}}},
        {"orders", "Tables (3)", "", my, false, "Tables", R{{"TABLE_SCHEMA", "shop"}, {"TABLE_NAME", "orders"}}},
        {"add_tax", "Functions (2)", "", pg, false, "Procedures",
         R{{"PROCEDURE_SCHEMA", "public"}, {"PROCEDURE_NAME", "add_tax"}}},
        {"restock", "Procedures (1)", "", my, false, "Procedures",
         R{{"PROCEDURE_SCHEMA", "shop"}, {"PROCEDURE_NAME", "restock"}}},
        {"id", "Columns", "orders", my, false, "Columns",
         R{{"TABLE_SCHEMA", "shop"}, {"TABLE_NAME", "orders"}, {"COLUMN_NAME", "id"}}},
        {"orders_pkey", "Constraints", "orders", my, false, "Constraints",
         R{{"TABLE_SCHEMA", "shop"}, {"TABLE_NAME", "orders"}, {"CONSTRAINT_NAME", "orders_pkey"}}},
        {"ix_date", "Indexes", "orders", my, false, "Indexes",
         R{{"TABLE_SCHEMA", "shop"}, {"TABLE_NAME", "orders"}, {"INDEX_NAME", "ix_date"}}},
        // A node under nothing the browser builds reads nothing.
        {"stray", "", "", my, false, "", {}},
    };
    for (const Case& c : cases) {
        const InspectorQuery q = inspectorQuery(c.caption, c.parent, c.grandparent, c.c);
        EXPECT_EQ(q.ignored, c.ignored) << c.caption;
        EXPECT_EQ(q.kind, QString(c.kind)) << c.caption;
        EXPECT_EQ(q.restrictions, c.restrictions) << c.caption;
    }
}

// With no filter, expandRoots is false, and each root caption shows its member count, including
// zero. Tables can be expanded but functions cannot.
TEST(ObjectTreePlan, RootsWithCountsAndExpandableTables)
{
    const auto t = oneLoad({"customers", "orders", "OrderTables"}, {}, {"add_tax", "Order_Total"});
    const TreePlan all = planObjectTree(t, "");
    ASSERT_EQ(all.roots.size(), 3u);
    EXPECT_FALSE(all.expandRoots);
    EXPECT_EQ(all.roots[0].caption, "Tables (3)");
    EXPECT_EQ(all.roots[1].caption, "Procedures (0)");
    EXPECT_EQ(all.roots[2].caption, "Functions (2)");
    EXPECT_EQ(shown(t, all.roots[0]), QStringList({"customers", "orders", "OrderTables"})); // catalog order kept
    for (const PlanMember& m : all.roots[0].members)
        EXPECT_TRUE(m.expandable);
    for (const PlanMember& m : all.roots[2].members)
        EXPECT_FALSE(m.expandable);

    // "ORD" matches "orders", "OrderTables" and "Order_Total" without regard to case, and
    // filtering turns on expandRoots.
    const TreePlan ord = planObjectTree(t, "ORD");
    EXPECT_TRUE(ord.expandRoots);
    ASSERT_EQ(ord.roots.size(), 3u); // every root stays, even with no match
    EXPECT_EQ(ord.roots[0].caption, "Tables (2)");
    EXPECT_EQ(ord.roots[1].caption, "Procedures (0)");
    EXPECT_EQ(ord.roots[2].caption, "Functions (1)");
    EXPECT_EQ(shown(t, ord.roots[0]), QStringList({"orders", "OrderTables"}));
    EXPECT_EQ(shown(t, ord.roots[2]), QStringList({"Order_Total"}));
}

// The first record points to group 7, which does not exist, and comes before any group, so the
// plan drops it and counts only "t".
TEST(ObjectTreePlan, OddTables)
{
    // Members before any group have no root to go under.
    std::vector<Rec> orphan{{1, kImageTable, 7, "lost"}, {2, kImageTable, 0, "Tables"}, {3, kImageTable, 2, "t"}};
    const TreePlan o = planObjectTree(orphan, "");
    ASSERT_EQ(o.roots.size(), 1u);
    EXPECT_EQ(o.roots[0].caption, "Tables (1)");

    // An empty table gives no roots, even with a filter.
    EXPECT_TRUE(planObjectTree(std::vector<Rec>{}, "x").roots.empty());
}
