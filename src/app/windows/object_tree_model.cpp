/*
 * Serves the object tree from a plan without building a node for every object. Roots are Node
 * values in roots_. A root's objects are only plan members that point into the record table, and
 * shown() reads their caption and pictures from that table on every call. Only an object given
 * detail groups by addDetailGroup gets a Node, kept in its root's opened map, with its groups and
 * their names held in children vectors. Since indexes hold their parent node's address, a vector
 * of nodes that the view has indexes into must not reallocate. Icons are built on first use and
 * cached per pair of pictures.
 */
#include "app/windows/object_tree_model.h"

#include "app/windows/session_tab.h"
#include "platform/ui/image_list.h"

namespace pelmar
{

// An index's internal pointer is its parent's node (null for a root), so a
// node is found from its parent: a root's objects by the root's members, the
// nodes below an opened object by their parent's children.

ObjectTreeModel::ObjectTreeModel(const ImageList& images, QObject* parent) : QAbstractItemModel(parent), images_(images)
{
}

ObjectTreeModel::~ObjectTreeModel() = default;

void ObjectTreeModel::setPlan(const std::vector<ObjectRecord>& table, objects::TreePlan plan)
{
    // The new roots are built before the reset, so the view keeps reading the old tree until
    // beginResetModel.
    std::vector<Node> roots(plan.roots.size());
    for (std::size_t r = 0; r < plan.roots.size(); ++r) {
        objects::PlanRoot& from = plan.roots[r];
        Node& root = roots[r];
        root.caption = std::move(from.caption);
        // The plan's record numbers index `table` directly, so the plan has to come from this same
        // table; a root shows the record's ICON both normally and when selected.
        root.image = root.selectedImage = table[std::size_t(from.record)].ICON;
        root.row = int(r);
        root.members = std::move(from.members);
    }
    beginResetModel();
    // The old nodes go after the view has let go of them.
    roots_.swap(roots);
    // Set inside the reset, so rows are never read from one table against another table's plan.
    table_ = &table;
    endResetModel();
}

void ObjectTreeModel::clear()
{
    beginResetModel();
    roots_.clear();
    // With the table gone, shown() returns an empty Shown for any object index.
    table_ = nullptr;
    endResetModel();
}

QModelIndex ObjectTreeModel::addDetailGroup(const QModelIndex& object, const QString& caption, int image)
{
    // Only an object, level 1 below a root, takes detail groups; any other index gets an invalid
    // index back.
    const Shown s = shown(object);
    if (s.level != 1)
        return {};
    Node* root = static_cast<Node*>(object.internalPointer());
    // The first group for an object creates its node in the root's opened map, keyed by the
    // object's row.
    std::unique_ptr<Node>& owner = root->opened[object.row()];
    if (!owner) {
        owner = std::make_unique<Node>();
        owner->caption = s.caption;
        owner->image = s.image;
        owner->selectedImage = s.selectedImage;
        // The stored row and parent let parent() rebuild this object's index from a group's
        // internal pointer.
        owner->row = object.row();
        owner->level = 1;
        owner->parent = root;
        // Reserved once: the groups never move while the view holds them.
        owner->children.reserve(std::size_t(kMaxDetailGroups));
    }
    // A fourth group is refused, since pushing past the reserved size would reallocate and move
    // groups the view already holds.
    if (owner->children.size() >= std::size_t(kMaxDetailGroups))
        return {};
    const int row = int(owner->children.size());
    // The new row equals the current count, so the group is appended: the first is row 0, the
    // third row 2.
    beginInsertRows(object, row, row);
    Node group;
    group.caption = caption;
    group.image = group.selectedImage = image;
    group.row = row;
    group.level = 2;
    group.parent = owner.get();
    owner->children.push_back(std::move(group));
    endInsertRows();
    return index(row, 0, object);
}

void ObjectTreeModel::addDetailNodes(const QModelIndex& group, const std::vector<std::pair<QString, int>>& nodes)
{
    Node* owner = nodeOf(group);
    // Takes only a detail group or deeper node with no children yet, so the names are added once;
    // a second call, or an empty list, changes nothing.
    if (!owner || owner->level < 2 || nodes.empty() || !owner->children.empty())
        return;
    std::vector<Node> added(nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        added[i].caption = nodes[i].first;
        added[i].image = added[i].selectedImage = nodes[i].second;
        added[i].row = int(i);
        added[i].level = owner->level + 1;
        added[i].parent = owner;
    }
    beginInsertRows(group, 0, int(nodes.size()) - 1);
    // The filled vector is swapped in whole, inside the insertion, so the view sees every name at
    // once.
    owner->children.swap(added);
    endInsertRows();
}

int ObjectTreeModel::levelOf(const QModelIndex& index)
{
    // Starts at -1, so a root (one valid step) gives 0; a name under a group walks name, group,
    // object and root and gives 3.
    int level = -1;
    for (QModelIndex at = index; at.isValid(); at = at.parent())
        ++level;
    return level;
}

ObjectTreeModel::Node* ObjectTreeModel::nodeOf(const QModelIndex& index) const
{
    // An index of another model carries a foreign pointer and is refused before it is cast.
    if (!index.isValid() || index.model() != this)
        return nullptr;
    auto* parent = static_cast<Node*>(index.internalPointer());
    const auto row = std::size_t(index.row());
    if (!parent)
        return row < roots_.size() ? const_cast<Node*>(&roots_[row]) : nullptr;
    // Below a root only an opened object has a node; an object never opened gives null.
    if (parent->level == 0) {
        const auto it = parent->opened.find(index.row());
        return it == parent->opened.end() ? nullptr : it->second.get();
    }
    // Deeper nodes are their parent's children, found by row.
    return row < parent->children.size() ? &parent->children[row] : nullptr;
}

ObjectTreeModel::Shown ObjectTreeModel::shown(const QModelIndex& index) const
{
    Shown s;
    if (!index.isValid() || index.model() != this)
        return s;
    const auto* parent = static_cast<const Node*>(index.internalPointer());
    // Objects are read from the record table even after they are opened: the caption is the
    // record's VALUE, and the selected picture is the root's picture.
    if (parent && parent->level == 0) {
        // An object: its record, whether or not it was opened.
        if (!table_ || std::size_t(index.row()) >= parent->members.size())
            return s;
        const objects::PlanMember& m = parent->members[std::size_t(index.row())];
        const ObjectRecord& rec = (*table_)[std::size_t(m.record)];
        const auto it = parent->opened.find(index.row());
        s = Shown{
            rec.VALUE, rec.ICON, parent->image, m.expandable, it == parent->opened.end() ? nullptr : it->second.get(),
            1};
        return s;
    }
    const Node* node = nodeOf(index);
    if (node)
        s = Shown{node->caption, node->image, node->selectedImage, false, node, node->level};
    return s;
}

QModelIndex ObjectTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    // The rowCount check means a valid parent reaching the last line has a node, so the child's
    // pointer is not null.
    if (column != 0 || row < 0 || row >= rowCount(parent))
        return {};
    if (!parent.isValid())
        return createIndex(row, 0, nullptr);
    // Only a node with children is asked for them, so the parent has one.
    return createIndex(row, 0, nodeOf(parent));
}

