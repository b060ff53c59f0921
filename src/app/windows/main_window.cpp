// The main window's shell: its layout, the toolbar (one table, read by the
// buttons, the actions and performClick), the controllers, and the handlers
// as one-line calls into them.
#include "app/windows/main_window.h"

#include "app/dm.h"
#include "app/windows/browser_controller.h"
#include "app/windows/editor_controller.h"
#include "app/windows/editor_tab.h"
#include "app/windows/editor_tools.h"
#include "app/windows/export_controller.h"
#include "app/windows/files_controller.h"
#include "app/windows/history_controller.h"
#include "app/windows/run_controller.h"
#include "app/windows/script_runner.h"
#include "app/windows/session_controller.h"
#include "app/windows/session_journal.h"
#include "app/windows/session_tab.h"
#include "app/windows/sql_completion.h"
#include "app/windows/window_tabs.h"
#include "platform/ui/guard.h"
#include "platform/ui/page_control.h"

#include <QAction>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <vector>

namespace pelmar
{

// A toolbar button: its object name, hint, picture and handler; the space
// before it (-1: the stretch that right-aligns the rest) and the action of
// the action list that does the same, if any.
struct ToolButtonSpec {
    // UpdateCommitButtons, performClick and the accessible-name fixes find the button by this
    // name, so a rename must be made there too.
    const char* name;
    const char* hint;
    // Index into the window's image list; the same index is stored on the button as its "picture"
    // property.
    int picture;
    // Whether the hint also becomes the tooltip; the hint is the accessible name either way.
    bool tooltip;
    // Run on click, by the matching action and by performClick, each time inside runGuarded.
    void (Tmain::*handler)();
    // Fixed pixels before the button: 0 adds none, a negative value adds the stretch. Example: the
    // fifth button starts at 136 and ends at 136 + 34 = 170, and Commit should start at 200, so
    // its entry holds 200 - 170 = 30.
    int spaceBefore;
    // Object name of a QAction made for this button, or nullptr for none.
    const char* action;
};

// The toolbar, left to right.
const std::vector<ToolButtonSpec>& toolButtons()
{
    // Left group at x = 0, 34, 68, 102, 136; 200, 234; 300, 334, 368, 402;
    // the last three right-aligned.
    static const std::vector<ToolButtonSpec> table = {
        {"buSessionManager", "Connection Manager...", 8, true, &Tmain::acSessionManagerExecute, 0, "acSessionManager"},
        {"buNewSession", "Create new database connection...", 0, true, &Tmain::acNewSessionExecute, 0, "acNewSession"},
        {"buNewEditor", "Create new SQL editor", 9, true, &Tmain::acNewEditorExecute, 0, "acNewEditor"},
        {"buOpenSQL", "Open SQL file from disk", 10, true, &Tmain::acOpenSQLExecute, 0, "acOpenSQL"},
        {"buSaveSQL", "Save SQL file to disk", 6, true, &Tmain::acSaveSQLExecute, 0, "acSaveSQL"},
        {"buCommit", "Commit", 14, true, &Tmain::buCommitClick, 200 - 170, nullptr},
        {"buRollback", "Rollback", 15, true, &Tmain::buRollbackClick, 0, nullptr},
        {"buExportXLS", "Export to Excel file...", 11, true, &Tmain::buExportXLSClick, 300 - 268, nullptr},
        {"buExportCSV", "Export to text file...", 12, true, &Tmain::buExportCSVClick, 0, nullptr},
        {"buExportHTML", "Export to HTML...", 13, true, &Tmain::buExportHTMLClick, 0, nullptr},
        {"buExportJSON", "Export to JSON...", 17, true, &Tmain::buExportJSONClick, 0, nullptr},
        {"buExecuteScript", "Execute script", 19, true, &Tmain::buExecuteScriptClick, 0, nullptr},
        {"buHistory", "Query statement history log", 18, false, &Tmain::buHistoryClick, -1, nullptr},
        {"buPreferences", "", 16, false, &Tmain::buPreferencesClick, 0, nullptr},
        {"buExit", "", 5, false, &Tmain::buExitClick, 0, nullptr},
    };
    // A function-local static built on the first call; buildToolbar and performClick both walk it
    // from the first entry to the last.
    return table;
}

// The controllers are children of the window (the tab finder excepted).
struct Tmain::Controllers {
    // Built on pcSessions_ in the constructor before any other controller; the accessors below
    // dereference these pointers unchecked, so none may be called before the constructor has set
    // them.
    std::unique_ptr<WindowTabs> tabs;
    RunController* runs = nullptr;
    SessionController* sessions = nullptr;
    EditorController* editors = nullptr;
    EditorTools* editorTools = nullptr;
    FilesController* files = nullptr;
    ExportController* exports = nullptr;
    BrowserController* browser = nullptr;
    HistoryController* historyLog = nullptr;
    ScriptRunner* scripts = nullptr;
    SqlCompletion* completion = nullptr;
    SessionJournal* journal = nullptr;
};

WindowTabs& Tmain::tabs() const
{
    return *c_->tabs;
}
RunController& Tmain::runs() const
{
    return *c_->runs;
}
SessionController& Tmain::sessions() const
{
    return *c_->sessions;
}
EditorController& Tmain::editors() const
{
    return *c_->editors;
}
EditorTools& Tmain::editorTools() const
{
    return *c_->editorTools;
}
FilesController& Tmain::files() const
{
    return *c_->files;
}
ExportController& Tmain::exports() const
{
    return *c_->exports;
}
BrowserController& Tmain::browser() const
{
    return *c_->browser;
}
HistoryController& Tmain::historyLog() const
{
    return *c_->historyLog;
}
ScriptRunner& Tmain::scripts() const
{
    return *c_->scripts;
}
SqlCompletion& Tmain::completion() const
{
    return *c_->completion;
}
// Stays null until createJournal runs from FormCreate; tiOpenTimer and FormClose use it, and both
// run after that.
SessionJournal& Tmain::journal() const
{
    return *c_->journal;
}

void Tmain::createJournal()
{
    c_->journal = new SessionJournal(*this);
}

// The layout comes first, then the tab finder and the controllers, which need pcSessions_. Next
// come the toolbar, the open timer, the close hook and the window keys, and FormCreate is last
// because it uses the controllers and the buttons.
Tmain::Tmain(Tdm& dm, QWidget* parent) : QMainWindow(parent), dm_(dm), c_(std::make_unique<Controllers>())
{
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("Pelmar"));
    setAccessibleName(QStringLiteral("Pelmar"));
    resize(1008, 702);

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("paMain"));
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    paTop_ = new QWidget(central);
    paTop_->setObjectName(QStringLiteral("paTop"));
    // The same height as the 34-pixel buttons, so the toolbar row holds them exactly.
    paTop_->setFixedHeight(34);
    column->addWidget(paTop_);
    auto* paSessions = new QWidget(central);
    paSessions->setObjectName(QStringLiteral("paSessions"));
    auto* sessionsLayout = new QVBoxLayout(paSessions);
    sessionsLayout->setContentsMargins(4, 4, 4, 4);
    pcSessions_ = new PageControl(paSessions);
    pcSessions_->setObjectName(QStringLiteral("pcSessions"));
    pcSessions_->setAccessibleName(QStringLiteral("Connections"));
    pcSessions_->setIconSize(QSize(16, 16));
    sessionsLayout->addWidget(pcSessions_);
    // Stretch factor 1: the session area takes every pixel of height beyond the fixed toolbar.
    column->addWidget(paSessions, 1);
    setCentralWidget(central);

    // UpdateCommitButtons, reached from FormCreate, reads this through c_->tabs.
    c_->tabs = std::make_unique<WindowTabs>(pcSessions_);
    c_->runs = new RunController(*this);
    c_->sessions = new SessionController(*this);
    c_->editors = new EditorController(*this);
    c_->editorTools = new EditorTools(*this);
    c_->files = new FilesController(*this);
    c_->exports = new ExportController(*this);
    c_->browser = new BrowserController(*this);
    c_->historyLog = new HistoryController(*this);
    c_->scripts = new ScriptRunner(*this);
    c_->completion = new SqlCompletion(*this);

    buildToolbar();

    tiOpen_ = new QTimer(this);
    tiOpen_->setObjectName(QStringLiteral("tiOpen"));
    // Single-shot, 500 ms; tiOpenTimer stops it and restores the journal or opens the manager or a
    // new connection.
    tiOpen_->setInterval(500);
    tiOpen_->setSingleShot(true);
    connect(tiOpen_, &QTimer::timeout, this, [this] { runGuarded([this] { tiOpenTimer(); }); });

    // The page control asks this before closing a tab; ok starts false, so if the guarded call
    // does not complete the tab is kept.
    pcSessions_->canClose = [this](int index) {
        bool ok = false;
        runGuarded([&] { ok = c_->sessions->pcSessionsCanCloseEx(index); });
        return ok;
    };

    buildWindowKeys();

    FormCreate();
    // If the window is shown within 500 ms, FormShow's start() restarts the same single-shot
    // timer, so tiOpenTimer still fires once, 500 ms after the showing.
    tiOpen_->start(); // armed at creation and again when shown
}

