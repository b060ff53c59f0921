#include "app/windows/main_window.h"

#include "app/dm.h"
#include "app/windows/script_runner.h"
#include "app/windows/session_tab.h"
#include "app/windows/sql_completion.h"
#include "platform/ui/guard.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace pelmar
{

Tmain::Tmain(Tdm& dm, QWidget* parent) : QMainWindow(parent), dm_(dm)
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

    paTop = new QWidget(central);
    paTop->setObjectName(QStringLiteral("paTop"));
    paTop->setFixedHeight(34);
    column->addWidget(paTop);

    paSessions = new QWidget(central);
    paSessions->setObjectName(QStringLiteral("paSessions"));
    auto* sessionsLayout = new QVBoxLayout(paSessions);
    sessionsLayout->setContentsMargins(4, 4, 4, 4);
    pcSessions = new PageControl(paSessions);
    pcSessions->setObjectName(QStringLiteral("pcSessions"));
    pcSessions->setAccessibleName(QStringLiteral("Connections"));
    pcSessions->setIconSize(QSize(16, 16));
    sessionsLayout->addWidget(pcSessions);
    column->addWidget(paSessions, 1);
    setCentralWidget(central);

    buildToolbar();
    scriptRunner = new ScriptRunner(*this);
    completion = new SqlCompletion(*this);

    tiOpen = new QTimer(this);
    tiOpen->setObjectName(QStringLiteral("tiOpen"));
    tiOpen->setInterval(500);
    tiOpen->setSingleShot(true);
    connect(tiOpen, &QTimer::timeout, this, [this] { runGuarded([this] { tiOpenTimer(); }); });

    tiSearch = new QTimer(this);
    tiSearch->setObjectName(QStringLiteral("tiSearch"));
    tiSearch->setInterval(1000);
    tiSearch->setSingleShot(true);

    pcSessions->canClose = [this](int index) {
        bool ok = false;
        runGuarded([&] { ok = pcSessionsCanCloseEx(index); });
        return ok;
    };

    buildWindowKeys();

    FormCreate();
    tiOpen->start(); // armed at creation and again when shown
}

Tmain::~Tmain()
{
    // The tabs go while the window's members (the editor slot table among
    // them) still exist: their destructors use them.
    const auto sessions = findChildren<TSessionTab*>();
    for (TSessionTab* tab : sessions)
        delete tab;
}

Prompts& Tmain::prompts() const
{
    return dm_.prompts();
}

void Tmain::runGuarded(const std::function<void()>& fn)
{
    guarded(prompts(), fn);
}

QToolButton* Tmain::addToolButton(const char* name, const QString& hint, int picture, bool tooltip)
{
    auto* b = new QToolButton(paTop);
    b->setObjectName(QString::fromLatin1(name));
    b->setFixedSize(34, 34);
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);
    b->setIconSize(QSize(24, 24));
    b->setIcon(dm_.imList().icon(picture));
    b->setProperty("picture", picture);
    b->setProperty("hint", hint);
    if (tooltip)
        b->setToolTip(hint);
    b->setAccessibleName(hint);
    return b;
}

