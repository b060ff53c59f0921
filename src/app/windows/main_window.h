#pragma once
// Tmain, the main window: a shell over the controllers that hold its
// behaviour (README, "Where the windows' behaviour lives"). Its handlers are
// one-line calls into them, so a control leads to its code in one step.

#include "core/editor_slots.h"

#include <QMainWindow>
#include <functional>
#include <vector>

class QToolButton;
class QTimer;

namespace pelmar
{

namespace db
{
class Connection;
class Command;
} // namespace db

class Tdm;
class Prompts;
class PageControl;
class TSessionTab;
class TEditorTab;
class Thistory;
class WindowTabs;
class RunController;
class SessionController;
class EditorController;
class EditorTools;
class FilesController;
class ExportController;
class BrowserController;
class HistoryController;
struct ToolButtonSpec;

class Tmain : public QMainWindow
{
    Q_OBJECT
public:
    explicit Tmain(Tdm& dm, QWidget* parent = nullptr);
    ~Tmain() override;

    Tdm& dm() const { return dm_; }
    Prompts& prompts() const;
    TEditorParams& EditorParams() { return editorSlots_; }
    const QString& cNullString() const { return nullString_; }
    void setNullString(const QString& text) { nullString_ = text; }

    // The controllers.
    WindowTabs& tabs() const { return *tabs_; }
    RunController& runs() const { return *runs_; }
    SessionController& sessions() const { return *sessions_; }
    EditorController& editors() const { return *editors_; }
    EditorTools& editorTools() const { return *editorTools_; }
    FilesController& files() const { return *files_; }
    ExportController& exports() const { return *exports_; }
    BrowserController& browser() const { return *browser_; }
    HistoryController& historyLog() const { return *history_; }

    // Start-up and close.
    void FormCreate();
    void FormShow();
    void tiOpenTimer();
    bool FormClose(); // false when a save question was refused
    void ShowError(const QString& sMessage);
    QString GetSpecialFolderPath() const;

    // The toolbar's handlers, virtual so that tests can watch which one ran.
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
    // Runs the handler of the toolbar button of that object name, enabled or not.
    void performClick(const QString& buttonName);
    void UpdateCommitButtons();

    // Look-ups.
    QWidget* GetSessionTab(const QString& name) const;
    db::Connection* GetSessionConnection(const QString& name) const;
    PageControl* GetEditorPageControl() const;
    TSessionTab* activeSessionTab() const;
    TEditorTab* activeEditorTab() const;

    // Connection and editor tabs, runs.
    TSessionTab* NewSessionTab(const QString& name);
    db::Connection* ConnectSession(const QString& name);
    TEditorTab* NewEditorTab(PageControl* pc, const QString& caption);
    void pmCloseClick();
    void pmSaveAsClick();
    void ExecuteSQL(TEditorTab* tab);
    void FillObjectTree(TSessionTab* tab = nullptr);
    void tiSearchTimer();
    Thistory* history();

    // Seams: features other windows build, replaced in tests.
    virtual void ShowSessionManager();
    virtual bool ShowSessionForm();
    virtual void LoadObjectTree(TSessionTab* tab, db::Connection* con);
    virtual qint64 LogStatement(const QString& connectionName, const QString& sql);
    virtual bool CollectStatementParameters(TEditorTab* tab, db::Command* command, bool rows, TParams& params);
    virtual void StatusViewCellDblClick(std::int64_t historyId);
    virtual bool SaveSQLFile(TEditorTab* tab);

    // Shows an escaping error's own message instead of letting it cross the event loop.
    void runGuarded(const std::function<void()>& fn) const;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    static const std::vector<ToolButtonSpec>& toolButtons();
    void buildToolbar();
    void buildWindowKeys(); // the window-wide keys
    void nextEditorTab(bool backwards);

    Tdm& dm_;
    TEditorParams editorSlots_;
    QString nullString_;
    PageControl* pcSessions_ = nullptr;
    QTimer* tiOpen_ = nullptr;
    WindowTabs* tabs_ = nullptr;
    RunController* runs_ = nullptr;
    SessionController* sessions_ = nullptr;
    EditorController* editors_ = nullptr;
    EditorTools* editorTools_ = nullptr;
    FilesController* files_ = nullptr;
    ExportController* exports_ = nullptr;
    BrowserController* browser_ = nullptr;
    HistoryController* history_ = nullptr;
};

} // namespace pelmar
