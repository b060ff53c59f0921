#pragma once
// TsessionManager, the connection manager: the stored connections as a tree,
// one group per provider, each connection marked with its environment. It
// opens and edits nothing itself: Connect leaves the name in Tdm::new_session,
// Edit in Tdm::connection_name, and the dialog closes; Delete erases the
// connection from the store at once.
//
// One instance per main window, made on first use and reused; the tree is
// rebuilt from the store every time it is shown.

#include "platform/ui/image_list.h"

#include <QDialog>
#include <functional>

class QAction;
class QMenu;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace pelmar
{

class Tdm;
class Tmain;

class TsessionManager : public QDialog
{
    Q_OBJECT
public:
    explicit TsessionManager(Tdm& dm, QWidget* parent = nullptr);
    ~TsessionManager() override;

    // Handlers.
    void FormShow();
    void acConnectExecute();
    void tvSessionsDblClick();
    void acEditSessionExecute();
    void acDeleteSessionExecute();
    // True when the popup may show: a connection (not a group) is selected.
    bool pmSessionPopup();
    void tvSessionsMouseDown(Qt::MouseButton button, const QPoint& pos);
    void acCancelExecute();

    // The selected node; null when none.
    QTreeWidgetItem* selectedNode() const;
    static bool isGroup(const QTreeWidgetItem* node);

    void reject() override;

    QTreeWidget* tvSessions = nullptr;
    QPushButton* buConnect = nullptr;
    QPushButton* buCancel = nullptr;
    QMenu* pmSession = nullptr;
    QAction* acConnect = nullptr;
    QAction* acCancel = nullptr;
    QAction* acEditSession = nullptr;
    QAction* acDeleteSession = nullptr;
    // Development, Testing, Production, provider group (24 x 24).
    ImageList imEnv;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showPopup(const QPoint& pos);
    void runGuarded(void (TsessionManager::*handler)());

    Tdm& dm_;
};

// The main window's connection manager, made on first use.
TsessionManager& sessionManagerOf(Tmain& main);

} // namespace pelmar
