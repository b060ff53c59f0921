#pragma once
// Rules of the object browser that need no window: the search filter (only
// the letters A to Z fold to lower case), object names cut to 100 characters,
// how catalog reads are narrowed to the connected database, the constraint
// pictures, which catalog query the inspector runs for a selected node, and
// the plan of the object tree built from the flat object table.

#include <QString>
#include <utility>
#include <vector>

namespace pelmar::objects
{

// Pictures of the small image list.
inline constexpr int kImageCheck = 0;
inline constexpr int kImageTable = 10;
inline constexpr int kImageColumn = 11;
inline constexpr int kImagePrimaryKey = 12;
inline constexpr int kImageForeignKey = 13; // also the "Constraints" group
inline constexpr int kImageOtherConstraint = 14;
inline constexpr int kImageIndex = 15;
inline constexpr int kImageProcedure = 16;

inline constexpr qsizetype kMaxNameLength = 100;

// Lower-cases the letters A to Z; every other character stays as it is.
QString foldAsciiLower(const QString& text);

// The name as the object table stores it: at most 100 characters, never
// ending in half a surrogate pair.
QString cutObjectName(const QString& name);

// The search text of a rebuild, folded once.
class ObjectFilter
{
public:
    explicit ObjectFilter(const QString& searchText) : folded_(foldAsciiLower(searchText)) {}
    bool active() const { return !folded_.isEmpty(); }
    // True when the folded search text occurs anywhere in the folded value.
    bool matches(const QString& value) const;

private:
    QString folded_;
};

using Restrictions = std::vector<std::pair<QString, QString>>;

// What a catalog read needs to know about the connection.
struct CatalogContext {
    QString provider;     // "PostgreSQL", "MySQL", "SQLite", ...
    QString database;     // the database setting (the user name for providers without one)
    QString schemaOption; // the provider option "SCHEMA"
};

// The location rule: a file path narrows by TABLE_CATALOG; a set SCHEMA
// option by TABLE_CATALOG and TABLE_SCHEMA; otherwise the database is the
// schema.
Restrictions locationRestrictions(const CatalogContext& c);

// The schema procedures and functions are listed from. On PostgreSQL the
// database is never a schema: its SCHEMA option is used ("public" when the
// option is empty).
QString procedureSchema(const CatalogContext& c);

// The TABLE_TYPE restriction of the table list: PostgreSQL lists no views.
QString tableTypes(const QString& provider);

// "PRIMARY KEY" 12, "FOREIGN KEY" 13, "CHECK" 0, anything else 14.
int constraintImage(const QString& constraintType);

// The catalog read of the inspector for a selected node.
struct InspectorQuery {
    bool ignored = false; // roots, group nodes and names holding a group word
    QString kind;         // empty: nothing to read (the inspector stays empty)
    Restrictions restrictions;
};

InspectorQuery inspectorQuery(const QString& caption, const QString& parentCaption, const QString& grandparentCaption,
                              const CatalogContext& c);

// The tree built from the object table for a search text.
struct PlanMember {
    int record = 0;          // index into the object table
    bool expandable = false; // a table: shows an expand button before it has children
};

struct PlanRoot {
    int record = 0;  // index of the group record
    QString caption; // "VALUE (count)"
    std::vector<PlanMember> members;
};

struct TreePlan {
    std::vector<PlanRoot> roots;
    bool expandRoots = false; // with a search text the roots show their members
};

// Appends a record numbered on from the table's size; returns its ID.
template <typename Record>
int appendObjectRecord(std::vector<Record>& table, int icon, int parent, const QString& value)
{
    Record r;
    r.ID = int(table.size()) + 1;
    r.ICON = icon;
    r.PARENT = parent;
    r.VALUE = cutObjectName(value);
    table.push_back(std::move(r));
    return table.back().ID;
}

// Walks the table in order: a record without a parent starts a root; the
// others join the current root when they pass the filter. Members of the last
// "Tables" group are expandable. Members before any group record are dropped.
template <typename Record> TreePlan planObjectTree(const std::vector<Record>& table, const QString& searchText)
{
    const ObjectFilter filter(searchText);
    TreePlan plan;
    plan.expandRoots = filter.active();
    int tablesId = 0;
    auto finish = [&plan] {
        if (!plan.roots.empty()) {
            PlanRoot& root = plan.roots.back();
            root.caption += QStringLiteral(" (") + QString::number(root.members.size()) + QLatin1Char(')');
        }
    };
    for (std::size_t i = 0; i < table.size(); ++i) {
        const Record& r = table[i];
        if (r.PARENT == 0) {
            finish();
            plan.roots.push_back(PlanRoot{int(i), r.VALUE, {}});
            if (r.VALUE == QLatin1String("Tables"))
                tablesId = r.ID;
            continue;
        }
        if (plan.roots.empty() || (filter.active() && !filter.matches(r.VALUE)))
            continue;
        plan.roots.back().members.push_back(PlanMember{int(i), r.PARENT == tablesId});
    }
    finish();
    return plan;
}

} // namespace pelmar::objects
