#pragma once
// Tmain, the main window: the toolbar, the page control of connection tabs,
// the window-wide keys, the opening choice after start and the orderly close.
// Its behaviour is split over several files by concern (main_*.cpp).

#include "core/editor_slots.h"
#include "platform/ui/page_control.h"

#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <functional>

class QToolButton;
class QAction;
class QActionGroup;
class QKeyEvent;

namespace pelmar {

class Tdm;
class Prompts;

namespace db {
class Connection;
}

class Tmain : public QMainWindow {
    Q_OBJECT
public:
    explicit Tmain(Tdm& dm, QWidget* parent = nullptr);
    ~Tmain() override;

    Tdm& dm() const { return dm_; }
    Prompts& prompts() const;

    // Public fields.
    TEditorParams EditorParams;
    QString cNullString;

    // Start-up and shut-down.
    void FormCreate();
    void FormShow();
    void tiOpenTimer();
    // Closes every connection tab, first to last; false when a save prompt
    // was refused (the window then stays open).
    bool FormClose();
    void FormKeyDown(QKeyEvent* event);
    void ShowError(const QString& sMessage);
    QString GetSpecialFolderPath() const;
    void PageControlMouseDown(PageControl* pc, Qt::MouseButton button, const QPoint& pos);

    // Look-ups.
    QWidget* GetSessionTab(const QString& name) const;
    db::Connection* GetSessionConnection(const QString& name) const;
    PageControl* GetEditorPageControl() const;

    // Toolbar handlers. Virtual so that tests can watch which one ran.
    virtual void acSessionManagerExecute();
    virtual void acNewSessionExecute();
    virtual void acNewEditorExecute();
    virtual void acOpenSQLExecute();
    virtual void acSaveSQLExecute();
    virtual void buCommitClick();
    virtual void buRollbackClick();
    virtual void buExportXLSClick();
    virtual void buExportCSVClick();
    virtual void buExportHTMLClick();
    virtual void buExportJSONClick();
    virtual void buHistoryClick();
    virtual void buPreferencesClick();
    void buExitClick();

    // Connection tabs.
    bool pcSessionsCanCloseEx(int index);
    void pcSessionsChange();
    void UpdateCommitButtons();
    void StopSSHTunnels(QWidget* tab);

    // Editor tabs.
    bool pcEditorsCanCloseEx(PageControl* pc, int index);

    // Statement history database, opened at start-up.
    void OpenLogDB();

    // Widgets.
    QWidget* paTop = nullptr;
    QWidget* paSessions = nullptr;
    PageControl* pcSessions = nullptr;
    QToolButton* buSessionManager = nullptr;
    QToolButton* buNewSession = nullptr;
    QToolButton* buNewEditor = nullptr;
    QToolButton* buOpenSQL = nullptr;
    QToolButton* buSaveSQL = nullptr;
    QToolButton* buCommit = nullptr;
    QToolButton* buRollback = nullptr;
    QToolButton* buExportXLS = nullptr;
    QToolButton* buExportCSV = nullptr;
    QToolButton* buExportHTML = nullptr;
    QToolButton* buExportJSON = nullptr;
    QToolButton* buHistory = nullptr;
    QToolButton* buPreferences = nullptr;
    QToolButton* buExit = nullptr;
    QAction* acSessionManager = nullptr;
    QAction* acNewSession = nullptr;
    QAction* acNewEditor = nullptr;
    QAction* acOpenSQL = nullptr;
    QAction* acSaveSQL = nullptr;
    QTimer* tiOpen = nullptr;
    QTimer* tiSearch = nullptr;

    // "Performs the click of" a button: runs its handler whether or not the
    // button is enabled (Qt ignores click() on a disabled button).
    void performClick(QToolButton* button);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildToolbar();
    QToolButton* addToolButton(const char* name, const QString& hint, int picture, bool tooltip);
    void notAvailableYet(const QString& what);
    void nextEditorTab(bool backwards);
    void runGuarded(const std::function<void()>& fn);
    bool manualCommit(db::Connection* connection) const; // connection open and not in auto-commit

    Tdm& dm_;
    const QKeyEvent* lastKey_ = nullptr; // the window sees a key once, not once per receiver
    QPointer<QWidget> lastKeyTarget_;
    bool closing_ = false;
};

} // namespace pelmar