QModelIndex ObjectTreeModel::parent(const QModelIndex& child) const
{
    if (!child.isValid())
        return {};
    const auto* parent = static_cast<const Node*>(child.internalPointer());
    if (!parent)
        return {};
    // A root's pointer is null here, which gives the same index that index() built for it, so both
    // routes agree.
    return createIndex(parent->row, 0, parent->parent);
}

int ObjectTreeModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return int(roots_.size());
    if (parent.column() != 0)
        return 0;
    const Node* node = nodeOf(parent);
    if (!node)
        return 0;
    // A root counts its plan members; other nodes count their children, and an object never opened
    // has no node, so it counts 0.
    return int(node->level == 0 ? node->members.size() : node->children.size());
}

int ObjectTreeModel::columnCount(const QModelIndex&) const
{
    return 1;
}

bool ObjectTreeModel::hasChildren(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return !roots_.empty();
    const Shown s = shown(parent);
    // An unopened table has no rows yet but still offers to expand through its expandable flag.
    return s.expandable || rowCount(parent) > 0;
}

Qt::ItemFlags ObjectTreeModel::flags(const QModelIndex& index) const
{
    const Shown s = shown(index);
    if (s.level < 0)
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Objects that are not tables and the names under a detail group never
    // get children: the view need not ask.
    if ((s.level == 1 && !s.expandable) || s.level >= 3)
        f |= Qt::ItemNeverHasChildren;
    return f;
}

QVariant ObjectTreeModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole && role != Qt::DecorationRole && role != kNodeImageRole &&
        role != kNodeSelectedImageRole)
        return {};
    const Shown s = shown(index);
    if (s.level < 0)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return s.caption;
    case Qt::DecorationRole:
        return iconFor(s.image, s.selectedImage);
    case kNodeImageRole:
        return s.image;
    default:
        // Reached only for kNodeSelectedImageRole, since every other role was turned away above.
        return s.selectedImage;
    }
}

QIcon ObjectTreeModel::iconFor(int image, int selectedImage) const
{
    // Each picture index fills its own half of the key, image high and selected low: 3 and 7 give
    // 0x0000000300000007. The cast through quint32 keeps a negative index from spreading into the
    // high half.
    const quint64 key = (quint64(quint32(image)) << 32) | quint32(selectedImage);
    auto it = icons_.constFind(key);
    if (it != icons_.constEnd())
        return *it;
    QIcon icon;
    // One picture serves both states; two different pictures become separate normal and selected
    // pixmaps of one icon.
    if (image == selectedImage) {
        icon = images_.icon(image);
    } else {
        icon.addPixmap(images_.pixmap(image), QIcon::Normal);
        icon.addPixmap(images_.pixmap(selectedImage), QIcon::Selected);
    }
    icons_.insert(key, icon);
    return icon;
}

} // namespace pelmar
