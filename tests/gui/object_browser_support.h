#pragma once
// Helpers of the object browser tests: reading the tree and the inspector as
// a user sees them, and filling a database before the window opens it.

#include "run_support.h"

#include "app/windows/object_browser.h"
#include "app/windows/object_tree_model.h"
#include "platform/db/command.h"
#include "platform/db/connection.h"

#include <QLineEdit>
#include <QTableView>
#include <QTreeView>

namespace pelmar::test
{

// The tree as the view shows it: nodes are the model's indexes.
inline int rootCount(const QTreeView* tree)
{
    return tree->model()->rowCount();
}

inline QModelIndex root(const QTreeView* tree, int row)
{
    return tree->model()->index(row, 0);
}

inline int childCount(const QModelIndex& n)
{
    return n.isValid() ? n.model()->rowCount(n) : 0;
}

inline QModelIndex child(const QModelIndex& n, int row)
{
    return n.isValid() ? n.model()->index(row, 0, n) : QModelIndex();
}

inline QString textOf(const QModelIndex& n)
{
    return n.data().toString();
}

inline QStringList captions(const QTreeView* tree)
{
    QStringList out;
    for (int i = 0; i < rootCount(tree); ++i)
        out << textOf(root(tree, i));
    return out;
}

inline QStringList captions(const QModelIndex& parent)
{
    QStringList out;
    for (int i = 0; i < childCount(parent); ++i)
        out << textOf(child(parent, i));
    return out;
}

inline int imageOf(const QModelIndex& node)
{
    return node.data(kNodeImageRole).toInt();
}

inline QList<int> images(const QModelIndex& parent)
{
    QList<int> out;
    for (int i = 0; i < childCount(parent); ++i)
        out << imageOf(child(parent, i));
    return out;
}

// The node reached by captions from a root: {"Tables (3)", "orders", "Columns"}.
inline QModelIndex node(const QTreeView* tree, const QStringList& path)
{
    QModelIndex at;
    for (const QString& caption : path) {
        const int n = tree->model()->rowCount(at);
        QModelIndex next;
        for (int i = 0; i < n && !next.isValid(); ++i) {
            const QModelIndex c = tree->model()->index(i, 0, at);
            if (textOf(c) == caption)
                next = c;
        }
        if (!next.isValid())
            return {};
        at = next;
    }
    return at;
}

// A table node shows an expand button; a childless group shows none.
inline bool showsExpandButton(const QModelIndex& n)
{
    return n.isValid() && n.model()->hasChildren(n);
}

// The user expands a node by its button.
inline void expand(QTreeView* tree, const QModelIndex& n)
{
    tree->expand(n);
}

// The user clicks a node (it becomes the current one).
inline void select(QTreeView* tree, const QModelIndex& n)
{
    tree->scrollTo(n);
    tree->setCurrentIndex(n);
}

// The inspector as the user reads it: "FIELD=value" per row, first record.
inline QStringList inspectorRows(SessionTab* tab)
{
    QStringList out;
    const QAbstractItemModel* m = tab->vgInfo->model();
    for (int r = 0; m && r < m->rowCount(); ++r)
        out << m->headerData(r, Qt::Vertical).toString() + "=" + m->data(m->index(r, 0)).toString();
    return out;
}

inline QString inspectorValue(SessionTab* tab, const QString& field, int record = 0)
{
    const QAbstractItemModel* m = tab->vgInfo->model();
    for (int r = 0; m && r < m->rowCount(); ++r)
        if (m->headerData(r, Qt::Vertical).toString() == field)
            return m->data(m->index(r, record)).toString();
    return "<no row " + field + ">";
}

inline int inspectorRecords(SessionTab* tab)
{
    const QAbstractItemModel* m = tab->vgInfo->model();
    return m && m->rowCount() > 0 ? m->columnCount() : 0;
}

// Runs statements on a connection of the test's own.
inline void execAll(db::Connection& c, const QStringList& statements)
{
    for (const QString& sql : statements) {
        db::Statement s(&c);
        s.setSql(sql);
        s.execute();
    }
}

// Shows the browser (it starts hidden unless the preferences ask for it).
inline void showBrowserByDefault(Tdm& dm)
{
    dm.GetConfigIniFile()->WriteBool("General", "ShowObjectInspector", true);
}

} // namespace pelmar::test
