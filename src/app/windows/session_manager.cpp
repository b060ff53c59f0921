/*
 * Lists the stored connections in a tree grouped by provider and lets the user connect, edit or
 * delete one. Connect and Edit do not act themselves. They leave the chosen name in
 * Tdm::new_session or Tdm::connection_name and close the dialog as Accepted, so the caller tells
 * them apart by those fields. Delete erases the section from the connection store at once. The
 * tree is refilled from the store on every show, and the action handlers run through guarded with
 * the dialog's prompts.
 */
#include "app/windows/session_manager.h"

#include "app/dm.h"
#include "app/windows/main_window.h"
#include "app/windows/session_form_logic.h"
#include "platform/ui/guard.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace pelmar
{

namespace
{

// Nodes sort by text the way people read lists: letter case aside first,
// then by case so that the order is always the same.
class SessionNode : public QTreeWidgetItem
{
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    // Example: "alpha" sorts before "Beta" by the case-insensitive compare. "Beta" and "beta" are
    // equal there, so the plain compare decides and "Beta" comes first.
    bool operator<(const QTreeWidgetItem& other) const override
    {
        const QString a = text(0);
        const QString b = other.text(0);
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    }
};

// Index of the group picture in imEnv. The indexes below it are the environment dots, so an
// environment outside 0..2 gets no icon.
constexpr int kGroupImage = 3;

ImageList makeEnvironmentImages()
{
    auto dot = [](QColor colour) {
        ImageSpec s;
        s.fallbackColour = colour;
        s.drawnOnly = true;
        return s;
    };
    ImageSpec group;
    group.themeNames = {QStringLiteral("network-server-database"), QStringLiteral("server-database"),
                        QStringLiteral("folder")};
    group.fallbackText = QStringLiteral("DB");
    group.fallbackColour = QColor(0x2a, 0x6f, 0xb5);
    // The same colours as the environment pictures of the small image list.
    return ImageList(QSize(24, 24), {dot(QColor(0x2e, 0x9d, 0x4f)), dot(QColor(0xe0, 0x8a, 0x1e)),
                                     dot(QColor(0xc8, 0x3a, 0x2f)), group});
}

} // namespace

// Only a title bar is requested, without the close or help buttons. Escape still reaches reject().
TsessionManager::TsessionManager(Tdm& dm, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), imEnv(makeEnvironmentImages()),
      dm_(dm)
{
    setObjectName(QStringLiteral("sessionManager"));
    setWindowTitle(QStringLiteral("Database Connection Manager"));
    setAccessibleName(windowTitle());
    setFixedSize(269, 317);
    const ImageList& images = dm_.imListSmall();

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* paSessions = new QWidget(this);
    paSessions->setObjectName(QStringLiteral("paSessions"));
    auto* panel = new QVBoxLayout(paSessions);
    panel->setContentsMargins(4, 4, 4, 4);
    tvSessions = new QTreeWidget(paSessions);
    tvSessions->setObjectName(QStringLiteral("tvSessions"));
    tvSessions->setAccessibleName(QStringLiteral("Database connections"));
    tvSessions->setHeaderHidden(true);
    tvSessions->setColumnCount(1);
    tvSessions->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tvSessions->setSelectionMode(QAbstractItemView::SingleSelection);
    tvSessions->setIndentation(27);
    tvSessions->setFont(QFont(QStringLiteral("Tahoma"), 10));
    tvSessions->setIconSize(imEnv.size());
    tvSessions->setSortingEnabled(true);
    tvSessions->sortByColumn(0, Qt::AscendingOrder);
    tvSessions->setContextMenuPolicy(Qt::CustomContextMenu);
    // The viewport filter lets a right-button press select the node before the context menu is
    // requested.
    tvSessions->viewport()->installEventFilter(this);
    panel->addWidget(tvSessions);
    outer->addWidget(paSessions, 1);

    auto makeAction = [&](QAction*& action, const char* name, const QString& caption, int image) {
        action = new QAction(images.icon(image), caption, this);
        action->setObjectName(QString::fromLatin1(name));
    };
    makeAction(acConnect, "acConnect", QStringLiteral("Connect"), 0);
    makeAction(acCancel, "acCancel", QStringLiteral("Cancel"), 1);
    makeAction(acDeleteSession, "acDeleteSession", QStringLiteral("Delete"), 8);
    makeAction(acEditSession, "acEditSession", QStringLiteral("Edit..."), 9);

    auto* paButtons = new QWidget(this);
    paButtons->setObjectName(QStringLiteral("paButtons"));
    auto* row = new QHBoxLayout(paButtons);
    row->setContentsMargins(4, 2, 4, 6);
    // Each button only triggers its action, so buttons, popup menu and double-click all reach the
    // same handlers.
    auto makeButton = [&](QPushButton*& button, const char* name, QAction* action) {
        button = new QPushButton(action->icon(), action->text(), paButtons);
        button->setObjectName(QString::fromLatin1(name));
        button->setAccessibleName(action->text());
        // Not auto-default, so Enter stays with buConnect whichever button has focus.
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, action, &QAction::trigger);
    };
    makeButton(buConnect, "buConnect", acConnect);
    makeButton(buCancel, "buCancel", acCancel);
    buConnect->setDefault(true); // Enter connects; Escape cancels (reject)
    row->addStretch(1);
    row->addWidget(buConnect);
    row->addWidget(buCancel);
    outer->addWidget(paButtons);

    pmSession = new QMenu(this);
    pmSession->setObjectName(QStringLiteral("pmSession"));
    pmSession->addAction(acConnect);
    pmSession->addSeparator();
    pmSession->addAction(acEditSession);
    pmSession->addAction(acDeleteSession);

    setTabOrder(tvSessions, buConnect);
    setTabOrder(buConnect, buCancel);

    connect(acConnect, &QAction::triggered, this, [this] { runGuarded(&TsessionManager::acConnectExecute); });
    connect(acCancel, &QAction::triggered, this, [this] { runGuarded(&TsessionManager::acCancelExecute); });
    connect(acEditSession, &QAction::triggered, this, [this] { runGuarded(&TsessionManager::acEditSessionExecute); });
    connect(acDeleteSession, &QAction::triggered, this,
            [this] { runGuarded(&TsessionManager::acDeleteSessionExecute); });
    connect(tvSessions, &QTreeWidget::itemDoubleClicked, this,
            [this] { runGuarded(&TsessionManager::tvSessionsDblClick); });
    // Unlike the actions, showing the popup does not go through guarded.
    connect(tvSessions, &QWidget::customContextMenuRequested, this, &TsessionManager::showPopup);
}

