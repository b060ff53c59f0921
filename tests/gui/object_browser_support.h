#pragma once
// Helpers of the object browser tests: reading the tree and the inspector as
// a user sees them, and filling a database before the window opens it.

#include "run_support.h"

#include "app/windows/object_browser.h"
#include "platform/db/command.h"
#include "platform/db/connection.h"

#include <QLineEdit>
#include <QTableView>
#include <QTreeWidget>

namespace pelmar::test
{

inline QStringList captions(const QTreeWidget* tree)
{
    QStringList out;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        out << tree->topLevelItem(i)->text(0);
    return out;
}

inline QStringList captions(const QTreeWidgetItem* parent)
{
    QStringList out;
    for (int i = 0; parent && i < parent->childCount(); ++i)
        out << parent->child(i)->text(0);
    return out;
}

inline int imageOf(const QTreeWidgetItem* node)
{
    return node->data(0, kNodeImageRole).toInt();
}

inline QList<int> images(const QTreeWidgetItem* parent)
{
    QList<int> out;
    for (int i = 0; parent && i < parent->childCount(); ++i)
        out << imageOf(parent->child(i));
    return out;
}

// The node reached by captions from a root: {"Tables (3)", "orders", "Columns"}.
inline QTreeWidgetItem* node(const QTreeWidget* tree, const QStringList& path)
{
    QTreeWidgetItem* at = nullptr;
    for (const QString& caption : path) {
        const int n = at ? at->childCount() : tree->topLevelItemCount();
        QTreeWidgetItem* next = nullptr;
        for (int i = 0; i < n && !next; ++i) {
            QTreeWidgetItem* c = at ? at->child(i) : tree->topLevelItem(i);
            if (c->text(0) == caption)
                next = c;
        }
        if (!next)
            return nullptr;
        at = next;
    }
    return at;
}

// A table node shows an expand button; a childless group shows none.
inline bool showsExpandButton(const QTreeWidgetItem* n)
{
    return n->childCount() > 0 || n->childIndicatorPolicy() == QTreeWidgetItem::ShowIndicator;
}

// The user expands a node by its button.
inline void expand(QTreeWidget* tree, QTreeWidgetItem* n)
{
    tree->expandItem(n);
}

// The user clicks a node (it becomes the current one).
inline void select(QTreeWidget* tree, QTreeWidgetItem* n)
{
    tree->scrollToItem(n);
    tree->setCurrentItem(n);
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
