// Refreshing the object browser: the catalog is read again for one tab, and
// the tree comes back the way the user left it where its objects still exist
// (search text, open nodes, the selected node).
#include "app/windows/browser_controller.h"
#include "app/windows/main_window.h"
#include "app/windows/object_browser.h"
#include "app/windows/object_tree_model.h"
#include "app/windows/session_tab.h"
#include "app/windows/window_tabs.h"
#include "platform/ui/prompts.h"

#include <QAction>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTimer>
#include <QTreeView>

namespace pelmar
{

namespace
{

// A root's caption without its count, which a reload may change.
QString groupName(const QString& caption)
{
    static const QRegularExpression count(QStringLiteral(" \\(\\d+\\)$"));
    QString name = caption;
    name.remove(count);
    return name;
}

// A node's place: the captions from its root down.
QStringList pathOf(const QModelIndex& node)
{
    QStringList path;
    for (QModelIndex at = node; at.isValid(); at = at.parent()) {
        const QString caption = at.data().toString();
        path.prepend(at.parent().isValid() ? caption : groupName(caption));
    }
    return path;
}

QModelIndex nodeAt(const QAbstractItemModel* model, const QStringList& path)
{
    QModelIndex at;
    for (const QString& caption : path) {
        const int n = model->rowCount(at);
        QModelIndex next;
        for (int i = 0; i < n && !next.isValid(); ++i) {
            const QModelIndex c = model->index(i, 0, at);
            const QString text = c.data().toString();
            if ((at.isValid() ? text : groupName(text)) == caption)
                next = c;
        }
        if (!next.isValid())
            return {};
        at = next;
    }
    return at;
}

// Open nodes, parents before their children. Only opened tables have
// children below the objects, so the walk stays short on a large tree.
void collectExpanded(const QTreeView* tree, const QModelIndex& node, QList<QStringList>& out)
{
    if (!tree->isExpanded(node))
        return;
    out << pathOf(node);
    const QAbstractItemModel* model = tree->model();
    for (int i = 0, n = model->rowCount(node); i < n; ++i) {
        const QModelIndex child = model->index(i, 0, node);
        if (model->rowCount(child) > 0)
            collectExpanded(tree, child, out);
    }
}

bool isRefreshKey(const QKeyEvent* e)
{
    return e->key() == Qt::Key_F5 && (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

} // namespace

void BrowserController::connectObjectBrowserRefresh(SessionTab* tab)
{
    if (QLineEdit* edit = tab->edSearch) {
        new KeyDownWatcher(edit, [this, tab, edit](QKeyEvent* e) {
            runGuarded([&] {
                if (isRefreshKey(e))
                    RefreshObjectTree(tab);
                else
                    edSearchKeyDown(edit, e);
            });
        });
    }
    if (QTreeView* tree = tab->tvObject) {
        new KeyDownWatcher(tree, [this, tab](QKeyEvent* e) {
            if (isRefreshKey(e))
                runGuarded([&] { RefreshObjectTree(tab); });
        });
        tree->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(tree, &QWidget::customContextMenuRequested, this,
                [this, tab](const QPoint& pos) { runGuarded([&] { tvObjectContextPopup(tab, pos); }); });
    }
}

void BrowserController::tvObjectContextPopup(SessionTab* tab, const QPoint& pos)
{
    QTreeView* tree = GetObjectTree(tab);
    if (!tree)
        return;
    QMenu menu(tree);
    menu.setObjectName(QStringLiteral("pmObject"));
    menu.setAccessibleName(QStringLiteral("Object browser menu"));
    QAction* refresh = menu.addAction(QStringLiteral("Refresh"));
    refresh->setObjectName(QStringLiteral("miRefresh"));
    refresh->setShortcut(QKeySequence(Qt::Key_F5));
    QPointer<SessionTab> target = tab;
    connect(refresh, &QAction::triggered, this, [this, target] {
        runGuarded([&] {
            if (target)
                RefreshObjectTree(target);
        });
    });
    prompts().popupMenu(menu, tree->viewport()->mapToGlobal(pos));
}

void BrowserController::RefreshObjectTree(SessionTab* tab)
{
    if (!tab || !tab->con || tabs_.sessions()->indexOf(tab) < 0)
        return;
    QTreeView* tree = GetObjectTree(tab);
    if (!tree || !tree->model())
        return;
    const QAbstractItemModel* model = tree->model();
    // A rebuild still due from typing would close the nodes opened below;
    // the reload filters by the box's text as it is now.
    tiSearch_->stop();
    QList<QStringList> expanded;
    for (int i = 0; i < model->rowCount(); ++i)
        collectExpanded(tree, model->index(i, 0), expanded);
    const QStringList current = tree->currentIndex().isValid() ? pathOf(tree->currentIndex()) : QStringList();
    const int scrolled = tree->verticalScrollBar()->value();

    std::vector<ObjectRecord> kept = tab->mdsObject;
    try {
        window_.LoadObjectTree(tab, tab->con.get());
    } catch (...) {
        // A catalog that cannot be read now leaves the objects read before,
        // and the error is shown.
        tab->mdsObject = std::move(kept);
        FillObjectTree(tab);
        throw;
    }

    // Opening a table reads its columns, constraints and indexes again.
    for (const QStringList& path : std::as_const(expanded))
        if (const QModelIndex n = nodeAt(model, path); n.isValid())
            tree->expand(n);
    if (const QModelIndex n = current.isEmpty() ? QModelIndex() : nodeAt(model, current); n.isValid())
        tree->setCurrentIndex(n);
    tree->verticalScrollBar()->setValue(scrolled);
}

} // namespace pelmar