TsessionManager::~TsessionManager() = default;

void TsessionManager::runGuarded(void (TsessionManager::*handler)())
{
    guarded(dm_.prompts(), [this, handler] { (this->*handler)(); });
}

// Runs on every show, so a dialog reused through sessionManagerOf always shows the current store.
void TsessionManager::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    runGuarded(&TsessionManager::FormShow);
}

// A connection joins the top-level node whose text matches its provider, ignoring case, or else a
// new group. For example, sections with "mysql" and "MySQL" share the group named "mysql". A
// section without db_provider falls into a group with empty text.
void TsessionManager::FormShow()
{
    const auto store = dm_.GetSessionIniFile();
    const QStringList names = store->ReadSections();
    tvSessions->clear();
    for (const QString& name : names) {
        const QString provider = store->ReadString(name, QStringLiteral("db_provider"), QString());
        // Only group nodes are searched, so a connection named like a
        // provider never becomes that provider's group.
        QTreeWidgetItem* group = nullptr;
        for (int i = 0; i < tvSessions->topLevelItemCount() && !group; ++i) {
            QTreeWidgetItem* node = tvSessions->topLevelItem(i);
            if (node->text(0).compare(provider, Qt::CaseInsensitive) == 0)
                group = node;
        }
        if (!group) {
            group = new SessionNode(tvSessions, QStringList{provider});
            group->setIcon(0, imEnv.icon(kGroupImage));
        }
        auto* node = new SessionNode(group, QStringList{name});
        const int environment = store->ReadInteger(name, QStringLiteral("db_environment"), -1);
        if (environment >= 0 && environment < kGroupImage)
            node->setIcon(0, imEnv.icon(environment));
        group->setExpanded(true);
    }
    // The item selected first is a group, so Connect and Edit do nothing until a connection is
    // chosen.
    tvSessions->sortItems(0, Qt::AscendingOrder);
    if (tvSessions->topLevelItemCount() > 0)
        tvSessions->setCurrentItem(tvSessions->topLevelItem(0));
}

