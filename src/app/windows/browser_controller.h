#pragma once
// BrowserController: the object browser of each connection tab. The object
// tree read from the tab's catalog connection, the search box and its timer
// `tiSearch`, expanding a table, the object inspector, and refreshing (F5,
// the tree's menu) with the tree kept the way the user left it.

#include "app/windows/window_part.h"

#include <QPoint>
#include <vector>

class QKeyEvent;
class QLineEdit;
class QTableView;
class QTimer;
class QModelIndex;
class QTreeView;
class QWidget;

namespace pelmar
{

namespace db
{
class Connection;
class MetaData;
} // namespace db

struct ObjectRecord;
class SessionTab;

class BrowserController : public WindowPart
{
public:
    explicit BrowserController(Tmain& window);

    // Hands a new tab's tree, search box and inspector to this controller.
    void connectObjectBrowser(SessionTab* tab);
    // Reads the tab's catalog into its object table and fills the tree.
    void loadObjectTree(SessionTab* tab, db::Connection* con);
    // Rebuilds a tab's tree from its object table (null: the active tab).
    void FillObjectTree(SessionTab* tab = nullptr);
    void edSearchKeyDown(QLineEdit* edit, QKeyEvent* event);
    void tiSearchTimer();
    void tvObjectExpanding(QTreeView* sender, const QModelIndex& node);
    void tvObjectChange(QTreeView* sender, const QModelIndex& node);
    // Reads the tab's catalog again, keeping the search text, the open nodes
    // and the selected node where they still exist.
    void RefreshObjectTree(SessionTab* tab);
    void tvObjectContextPopup(SessionTab* tab, const QPoint& pos);

    // The browser parts of the connection tab a widget belongs to.
    QTreeView* GetObjectTree(QWidget* component) const;
    QLineEdit* GetSearchEdit(QWidget* component) const;
    std::vector<ObjectRecord>* GetMemTable(QWidget* component) const;
    QTableView* GetInfoGrid(QWidget* control) const;
    // The inspector's reader of the active connection tab.
    db::MetaData* GetMetaData() const;

private:
    void connectObjectBrowserRefresh(SessionTab* tab);

    QTimer* tiSearch_ = nullptr;
};

} // namespace pelmar
