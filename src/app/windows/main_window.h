#pragma once
// Tmain, the main window: the toolbar, the page control of connection tabs,
// the window-wide keys, the opening choice after start and the orderly close.
// Its behaviour is split over several files by concern (main_*.cpp).

#include "app/worker.h"
#include "core/editor_slots.h"
#include "core/history_store.h"
#include "platform/ui/page_control.h"
#include "platform/ui/sql_words.h"

#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <functional>

class QToolButton;
class QAction;
class QActionGroup;
class QKeyEvent;
class QMenu;
class QLineEdit;
class QTableView;
class QTreeWidget;
class QTreeWidgetItem;
class QDialog;
class QPlainTextEdit;

namespace pelmar
{

class Tdm;
class Prompts;
class TSessionTab;
class TEditorTab;
class SqlEditor;
class TPreferences;
class Thistory;
class TparamForm;
class ResultGrid;
class FindDialog;
class SessionJournal;

namespace db
{
class Command;
}

namespace db
{
class Connection;
}

// Object browser.
struct ObjectRecord;
namespace db
{
class MetaData;
}

class Tmain : public QMainWindow, public WorkerHost
{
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
    void ShowError(const QString& sMessage) override;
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
    TSessionTab* NewSessionTab(const QString& name);
    db::Connection* ConnectSession(const QString& name);
    bool pcSessionsCanCloseEx(int index);
    void pcSessionsChange();
    void UpdateCommitButtons();
    void StopSSHTunnels(QWidget* tab); // null: every connection tab
    static HighlightDialect GetSQLDialect(const QString& provider);
    void AutoCommitChange(TSessionTab* tab);
    // Asks what to do with a tab's open transaction before it closes, and
    // does it; false when the tab is to stay.
    bool endOpenTransaction(TSessionTab* tab);
    TSessionTab* sessionTab(QWidget* page) const;
    TSessionTab* activeSessionTab() const;

    // Editor tabs.
    TEditorTab* NewEditorTab(PageControl* pc, const QString& caption);
    bool pcEditorsCanCloseEx(PageControl* pc, int index);
    // Puts the modified mark on the tab whose editor changed.
    void MarkEditorModified(TEditorTab* tab);
    void pcEditorsContextPopup(PageControl* pc, const QPoint& pos);
    void pmCloseClick();
    void pmSaveAsClick();
    TEditorTab* editorTab(QWidget* page) const;
    TEditorTab* activeEditorTab() const;
    // Tests look at the tab menu through this instead of a popup.
    std::function<void(QMenu&)> tabMenuHook;
    void showBlobCell(TEditorTab* tab, const QModelIndex& index);
    // Tests look at the blob viewer through this instead of running it.
    std::function<void(QDialog&, QPlainTextEdit&)> blobViewerHook;

    // Running statements.
    void ExecuteSQL(TEditorTab* tab);
    void buCancelExecClick(TEditorTab* tab);
    void WorkerTaskStarting(const TWorkerTask& task) override;
    void ExecuteSQLCallback(const TWorkerTask& task, const QString& error) override;
    void AddStatusRow(TEditorTab* tab, const QString& message, qint64 historyId, const QString& error);
    // Runs work on the tab's connection as an item of its worker, in queue
    // order; `done` follows on the main thread with the error text.
    void runOnConnection(TSessionTab* session, const QString& description, std::function<void(db::Connection&)> work,
                         std::function<void(const QString&)> done = {}, TEditorTab* about = nullptr);
    // A line in the status log that is not a run's outcome (a busy editor, a
    // job waiting its turn): the Status page's caption and picture stay.
    void addNoteLine(TEditorTab* tab, const QString& message);
    // Writes the grid's unposted edits before `then` runs; false when there
    // were some (then follows once they are written, never after a failure).
    bool postGridEdits(TEditorTab* tab, std::function<void()> then);
    static QString nowText();

    // Features built elsewhere in the program reach in through these.
    virtual void ShowSessionManager();
    virtual bool ShowSessionForm();
    virtual void LoadObjectTree(TSessionTab* tab, db::Connection* con);
    virtual qint64 LogStatement(const QString& connectionName, const QString& sql);
    virtual bool CollectStatementParameters(TEditorTab* tab, db::Command* command, bool rows, TParams& params);
    virtual void StatusViewCellDblClick(std::int64_t historyId);
    virtual bool SaveSQLFile(TEditorTab* tab);

    // Statement history database, opened at start-up.
    void OpenLogDB();