// The selection, not the current item, drives the actions. Single selection leaves at most one
// node.
QTreeWidgetItem* TsessionManager::selectedNode() const
{
    const auto selected = tvSessions->selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}

// Groups are exactly the top-level nodes; connections are always their children.
bool TsessionManager::isGroup(const QTreeWidgetItem* node)
{
    return node && !node->parent();
}

void TsessionManager::acConnectExecute()
{
    QTreeWidgetItem* node = selectedNode();
    if (!node || isGroup(node))
        return;
    dm_.new_session = node->text(0);
    done(QDialog::Accepted);
}

void TsessionManager::tvSessionsDblClick()
{
    acConnectExecute();
}

void TsessionManager::acEditSessionExecute()
{
    QTreeWidgetItem* node = selectedNode();
    if (!node || isGroup(node))
        return;
    // FormCreate of TsessionForm reads connection_name and opens in edit mode when it is not
    // empty.
    dm_.connection_name = node->text(0);
    done(QDialog::Accepted);
}

void TsessionManager::acDeleteSessionExecute()
{
    QTreeWidgetItem* node = selectedNode();
    if (!node || isGroup(node))
        return;
    const QString name = node->text(0);
    if (dm_.prompts().question(QStringLiteral("deleteSession"), sessionText::deleteQuestion(name)) != Answer::Yes)
        return;
    // Erased at once with no undo, before the tree changes.
    dm_.GetSessionIniFile()->EraseSection(name);
    delete node; // its group stays until the tree is next filled
}

// Only a connection node gets the popup; groups and empty space get none.
bool TsessionManager::pmSessionPopup()
{
    QTreeWidgetItem* node = selectedNode();
    return node && !isGroup(node);
}

// Runs before the context menu request, so the popup test sees this selection.
void TsessionManager::tvSessionsMouseDown(Qt::MouseButton button, const QPoint& pos)
{
    if (button != Qt::RightButton)
        return;
    // The node under the mouse is the one the popup acts on; empty space
    // selects nothing, so no popup follows.
    if (QTreeWidgetItem* node = tvSessions->itemAt(pos)) {
        tvSessions->setCurrentItem(node);
    } else {
        tvSessions->clearSelection();
        tvSessions->setCurrentItem(nullptr);
    }
}

void TsessionManager::showPopup(const QPoint& pos)
{
    if (!pmSessionPopup())
        return;
    dm_.prompts().popupMenu(*pmSession, tvSessions->viewport()->mapToGlobal(pos));
}

void TsessionManager::acCancelExecute()
{
    done(QDialog::Rejected);
}

// Escape and closing the window give the same Rejected result as Cancel.
void TsessionManager::reject()
{
    acCancelExecute();
}

// The press is never consumed here; the tree still handles it after the node is selected.
bool TsessionManager::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == tvSessions->viewport() && event->type() == QEvent::MouseButtonPress) {
        const auto* me = static_cast<QMouseEvent*>(event);
        tvSessionsMouseDown(me->button(), me->position().toPoint());
    }
    return QDialog::eventFilter(watched, event);
}

// One dialog per main window. It is found by object name among the window's direct children, or
// else created with the window as its parent and owner.
TsessionManager& sessionManagerOf(Tmain& main)
{
    if (auto* existing = main.findChild<TsessionManager*>(QStringLiteral("sessionManager"), Qt::FindDirectChildrenOnly))
        return *existing;
    return *new TsessionManager(main.dm(), &main);
}

} // namespace pelmar
