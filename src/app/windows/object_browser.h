#pragma once
// Pieces of the object browser that the main window's handlers use: the
// inspector's model (one catalog result turned on its side), a key-press
// watcher for the search boxes, the catalog connection of a tab and a wait
// cursor. The tree's model is in object_tree_model.h.

#include "core/object_filter.h"
#include "platform/db/result_set.h"
#include "platform/ui/wait_cursor.h"

#include <QAbstractTableModel>
#include <QObject>
#include <functional>
#include <memory>

class QKeyEvent;

namespace pelmar
{

namespace db
{
class Connection;
}

// The inspector grid: one row per field of the catalog result, headed by the
// field name; one column per record of the result.
class ObjectInspectorModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    // Null empties the grid.
    void setResult(db::ResultPtr result);
    const db::ResultPtr& result() const { return result_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    db::ResultPtr result_;
};

// Calls `onKeyDown` for every key press reaching the watched widget, before
// the widget handles it (the key has not changed the text yet).
class KeyDownWatcher : public QObject
{
public:
    KeyDownWatcher(QObject* watched, std::function<void(QKeyEvent*)> onKeyDown);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void(QKeyEvent*)> onKeyDown_;
};

// What the catalog rules need to know about a connection.
objects::CatalogContext catalogContext(const db::Connection& c);

// A new connection with the settings of `main` and auto-commit on (catalog
// reads never hold a transaction open); not yet connected.
std::unique_ptr<db::Connection> makeCatalogConnection(const db::Connection& main);

} // namespace pelmar