    // ---- object browser (main_browser.cpp) ----
    // Rebuilds a tab's tree from its object table (null: the active tab).
    void FillObjectTree(TSessionTab* tab = nullptr);
    void edSearchKeyDown(QLineEdit* edit, QKeyEvent* event);
    void tiSearchTimer();
    void tvObjectExpanding(QTreeWidget* sender, QTreeWidgetItem* node);
    void tvObjectChange(QTreeWidget* sender, QTreeWidgetItem* node);
    // The browser parts of the connection tab a widget belongs to.
    QTreeWidget* GetObjectTree(QWidget* component) const;
    QLineEdit* GetSearchEdit(QWidget* component) const;
    std::vector<ObjectRecord>* GetMemTable(QWidget* component) const;
    QTableView* GetInfoGrid(QWidget* control) const;
    // The inspector's reader of the active connection tab.
    db::MetaData* GetMetaData() const;
    bool searchTimerConnected_ = false;
    // Reads the tab's catalog again (F5 in its tree or search box, "Refresh"
    // in the tree's menu), keeping the search text, the open nodes and the
    // selected node where they still exist (main_browser_refresh.cpp).
    void RefreshObjectTree(TSessionTab* tab);
    void tvObjectContextPopup(TSessionTab* tab, const QPoint& pos);
    // Tests look at the tree's menu through this instead of a popup.
    std::function<void(QMenu&)> objectMenuHook;

    // ---- preferences and styling (main_preferences.cpp) ----
    // Styles every SQL editor and highlighter owned, directly or not, by root.
    void RestyleComponents(QObject* root);
    // Tests drive the preferences dialog through this instead of a modal
    // showing; it must close the dialog (Save or Cancel).
    std::function<void(TPreferences&)> preferencesHook;

    // ---- history, parameters, SQL files (main_history.cpp, main_params.cpp, main_files.cpp) ----
    // The statement history database; OpenLogDB opens it.
    HistoryStore SQLiteLogCon;
    // The history window and the parameters dialog: built once, on first
    // use, and reused for every showing.
    Thistory* history();
    TparamForm* paramForm();
    // The preferences' look for the history window, before each showing.
    void RestyleHistoryWindow();
    static bool IsTextFile(const QString& path);
    Thistory* history_ = nullptr;
    TparamForm* paramForm_ = nullptr;

    // ---- export and editor tools (main_export.cpp, main_editor_tools.cpp) ----
    // Kind is "xls", "csv", "html" or "json" (any letter case).
    void ExportResults(const QString& Kind, bool RemoveAltRowStyle);
    // Writes the JSON file of a data grid (visible columns, result order).
    void ExportToJSON(const QString& FileName, ResultGrid* View);
    // The save dialog sdExport proposes the last chosen name again.
    QString sdExportFileName;
    // Opens a file with the desktop's default application; tests replace it.
    std::function<void(const QString&)> openWithDesktop;
    // The editor context menu and its items.
    QMenu* pmEditor = nullptr;
    QAction* miChangeQuote = nullptr;
    QAction* N1 = nullptr;
    QAction* miSelectForUpdate = nullptr;
    QPointer<QWidget> pmEditorPopupComponent; // the editor the menu opened on
    void pmEditorPopup();
    void miChangeQuoteClick();
    void miSelectForUpdateClick();
    // Tests look at the editor menu through this instead of a popup.
    std::function<void(QMenu&)> editorMenuHook;
    // The one find dialog of all editors, built on first use.
    FindDialog* findDialog = nullptr;

    // The editor journal and the reopening of the last session's editors.
    SessionJournal* sessionJournal = nullptr;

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

private:
    void buildToolbar();
    // The window-wide keys (FormKeyDown): shortcuts of this window.
    void buildWindowKeys();
    QToolButton* addToolButton(const char* name, const QString& hint, int picture, bool tooltip);
    void nextEditorTab(bool backwards);
    void runGuarded(const std::function<void()>& fn);
    void removeSessionTab(QWidget* tab);
    void connectEditorPageControl(PageControl* pc);
    void connectObjectBrowser(TSessionTab* tab);
    void connectObjectBrowserRefresh(TSessionTab* tab);
    void forgetEditorTab(TEditorTab* tab);
    void editorKeyDown(SqlEditor* editor, QKeyEvent* event);
    void showFindDialog(SqlEditor* editor);
    void showEditorMenu(SqlEditor* editor, const QPoint& pos);
    TSessionTab* sessionOf(QWidget* w) const;
    QString connectionNameOf(QWidget* w) const;
    void endTransaction(bool commit);

    Tdm& dm_;
    bool closing_ = false;
    int cancelAnswerMs_ = 5000; // a cancel not answered within this is reported
    int closeWaitMs_ = 10000;   // the longest a closing tab waits for its commit or rollback
};

} // namespace pelmar
