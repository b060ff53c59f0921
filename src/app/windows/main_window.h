#pragma once
// Tmain, the main window: a shell over the controllers that hold its
// behaviour (README, "Where the windows' behaviour lives"). Its handlers are
// one-line calls into them, so a control leads to its code in one step.

#include "app/windows/window_part.h"
#include "core/editor_slots.h"

#include <QHash>
#include <QMainWindow>
#include <functional>
#include <memory>

class QTimer;
class QToolButton;

namespace pelmar
{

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
    WindowTabs& tabs() const;
    RunController& runs() const;
    SessionController& sessions() const;
    EditorController& editors() const;
    EditorTools& editorTools() const;
    FilesController& files() const;
    ExportController& exports() const;
    BrowserController& browser() const;
    HistoryController& historyLog() const;
    ScriptRunner& scripts() const;
    SqlCompletion& completion() const;
    SessionJournal& journal() const;

    void tiOpenTimer(); // the opening choice after start
    bool FormClose();   // false when a save question was refused
    void ShowError(const QString& sMessage);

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
    void buExecuteScriptClick();
    virtual void buHistoryClick();
    virtual void buPreferencesClick();
    void buExitClick();
    // Runs the handler of the toolbar button of that object name, enabled or not.
    void performClick(const QString& buttonName);
    void UpdateCommitButtons();

    QWidget* GetSessionTab(const QString& name) const;
    db::Connection* GetSessionConnection(const QString& name) const;
    PageControl* GetEditorPageControl() const;
    SessionTab* activeSessionTab() const;
    EditorTab* activeEditorTab() const;

    SessionTab* NewSessionTab(const QString& name);
    db::Connection* ConnectSession(const QString& name);
    EditorTab* NewEditorTab(PageControl* pc, const QString& caption);
    void pmCloseClick();
    void pmSaveAsClick();
    void ExecuteSQL(EditorTab* tab);

    // Seams: features other windows build, replaced in tests.
    virtual void ShowSessionManager();
    virtual bool ShowSessionForm();
    virtual void LoadObjectTree(SessionTab* tab, db::Connection* con);
    virtual qint64 LogStatement(const QString& connectionName, const QString& sql);
    virtual bool CollectStatementParameters(EditorTab* tab, db::Command* command, bool rows, TParams& params);
    virtual void StatusViewCellDblClick(std::int64_t historyId);
    virtual bool SaveSQLFile(EditorTab* tab);

    // Shows an escaping error's own message instead of letting it cross the event loop.
    void runGuarded(const std::function<void()>& fn) const;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void createJournal(); // once the data folder is known
    void FormShow();
    QString GetSpecialFolderPath() const;
    void buildToolbar();
    void buildWindowKeys(); // the window-wide keys
    void nextEditorTab(bool backwards);

    Tdm& dm_;
    TEditorParams editorSlots_;
    QString nullString_;
    QWidget* paTop_ = nullptr;
    QHash<QString, QToolButton*> buttons_; // the toolbar by object name
    PageControl* pcSessions_ = nullptr;
    QTimer* tiOpen_ = nullptr;
    struct Controllers;
    std::unique_ptr<Controllers> c_;
};

} // namespace pelmar
