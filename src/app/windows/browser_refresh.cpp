// Refreshing the object browser: the catalog is read again for one tab, and
// the tree comes back the way the user left it where its objects still exist
// (search text, open nodes, the selected node).
#include "app/windows/browser_controller.h"
#include "app/windows/main_window.h"
#include "app/windows/object_browser.h"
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
#include <QTreeWidget>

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
QStringList pathOf(const QTreeWidgetItem* node)
{
    QStringList path;
    for (; node; node = node->parent())
        path.prepend(node->parent() ? node->text(0) : groupName(node->text(0)));
    return path;
}

QTreeWidgetItem* nodeAt(const QTreeWidget* tree, const QStringList& path)
{
    QTreeWidgetItem* at = nullptr;
    for (const QString& caption : path) {
        const int n = at ? at->childCount() : tree->topLevelItemCount();
        QTreeWidgetItem* next = nullptr;
        for (int i = 0; i < n && !next; ++i) {
            QTreeWidgetItem* c = at ? at->child(i) : tree->topLevelItem(i);
            if ((at ? c->text(0) : groupName(c->text(0))) == caption)
                next = c;
        }
        if (!next)
            return nullptr;
        at = next;
    }
    return at;
}

// Open nodes, parents before their children.
void collectExpanded(const QTreeWidgetItem* node, QList<QStringList>& out)
{
    if (!node->isExpanded())
        return;
    out << pathOf(node);
    for (int i = 0; i < node->childCount(); ++i)
        collectExpanded(node->child(i), out);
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
    if (QTreeWidget* tree = tab->tvObject) {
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
    QTreeWidget* tree = GetObjectTree(tab);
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
    QTreeWidget* tree = GetObjectTree(tab);
    if (!tree)
        return;
    // A rebuild still due from typing would close the nodes opened below;
    // the reload filters by the box's text as it is now.
    tiSearch_->stop();
    QList<QStringList> expanded;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        collectExpanded(tree->topLevelItem(i), expanded);
    const QStringList current = tree->currentItem() ? pathOf(tree->currentItem()) : QStringList();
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
        if (QTreeWidgetItem* n = nodeAt(tree, path))
            tree->expandItem(n);
    if (QTreeWidgetItem* n = current.isEmpty() ? nullptr : nodeAt(tree, current))
        tree->setCurrentItem(n);
    tree->verticalScrollBar()->setValue(scrolled);
}

} // namespace pelmar