Tmain::~Tmain()
{
    // The tabs go while the window's members (the editor slot table among
    // them) still exist: their destructors use them.
    const auto sessions = findChildren<SessionTab*>();
    for (SessionTab* tab : sessions)
        delete tab;
}

Prompts& Tmain::prompts() const
{
    return dm_.prompts();
}

// Every handler wired in this file goes through here, so the toolbar, the actions, the timer and
// the close hook share one error path.
void Tmain::runGuarded(const std::function<void()>& fn) const
{
    guarded(prompts(), fn);
}

// Makes one button per table entry, records it in buttons_ under its object name, and puts its
// spacing or stretch in front of it.
void Tmain::buildToolbar()
{
    auto* row = new QHBoxLayout(paTop_);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(0);
    for (const ToolButtonSpec& entry : toolButtons()) {
        const QString hint = QString::fromLatin1(entry.hint);
        auto* b = new QToolButton(paTop_);
        b->setObjectName(QString::fromLatin1(entry.name));
        // UpdateCommitButtons and the accessible-name lines below look buttons up here, so every
        // name they pass must be in the table.
        buttons_.insert(b->objectName(), b);
        b->setFixedSize(34, 34);
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::NoFocus);
        b->setIconSize(QSize(24, 24));
        b->setIcon(dm_.imList().icon(entry.picture));
        b->setProperty("picture", entry.picture);
        b->setProperty("hint", hint);
        if (entry.tooltip)
            b->setToolTip(hint);
        b->setAccessibleName(hint);
        const auto handler = entry.handler;
        connect(b, &QToolButton::clicked, this,
                [this, handler] { runGuarded([this, handler] { (this->*handler)(); }); });
        // Example: buHistory holds -1, so the stretch goes before it, and it, buPreferences and
        // buExit sit at the right edge.
        if (entry.spaceBefore < 0)
            row->addStretch(1);
        else if (entry.spaceBefore > 0)
            row->addSpacing(entry.spaceBefore);
        row->addWidget(b);
        if (entry.action) {
            // The action list: the toolbar's actions with their pictures.
            auto* action = new QAction(b->icon(), hint, this);
            action->setObjectName(QString::fromLatin1(entry.action));
            connect(action, &QAction::triggered, this,
                    [this, handler] { runGuarded([this, handler] { (this->*handler)(); }); });
        }
    }
    // The two buttons without a hint still need a name for screen readers.
    buttons_.value(QStringLiteral("buPreferences"))->setAccessibleName(QStringLiteral("Preferences"));
    buttons_.value(QStringLiteral("buExit"))->setAccessibleName(QStringLiteral("Exit"));
}

