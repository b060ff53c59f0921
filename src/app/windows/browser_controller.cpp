// The object browser: object tree, search and inspector. Catalog reads use
// the tab's own catalog connection, so they never wait behind or race a
// statement running on the tab's worker.
#include "app/windows/browser_controller.h"
#include "app/dm.h"
#include "app/windows/editor_tab.h"
#include "app/windows/main_window.h"
#include "app/windows/object_browser.h"
#include "app/windows/object_tree_model.h"
#include "app/windows/session_tab.h"
#include "app/windows/window_tabs.h"
#include "app/worker.h"
#include "core/error.h"
#include "platform/db/connection.h"
#include "platform/db/metadata.h"
#include "platform/ui/sql_lexer.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QTableView>
#include <QTimer>
#include <QTreeView>

namespace pelmar
{

namespace
{

// The tab's catalog connection, made from its connection's settings on first use.
db::Connection* catalogConnectionOf(SessionTab* tab)
{
    if (!tab || !tab->con)
        return nullptr;
    if (tab->catalogOnOwnConnection) {
        // Only while the worker is idle: the connection is never used by two
        // threads at once.
        if (tab->worker && tab->worker->busy())
            throw Error(QStringLiteral("The server allows this connection a single session, and a statement runs "
                                       "on it now; the object browser can read once it has finished."));
        return tab->con.get();
    }
    if (!tab->catalogCon)
        tab->catalogCon = makeCatalogConnection(*tab->con);
    return tab->catalogCon.get();
}

void setRestrictions(db::MetaData& md, const objects::Restrictions& restrictions)
{
    for (const auto& [name, value] : restrictions)
        md.setRestriction(name, value);
}

// Calls `each` with the text of field `name` of every row of the open reader.
template <typename Fn> void forEachRow(const db::MetaData& md, const char* name, Fn&& each)
{
    const db::ResultPtr r = md.result();
    if (!r)
        return;
    const int column = r->fieldIndex(QString::fromLatin1(name));
    for (std::int64_t row = 0; row < r->rowCount(); ++row)
        each(r, row, column < 0 ? QString() : r->text(row, column));
}

// The names of field `name` of every row of the open reader, each with the
// picture `imageOf` gives its row.
template <typename ImageOf>
std::vector<std::pair<QString, int>> namedNodes(const db::MetaData& md, const char* name, ImageOf&& imageOf)
{
    std::vector<std::pair<QString, int>> nodes;
    forEachRow(md, name, [&](const db::ResultPtr& rows, std::int64_t row, const QString& caption) {
        nodes.emplace_back(caption, imageOf(rows, row));
    });
    return nodes;
}

} // namespace

BrowserController::BrowserController(Tmain& window) : WindowPart(window)
{
    tiSearch_ = new QTimer(&window);
    tiSearch_->setObjectName(QStringLiteral("tiSearch"));
    tiSearch_->setInterval(1000);
    tiSearch_->setSingleShot(true);
    connect(tiSearch_, &QTimer::timeout, this, [this] { runGuarded([this] { tiSearchTimer(); }); });
}

void BrowserController::connectObjectBrowser(SessionTab* tab)
{
    if (!tab)
        return;
    // The search box's keys: F5 refreshes, every other key restarts the search.
    connectObjectBrowserRefresh(tab);
    if (QTreeView* tree = tab->tvObject) {
        connect(tree, &QTreeView::expanded, this,
                [this, tree](const QModelIndex& node) { runGuarded([&] { tvObjectExpanding(tree, node); }); });
        connect(tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
                [this, tree](const QModelIndex& node) { runGuarded([&] { tvObjectChange(tree, node); }); });
    }
    if (QTableView* grid = tab->vgInfo)
        grid->setModel(new ObjectInspectorModel(grid));
}

void BrowserController::loadObjectTree(SessionTab* tab, db::Connection* con)
{
    if (!tab || !con)
        return;
    WaitCursor wait;
    if (tab->objectTree)
        tab->objectTree->clear();
    std::vector<ObjectRecord>* table = GetMemTable(tab);
    if (!table)
        return;
    // A load for a tab that was connected before replaces its records.
    table->clear();

    // A fresh catalog connection: the settings may have changed since the last load.
    tab->catalogCon.reset();
    tab->catalogOnOwnConnection = false;
    if (tab->mtInfo)
        tab->mtInfo->close();
    db::Connection* catalog = catalogConnectionOf(tab);
    try {
        catalog->connect();
    } catch (const Error&) {
        // Refused (a role or database limited to one session): the tab's own
        // connection, which works, serves the browser too.
        tab->catalogCon.reset();
        tab->catalogOnOwnConnection = true;
        catalog = catalogConnectionOf(tab);
    }
    if (tab->mtInfo)
        tab->mtInfo->setConnection(catalog);

    const objects::CatalogContext where = catalogContext(*con);
    db::MetaData md(catalog);
    QStringList names;

    const int tablesId = objects::appendObjectRecord(*table, objects::kImageTable, 0, QStringLiteral("Tables"));
    md.setKind(QStringLiteral("Tables"));
    setRestrictions(md, objects::locationRestrictions(where));
    md.setRestriction(QStringLiteral("TABLE_TYPE"), objects::tableTypes(where.provider));
    md.open();
    names.reserve(qsizetype(md.result() ? md.result()->rowCount() : 0));
    forEachRow(md, "TABLE_NAME", [&](const db::ResultPtr&, std::int64_t, const QString& name) {
        objects::appendObjectRecord(*table, objects::kImageTable, tablesId, name);
        names << name;
    });
    if (tab->sySQL)
        tab->sySQL->setTableNames(names);

    const QString schema = objects::procedureSchema(where);
    for (const char* type : {"PROCEDURE", "FUNCTION"}) {
        const QString group =
            qstrcmp(type, "PROCEDURE") == 0 ? QStringLiteral("Procedures") : QStringLiteral("Functions");
        const int groupId = objects::appendObjectRecord(*table, objects::kImageProcedure, 0, group);
        md.close();
        md.clearRestrictions();
        md.setKind(QStringLiteral("Procedures"));
        md.setRestriction(QStringLiteral("PROCEDURE_SCHEMA"), schema);
        md.setRestriction(QStringLiteral("PROCEDURE_TYPE"), QString::fromLatin1(type));
        md.open();
        forEachRow(md, "PROCEDURE_NAME", [&](const db::ResultPtr&, std::int64_t, const QString& name) {
            objects::appendObjectRecord(*table, objects::kImageProcedure, groupId, name);
        });
    }

    // The tab that was loaded, whichever tab is active now.
    FillObjectTree(tab);
}

void BrowserController::FillObjectTree(SessionTab* tab)
{
    if (!tab)
        tab = tabs_.activeSessionTab();
    if (!tab)
        return;
    if (tabs_.sessions()->indexOf(tab) < 0 || !tabs_.connectionNamed(tabs_.nameOf(tab)))
        return;
    QTreeView* tree = GetObjectTree(tab);
    const std::vector<ObjectRecord>* table = GetMemTable(tab);
    if (!tree || !table || !tab->objectTree)
        return;
    const QLineEdit* search = GetSearchEdit(tab);
    objects::TreePlan plan = objects::planObjectTree(*table, search ? search->text() : QString());
    const bool expandRoots = plan.expandRoots;
    tab->objectTree->setPlan(*table, std::move(plan));
    // Right after the reset the view lays out once, with the roots open.
    if (expandRoots)
        for (int i = 0; i < tab->objectTree->rowCount(); ++i)
            tree->expand(tab->objectTree->index(i, 0));
}

void BrowserController::edSearchKeyDown(QLineEdit*, QKeyEvent*)
{
    // Every key starts the second anew; the rebuild follows the last one.
    tiSearch_->stop();
    tiSearch_->start();
}

void BrowserController::tiSearchTimer()
{
    FillObjectTree();
    tiSearch_->stop();
}

void BrowserController::tvObjectExpanding(QTreeView* sender, const QModelIndex& node)
{
    // Only an object under a root (a table in practice), and only once.
    auto* model = sender ? qobject_cast<ObjectTreeModel*>(sender->model()) : nullptr;
    if (!model || ObjectTreeModel::levelOf(node) != 1 || model->rowCount(node) > 0)
        return;
    SessionTab* tab = WindowTabs::sessionOf(sender);
    db::Connection* con = tab ? tabs_.connectionNamed(tabs_.nameOf(tab)) : nullptr;
    if (!con)
        return;
    WaitCursor wait;
    db::MetaData md(catalogConnectionOf(tab));
    const QString table = node.data().toString();
    const auto fixed = [](int image) { return [image](const db::ResultPtr&, std::int64_t) { return image; }; };

    // Each group joins the tree before its names are read: a failing read
    // leaves the groups and names read before it.
    QModelIndex group = model->addDetailGroup(node, QStringLiteral("Columns"), objects::kImageColumn);
    md.setKind(QStringLiteral("Columns"));
    setRestrictions(md, objects::locationRestrictions(catalogContext(*con)));
    md.setRestriction(QStringLiteral("TABLE_NAME"), table);
    md.open();
    model->addDetailNodes(group, namedNodes(md, "COLUMN_NAME", fixed(objects::kImageColumn)));
    md.close();

    group = model->addDetailGroup(node, QStringLiteral("Constraints"), objects::kImageForeignKey);
    md.setKind(QStringLiteral("Constraints"));
    md.open();
    const db::ResultPtr r = md.result();
    const int typeColumn = r ? r->fieldIndex(QStringLiteral("CONSTRAINT_TYPE")) : -1;
    model->addDetailNodes(group, namedNodes(md, "CONSTRAINT_NAME", [&](const db::ResultPtr& rows, std::int64_t row) {
                              return objects::constraintImage(typeColumn < 0 ? QString() : rows->text(row, typeColumn));
                          }));
    md.close();

    group = model->addDetailGroup(node, QStringLiteral("Indexes"), objects::kImageIndex);
    md.setKind(QStringLiteral("Indexes"));
    md.open();
    model->addDetailNodes(group, namedNodes(md, "INDEX_NAME", fixed(objects::kImageIndex)));
}

void BrowserController::tvObjectChange(QTreeView* sender, const QModelIndex& node)
{
    if (!node.isValid())
        return;
    SessionTab* tab = WindowTabs::sessionOf(sender);
    db::Connection* con = tab ? tabs_.connectionNamed(tabs_.nameOf(tab)) : nullptr;
    if (!con)
        return;
    const QModelIndex parent = node.parent();
    const QModelIndex grandparent = parent.parent();
    const objects::InspectorQuery query = objects::inspectorQuery(node.data().toString(), parent.data().toString(),
                                                                  grandparent.data().toString(), catalogContext(*con));
    if (query.ignored)
        return;

    db::MetaData* md = tab->mtInfo.get();
    QTableView* grid = GetInfoGrid(tab);
    if (!md || !grid)
        return;
    auto* model = qobject_cast<ObjectInspectorModel*>(grid->model());
    if (!model) {
        model = new ObjectInspectorModel(grid);
        grid->setModel(model);
    }
    model->setResult(nullptr);
    md->close();
    if (query.kind.isEmpty())
        return;

    WaitCursor wait;
    // Earlier selections' restrictions stay: a kind reads only the names it uses.
    md->setConnection(catalogConnectionOf(tab));
    md->setKind(query.kind);
    setRestrictions(*md, query.restrictions);
    md->open();
    model->setResult(md->result());
}

QTreeView* BrowserController::GetObjectTree(QWidget* component) const
{
    SessionTab* tab = WindowTabs::sessionOf(component);
    return tab ? tab->tvObject : nullptr;
}

QLineEdit* BrowserController::GetSearchEdit(QWidget* component) const
{
    SessionTab* tab = WindowTabs::sessionOf(component);
    return tab ? tab->edSearch : nullptr;
}

std::vector<ObjectRecord>* BrowserController::GetMemTable(QWidget* component) const
{
    SessionTab* tab = WindowTabs::sessionOf(component);
    return tab ? &tab->mdsObject : nullptr;
}

QTableView* BrowserController::GetInfoGrid(QWidget* control) const
{
    SessionTab* tab = WindowTabs::sessionOf(control);
    return tab ? tab->vgInfo : nullptr;
}

db::MetaData* BrowserController::GetMetaData() const
{
    SessionTab* tab = tabs_.activeSessionTab();
    return tab ? tab->mtInfo.get() : nullptr;
}

} // namespace pelmar