void Tmain::buildToolbar()
{
    struct Button {
        QToolButton** field;
        const char* name;
        const char* hint;
        int picture;
        bool tooltip;
        void (Tmain::*handler)();
    };
    const Button left[] = {
        {&buSessionManager, "buSessionManager", "Connection Manager...", 8, true, &Tmain::acSessionManagerExecute},
        {&buNewSession, "buNewSession", "Create new database connection...", 0, true, &Tmain::acNewSessionExecute},
        {&buNewEditor, "buNewEditor", "Create new SQL editor", 9, true, &Tmain::acNewEditorExecute},
        {&buOpenSQL, "buOpenSQL", "Open SQL file from disk", 10, true, &Tmain::acOpenSQLExecute},
        {&buSaveSQL, "buSaveSQL", "Save SQL file to disk", 6, true, &Tmain::acSaveSQLExecute},
        {&buCommit, "buCommit", "Commit", 14, true, &Tmain::buCommitClick},
        {&buRollback, "buRollback", "Rollback", 15, true, &Tmain::buRollbackClick},
        {&buExportXLS, "buExportXLS", "Export to Excel file...", 11, true, &Tmain::buExportXLSClick},
        {&buExportCSV, "buExportCSV", "Export to text file...", 12, true, &Tmain::buExportCSVClick},
        {&buExportHTML, "buExportHTML", "Export to HTML...", 13, true, &Tmain::buExportHTMLClick},
        {&buExportJSON, "buExportJSON", "Export to JSON...", 17, true, &Tmain::buExportJSONClick},
        // Right-aligned, from the third from the right to the rightmost.
        {&buHistory, "buHistory", "Query statement history log", 18, false, &Tmain::buHistoryClick},
        {&buPreferences, "buPreferences", "", 16, false, &Tmain::buPreferencesClick},
        {&buExit, "buExit", "", 5, false, &Tmain::buExitClick},
    };
    for (const Button& b : left) {
        *b.field = addToolButton(b.name, QString::fromLatin1(b.hint), b.picture, b.tooltip);
        auto handler = b.handler;
        connect(*b.field, &QToolButton::clicked, this,
                [this, handler] { runGuarded([this, handler] { (this->*handler)(); }); });
    }
    // The two buttons without a hint still need a name for screen readers.
    buPreferences->setAccessibleName(QStringLiteral("Preferences"));
    buExit->setAccessibleName(QStringLiteral("Exit"));

    // Left group at x = 0, 34, 68, 102, 136; 200, 234; 300, 334, 368, 402.
    auto* row = new QHBoxLayout(paTop);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(0);
    row->addWidget(buSessionManager);
    row->addWidget(buNewSession);
    row->addWidget(buNewEditor);
    row->addWidget(buOpenSQL);
    row->addWidget(buSaveSQL);
    row->addSpacing(200 - 170);
    row->addWidget(buCommit);
    row->addWidget(buRollback);
    row->addSpacing(300 - 268);
    row->addWidget(buExportXLS);
    row->addWidget(buExportCSV);
    row->addWidget(buExportHTML);
    row->addWidget(buExportJSON);
    row->addStretch(1);
    row->addWidget(buHistory);
    row->addWidget(buPreferences);
    row->addWidget(buExit);

    // The action list: the toolbar's actions with their pictures.
    auto makeAction = [this](QAction*& field, const char* name, QToolButton* button, void (Tmain::*handler)()) {
        field = new QAction(button->icon(), button->property("hint").toString(), this);
        field->setObjectName(QString::fromLatin1(name));
        connect(field, &QAction::triggered, this,
                [this, handler] { runGuarded([this, handler] { (this->*handler)(); }); });
    };
    makeAction(acSessionManager, "acSessionManager", buSessionManager, &Tmain::acSessionManagerExecute);
    makeAction(acNewSession, "acNewSession", buNewSession, &Tmain::acNewSessionExecute);
    makeAction(acNewEditor, "acNewEditor", buNewEditor, &Tmain::acNewEditorExecute);
    makeAction(acOpenSQL, "acOpenSQL", buOpenSQL, &Tmain::acOpenSQLExecute);
    makeAction(acSaveSQL, "acSaveSQL", buSaveSQL, &Tmain::acSaveSQLExecute);
}

void Tmain::performClick(QToolButton* button)
{
    static const QHash<QString, void (Tmain::*)()> handlers = {
        {"buSessionManager", &Tmain::acSessionManagerExecute},
        {"buNewSession", &Tmain::acNewSessionExecute},
        {"buNewEditor", &Tmain::acNewEditorExecute},
        {"buOpenSQL", &Tmain::acOpenSQLExecute},
        {"buSaveSQL", &Tmain::acSaveSQLExecute},
        {"buCommit", &Tmain::buCommitClick},
        {"buRollback", &Tmain::buRollbackClick},
        {"buExportXLS", &Tmain::buExportXLSClick},
        {"buExportCSV", &Tmain::buExportCSVClick},
        {"buExportHTML", &Tmain::buExportHTMLClick},
        {"buExportJSON", &Tmain::buExportJSONClick},
        {"buHistory", &Tmain::buHistoryClick},
        {"buPreferences", &Tmain::buPreferencesClick},
        {"buExit", &Tmain::buExitClick},
    };
    if (!button)
        return;
    const auto it = handlers.find(button->objectName());
    if (it != handlers.end()) {
        auto handler = it.value();
        runGuarded([this, handler] { (this->*handler)(); });
    }
}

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

} // namespace pelmar