// A name that is not in the table does nothing; tiOpenTimer uses this to open the manager or a new
// connection.
void Tmain::performClick(const QString& buttonName)
{
    // "Performs the click of" a button: runs its handler whether or not the
    // button is enabled (Qt ignores click() on a disabled button).
    for (const ToolButtonSpec& entry : toolButtons()) {
        if (buttonName == QLatin1String(entry.name)) {
            const auto handler = entry.handler;
            runGuarded([this, handler] { (this->*handler)(); });
            return;
        }
    }
}

// Example: the active tab in manual commit with one unmodified editor enables New, Open, History,
// the four exports, Commit and Rollback, and disables Save.
void Tmain::UpdateCommitButtons()
{
    const bool haveTab = pcSessions_->count() > 0;
    SessionTab* tab = c_->tabs->activeSessionTab();
    PageControl* editors = tab ? tab->pcEditors : nullptr;
    if (haveTab && !editors)
        return; // a tab still being built: leave every button as it is
    const bool transactionButtons = tab && tab->con && !tab->autoCommit;
    const bool haveEditor = editors && editors->count() > 0;
    // Modified state comes from the editor itself, not from its caption.
    const EditorTab* editor = haveEditor ? WindowTabs::editorTab(editors->currentWidget()) : nullptr;
    const bool modified = editor && editor->isModified();
    auto enable = [this](const char* name, bool on) { buttons_.value(QLatin1String(name))->setEnabled(on); };
    enable("buNewEditor", haveTab);
    enable("buOpenSQL", haveTab);
    enable("buHistory", haveTab);
    enable("buSaveSQL", haveTab && modified);
    for (const char* name : {"buExportXLS", "buExportCSV", "buExportHTML", "buExportJSON"})
        enable(name, haveTab && haveEditor);
    enable("buCommit", transactionButtons);
    enable("buRollback", transactionButtons);
}

