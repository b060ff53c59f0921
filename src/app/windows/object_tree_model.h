#pragma once
// The object tree's model. Level 0 holds the groups ("Tables (12)"), level 1
// their objects, and an opened table gets its detail groups ("Columns",
// "Constraints", "Indexes") on level 2 with their names on level 3.
//
// A tree of a hundred thousand tables is rebuilt for every search: an object
// is only its record's place in the tab's object table until the user opens
// it, so a rebuild costs a list of the matching records and one reset.

#include "core/object_filter.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QIcon>
#include <memory>
#include <unordered_map>
#include <vector>

namespace pelmar
{

class ImageList;
struct ObjectRecord;

// Tree nodes give the indexes of their pictures in the small image list.
inline constexpr int kNodeImageRole = Qt::UserRole + 1;
inline constexpr int kNodeSelectedImageRole = Qt::UserRole + 2;

class ObjectTreeModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    explicit ObjectTreeModel(const ImageList& images, QObject* parent = nullptr);
    ~ObjectTreeModel() override;

    // Replaces the whole tree by the plan's roots and members (one reset).
    // The objects are read from `table` until the next setPlan or clear,
    // which must come before the table changes.
    void setPlan(const std::vector<ObjectRecord>& table, objects::TreePlan plan);
    void clear();

    // Appends a group node under an object (a table's "Columns", ...) and
    // returns it. An object holds at most kMaxDetailGroups of them.
    QModelIndex addDetailGroup(const QModelIndex& object, const QString& caption, int image);
    // Appends named nodes under a detail group, in one insertion.
    void addDetailNodes(const QModelIndex& group, const std::vector<std::pair<QString, int>>& nodes);
    static constexpr int kMaxDetailGroups = 3;

    // The node's level: 0 for a root, 1 for an object, and so on; -1 for none.
    static int levelOf(const QModelIndex& index);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    // A root, an opened object or a node below one.
    struct Node {
        QString caption;
        int image = 0;
        int selectedImage = 0;
        int row = 0;
        int level = 0;
        Node* parent = nullptr;
        // Below a root: its objects are the plan's members; those the user
        // opened get a node of their own, keyed by row.
        std::vector<objects::PlanMember> members;
        std::unordered_map<int, std::unique_ptr<Node>> opened;
        // Below an opened object or a detail group. Never grows once a
        // child has been handed out as an index, but for an object's detail
        // groups, which are reserved up front.
        std::vector<Node> children;
    };
    // What an index shows, whether or not its object has a node.
    struct Shown {
        QString caption;
        int image = 0;
        int selectedImage = 0;
        bool expandable = false;
        const Node* node = nullptr; // null for an object never opened
        int level = -1;
    };

    Shown shown(const QModelIndex& index) const;
    // The node of an index; null for an object never opened.
    Node* nodeOf(const QModelIndex& index) const;
    QIcon iconFor(int image, int selectedImage) const;

    const ImageList& images_;
    const std::vector<ObjectRecord>* table_ = nullptr;
    std::vector<Node> roots_;
    mutable QHash<quint64, QIcon> icons_;
};

} // namespace pelmar