// FormClose closes the tabs one at a time; if one refuses, or the guarded call does not complete,
// closed stays false and the window stays open.
void Tmain::closeEvent(QCloseEvent* event)
{
    bool closed = false;
    runGuarded([&] { closed = FormClose(); });
    if (closed)
        event->accept();
    else
        event->ignore();
}

void Tmain::ShowError(const QString& sMessage)
{
    prompts().message(QStringLiteral("ShowError"), sMessage, MessageKind::Error);
}

// ---- handlers: each one line into its controller ----

void Tmain::acSessionManagerExecute()
{
    c_->sessions->openFromManager();
}
void Tmain::acNewSessionExecute()
{
    c_->sessions->addConnection();
}
void Tmain::acNewEditorExecute()
{
    // Targets the editor pages of the active session tab.
    NewEditorTab(GetEditorPageControl(), QString());
}
void Tmain::acOpenSQLExecute()
{
    c_->files->openFile();
}
void Tmain::acSaveSQLExecute()
{
    c_->files->saveActive();
}
void Tmain::buCommitClick()
{
    c_->sessions->endTransaction(true);
}
void Tmain::buRollbackClick()
{
    c_->sessions->endTransaction(false);
}
void Tmain::buExportXLSClick()
{
    c_->exports->ExportResults(QStringLiteral("xls"), true);
}
void Tmain::buExportCSVClick()
{
    c_->exports->ExportResults(QStringLiteral("csv"), false);
}
void Tmain::buExportHTMLClick()
{
    c_->exports->ExportResults(QStringLiteral("html"), false);
}
void Tmain::buExportJSONClick()
{
    c_->exports->ExportResults(QStringLiteral("json"), false);
}
void Tmain::buExecuteScriptClick()
{
    // The script comes from the active editor tab.
    c_->scripts->run(activeEditorTab());
}

void Tmain::buHistoryClick()
{
    c_->historyLog->showHistory();
}
void Tmain::buPreferencesClick()
{
    // Preferences are opened through the history controller.
    c_->historyLog->showPreferences();
}
void Tmain::buExitClick()
{
    // close() goes through closeEvent, so the per-tab prompts apply here as they do for the
    // window's close box.
    close();
}

// A linear search by caption: the first match wins, and nullptr when none matches.
QWidget* Tmain::GetSessionTab(const QString& name) const
{
    for (int i = 0; i < pcSessions_->count(); ++i)
        if (pcSessions_->caption(i) == name)
            return pcSessions_->widget(i);
    return nullptr;
}

db::Connection* Tmain::GetSessionConnection(const QString& name) const
{
    return c_->tabs->connectionNamed(name);
}
PageControl* Tmain::GetEditorPageControl() const
{
    return c_->tabs->activeEditors();
}
SessionTab* Tmain::activeSessionTab() const
{
    return c_->tabs->activeSessionTab();
}
EditorTab* Tmain::activeEditorTab() const
{
    return c_->tabs->activeEditorTab();
}
SessionTab* Tmain::NewSessionTab(const QString& name)
{
    return c_->sessions->NewSessionTab(name);
}
db::Connection* Tmain::ConnectSession(const QString& name)
{
    return c_->sessions->ConnectSession(name);
}
EditorTab* Tmain::NewEditorTab(PageControl* pc, const QString& caption)
{
    return c_->editors->NewEditorTab(pc, caption);
}
void Tmain::pmCloseClick()
{
    c_->editors->pmCloseClick();
}
void Tmain::pmSaveAsClick()
{
    // Save As does what the Save button does, through performClick, so it runs even while
    // buSaveSQL is disabled.
    performClick(QStringLiteral("buSaveSQL"));
}
void Tmain::ExecuteSQL(EditorTab* tab)
{
    c_->runs->ExecuteSQL(tab);
}
void Tmain::ShowSessionManager()
{
    c_->sessions->showManager();
}
bool Tmain::ShowSessionForm()
{
    return c_->sessions->showForm();
}
void Tmain::LoadObjectTree(SessionTab* tab, db::Connection* con)
{
    c_->browser->loadObjectTree(tab, con);
}
qint64 Tmain::LogStatement(const QString& name, const QString& sql)
{
    // Returns the id the history controller gives the logged statement.
    return c_->historyLog->logStatement(name, sql);
}
void Tmain::StatusViewCellDblClick(std::int64_t historyId)
{
    c_->historyLog->showEntry(historyId);
}
bool Tmain::SaveSQLFile(EditorTab* tab)
{
    return c_->files->SaveSQLFile(tab);
}

bool Tmain::CollectStatementParameters(EditorTab* tab, db::Command* command, bool rows, TParams& params)
{
    // Passes the request straight to the run controller and returns its answer.
    return c_->runs->collectParameters(tab, command, rows, params);
}

} // namespace pelmar
