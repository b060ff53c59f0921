// Connection tabs: opening them (the manager's choice, NewSessionTab,
// ConnectSession), auto-commit, commit and rollback, tunnels and closing.
#include "app/windows/session_controller.h"

#include "app/connection_opener.h"
#include "app/dm.h"
#include "app/windows/browser_controller.h"
#include "app/windows/editor_controller.h"
#include "app/windows/editor_tab.h"
#include "app/windows/main_window.h"
#include "app/windows/production_guard.h"
#include "app/windows/run_controller.h"
#include "app/windows/session_form.h"
#include "app/windows/session_manager.h"
#include "app/windows/session_tab.h"
#include "app/windows/window_tabs.h"
#include "app/worker.h"
#include "core/connection_profile.h"
#include "core/error.h"
#include "core/scope_exit.h"
#include "platform/db/connection.h"
#include "platform/db/metadata.h"
#include "platform/ssh/ssh_tunnel.h"
#include "platform/ui/main_thread.h"
#include "platform/ui/prompts.h"
#include "platform/ui/sql_lexer.h"
#include "platform/ui/sql_words.h"
#include "platform/ui/wait_cursor.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPointer>
#include <QSignalBlocker>
#include <QThread>
#include <QTimer>

namespace pelmar
{

namespace
{

// On the worker: commits or rolls back an open transaction; false when none was open.
bool endTransactionOn(db::Connection& c, bool commit)
{
    if (!c.inTransaction())
        return false;
    if (commit)
        c.commit();
    else
        c.rollback();
    return true;
}

} // namespace

void SessionController::openFromManager()
{
    window_.ShowSessionManager();
    if (!dm_.connection_name.isEmpty()) {
        if (window_.ShowSessionForm())
            window_.acSessionManagerExecute(); // the manager again, with the new list
        return;
    }
    if (dm_.new_session.isEmpty())
        return;
    const QString name = dm_.new_session;
    const auto clear = onScopeExit([this] { dm_.new_session.clear(); });
    if (!NewSessionTab(name)) {
        if (QWidget* tab = tabs_.sessionNamed(name))
            removeSessionTab(tab);
    }
}

void SessionController::removeSessionTab(QWidget* tab)
{
    StopSSHTunnels(tab);
    const int index = tabs_.sessions()->indexOf(tab);
    if (index >= 0)
        tabs_.sessions()->removeTab(index);
    delete tab;
    window_.UpdateCommitButtons();
}

SessionTab* SessionController::NewSessionTab(const QString& name)
{
    for (int i = 0; i < tabs_.sessions()->count(); ++i) {
        if (tabs_.sessions()->caption(i) == name) {
            ConnectSession(name);
            return tabs_.sessionTab(tabs_.sessions()->widget(i));
        }
    }

    tabs_.sessions()->Tag += 1;
    const QString tabName = QStringLiteral("tsSession") + QString::number(tabs_.sessions()->Tag);
    auto* tab = new SessionTab(dm_, tabName);
    const auto store = dm_.GetSessionIniFile();
    const auto config = dm_.GetConfigIniFile();
    const int environment = store->ReadInteger(name, QStringLiteral("db_environment"), -1);
    tabs_.sessions()->addPage(tab, name, dm_.imListSmall().icon(dm_.getConnectionImage(environment)));
    tabs_.sessions()->setCurrentWidget(tab);
    tab->connectionName = name;
    tab->environment = environment;

    try {
        tab->buildComponents(config->ReadBool(QStringLiteral("General"), QStringLiteral("ShowObjectInspector"), false));
        window_.editors().connectEditorPageControl(tab->pcEditors);
        window_.browser().connectObjectBrowser(tab);
        markProduction(tab, tab);

        db::Connection* con = ConnectSession(name);
        if (!con)
            return nullptr;
        tab->mtInfo->setConnection(con);

        tab->worker.reset(dm_.NewTabWorker(tab, con, window_.runs()));

        tab->cbAutoCommit = new QComboBox(tab->paCommit);
        tab->cbAutoCommit->setObjectName(QStringLiteral("cbAutoCommit") + tabName);
        tab->cbAutoCommit->setAccessibleName(QStringLiteral("Auto Commit"));
        tab->cbAutoCommit->addItem(dm_.imListSmall().icon(17), QStringLiteral("Auto Commit"), 1);
        tab->cbAutoCommit->addItem(dm_.imListSmall().icon(18), QStringLiteral("No Auto Commit"), 0);
        tab->autoCommit = con->autoCommit();
        tab->cbAutoCommit->setCurrentIndex(tab->autoCommit ? 0 : 1);
        tab->paCommit->layout()->addWidget(tab->cbAutoCommit);
        connect(tab->cbAutoCommit, &QComboBox::currentIndexChanged, this,
                [this, tab] { runGuarded([this, tab] { AutoCommitChange(tab); }); });

        tab->sySQL->setDialect(highlightDialectForProvider(con->providerName()));
        dm_.Style(tab->sySQL);

        window_.NewEditorTab(tab->pcEditors, QString());
        window_.UpdateCommitButtons();
        return tab;
    } catch (...) {
        removeSessionTab(tab); // a half-built tab goes; the error is shown by the caller's guard
        throw;
    }
}

db::Connection* SessionController::ConnectSession(const QString& name)
{
    SessionTab* tab = tabs_.sessionNamed(name);
    if (!tab)
        return nullptr;
    if (tab->con) {
        if (tab->con->connected())
            return tab->con.get();
        if (tab->worker && tab->worker->busy())
            return tab->con.get(); // the worker reconnects it before its next item
        // Reconnect the same object in place: the worker, the inspector and
        // the editors keep using it.
        ConnectionOpener::detachTunnel(*tab->con);
        StopSSHTunnels(tab);
        tab->tunnels.clear();
    } else {
        tab->con = std::make_unique<db::Connection>();
        tab->conName = QStringLiteral("con") + tab->tabName();
    }
    db::Connection& con = *tab->con;

    const auto store = dm_.GetSessionIniFile();
    const ConnectionProfile profile = ConnectionProfile::load(*store, name, dm_.encrypt_key, dm_.secrets());
    ConnectionOpener opener = dm_.opener();
    opener.configure(con, profile);
    tab->readOnly = profile.readOnly;
    if (con.provider().kind == db::ProviderKind::SQLite) {
        const QString file = con.database();
        if (!QFileInfo::exists(file) &&
            prompts().question(QStringLiteral("sqliteCreate"),
                               QStringLiteral("SQLite database not found! Create new database?")) == Answer::Yes) {
            QFile f(file);
            if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
                throw FileError(QStringLiteral("Cannot create %1: %2").arg(file, f.errorString()));
        }
    }

    try {
        // A tunnel that does not start ends the opening here: connecting
        // anyway would reach whatever else listens on that port.
        opener.startTunnel(con, profile, tab->tunnels);
        const WaitCursor wait;
        con.connect();
    } catch (const Error& e) {
        if (e.kind() == QLatin1String("EConvertError"))
            throw; // a port text that is not a number: the general error report
        prompts().message(QStringLiteral("connectError"),
                          e.kind() + QStringLiteral(" error raised, with message : ") + e.message(),
                          MessageKind::Error);
        return nullptr;
    }

    window_.LoadObjectTree(tab, &con);
    return &con;
}

void SessionController::StopSSHTunnels(QWidget* only)
{
    for (int i = 0; i < tabs_.sessions()->count(); ++i) {
        SessionTab* tab = tabs_.sessionTab(tabs_.sessions()->widget(i));
        if (!tab || (only && tab != only))
            continue;
        for (const auto& t : tab->tunnels) {
            if (t->StopAccepting() != 1)
                prompts().message(QStringLiteral("sshStop"), t->LastErrorText, MessageKind::Error);
            else if (t->StopAllTunnels(1000) != 1)
                prompts().message(QStringLiteral("sshStop"), t->LastErrorText, MessageKind::Error);
        }
    }
}

void SessionController::AutoCommitChange(SessionTab* tab)
{
    if (!tab || !tab->con || !tab->worker)
        return;
    const bool on = tab->cbAutoCommit->currentIndex() == 0;
    if (on == tab->autoCommit)
        return;
    // An open transaction is ended the way the user chooses before the
    // switch, the same on every provider (some would commit it silently,
    // others keep it open behind the selector).
    int end = 0; // 1 commit, -1 roll back
    if (on && tab->worker->transactionOpen()) {
        const QString name = tabs_.nameOf(tab);
        const Answer a = prompts().questionCancel(
            QStringLiteral("autoCommitOpenTransaction"),
            QStringLiteral("A transaction is open on \"%1\". Commit it before switching to Auto Commit?\n\n"
                           "Yes: commit it. No: roll it back. Cancel: stay in manual commit.")
                .arg(name));
        if (a == Answer::Cancel) {
            const QSignalBlocker block(tab->cbAutoCommit);
            tab->cbAutoCommit->setCurrentIndex(1);
            return;
        }
        end = a == Answer::Yes ? 1 : -1;
    }
    QPointer<SessionTab> guard(tab);
    QPointer<EditorTab> target = tab->pcEditors ? tabs_.editorTab(tab->pcEditors->currentWidget()) : nullptr;
    auto ended = std::make_shared<bool>(false);
    window_.runs().runOnConnection(
        tab, QStringLiteral("switching auto-commit"),
        [on, end, ended](db::Connection& c) {
            if (end != 0)
                *ended = endTransactionOn(c, end > 0);
            c.setAutoCommit(on);
        },
        [this, guard, target, on, end, ended](const QString& error) {
            if (!guard)
                return;
            if (!error.isEmpty()) {
                // The switch did not happen: the selector says so again.
                guard->autoCommit = !on;
                const QSignalBlocker block(guard->cbAutoCommit);
                guard->cbAutoCommit->setCurrentIndex(on ? 1 : 0);
                if (target)
                    window_.runs().AddStatusRow(target, QString(), 0, error);
                else
                    window_.ShowError(error);
            } else if (*ended && target) {
                window_.runs().AddStatusRow(
                    target,
                    (end > 0 ? QStringLiteral("Commit executed at ") : QStringLiteral("Rollback executed at ")) +
                        RunController::nowText(),
                    0, QString());
            }
            window_.UpdateCommitButtons();
        },
        target);
    // The buttons follow at once; the switch itself waits its turn.
    tab->autoCommit = on;
    window_.UpdateCommitButtons();
}

bool SessionController::endOpenTransaction(SessionTab* tab)
{
    // Closing a tab (or the window) with uncommitted changes asks what to do
    // with them; Cancel keeps the tab.
    if (!tab || !tab->worker || !tab->con || !tab->worker->transactionOpen())
        return true;
    const QString name = tabs_.nameOf(tab);
    const Answer a = prompts().questionCancel(
        QStringLiteral("closeOpenTransaction"),
        QStringLiteral("A transaction with uncommitted changes is open on \"%1\". Commit it before closing?\n\n"
                       "Yes: commit it. No: roll it back. Cancel: keep the connection open.")
            .arg(name));
    if (a == Answer::Cancel)
        return false;
    const bool commit = a == Answer::Yes;
    // Shared with the job: it may come back after this wait has given up.
    struct Outcome {
        bool done = false;
        QString error;
    };
    auto outcome = std::make_shared<Outcome>();
    window_.runs().runOnConnection(
        tab, commit ? QStringLiteral("a commit") : QStringLiteral("a rollback"),
        [commit](db::Connection& c) { endTransactionOn(c, commit); },
        [outcome](const QString& e) {
            outcome->error = e;
            outcome->done = true;
        });
    // The job waits behind a running statement: the window keeps painting,
    // and a server that never answers does not hold the close forever.
    QElapsedTimer waited;
    waited.start();
    while (!outcome->done && waited.elapsed() < closeWaitMs_) {
        serveMainThreadSteps();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        QThread::msleep(5);
    }
    QString error = outcome->error;
    if (!outcome->done)
        error = QStringLiteral("The server did not answer the %1 in time.")
                    .arg(commit ? QStringLiteral("commit") : QStringLiteral("rollback"));
    if (error.isEmpty())
        return true;
    if (!commit)
        return true; // a failed rollback loses nothing: closing the session ends the transaction
    // A failed commit keeps the tab: the user decides what to do.
    prompts().message(QStringLiteral("commitFailed"), error, MessageKind::Error);
    return false;
}

bool SessionController::pcSessionsCanCloseEx(int index)
{
    QWidget* tab = tabs_.sessions()->widget(index);
    if (!tab)
        return false;
    SessionTab* session = tabs_.sessionTab(tab);
    if (!endOpenTransaction(session))
        return false;
    if (PageControl* editors = session ? session->pcEditors : nullptr) {
        while (editors->count() > 0) {
            const int before = editors->count();
            editors->setCurrentIndex(0);
            editors->closeTab(0);
            if (editors->count() >= before)
                return false; // the user kept an editor open
        }
    }
    // Cancel and join the worker and close the connection first: a cancel
    // travels through the tunnel, which is stopped only after that.
    if (session)
        session->shutDown();
    StopSSHTunnels(tab);
    QTimer::singleShot(0, this, [this] { runGuarded([this] { window_.UpdateCommitButtons(); }); });
    return true;
}

void SessionController::endTransaction(bool commit)
{
    PageControl* pc = tabs_.activeEditors();
    SessionTab* session = tabs_.activeSessionTab();
    if (!pc || !session || !session->con)
        return;
    QPointer<EditorTab> target = tabs_.activeEditorTab();
    auto ended = std::make_shared<bool>(false);
    window_.runs().runOnConnection(
        session, commit ? QStringLiteral("a commit") : QStringLiteral("a rollback"),
        [commit, ended](db::Connection& c) { *ended = endTransactionOn(c, commit); },
        [this, commit, ended, target](const QString& error) {
            QString message;
            if (!error.isEmpty())
                message.clear();
            else if (*ended)
                message = (commit ? QStringLiteral("Commit executed at ") : QStringLiteral("Rollback executed at ")) +
                          RunController::nowText();
            else
                message = commit ? QStringLiteral("Nothing to commit") : QStringLiteral("Nothing to rollback");
            if (target) {
                window_.runs().AddStatusRow(target, message, 0, error);
            } else {
                // No editor tab left to log it: tell the user directly.
                prompts().message(QStringLiteral("transactionEnded"), error.isEmpty() ? message : error,
                                  error.isEmpty() ? MessageKind::Information : MessageKind::Error);
            }
        });
}

void SessionController::addConnection()
{
    // Always the add mode, whatever an earlier choice left behind.
    dm_.connection_name.clear();
    bool saved = false;
    {
        TsessionForm form(dm_, &window_);
        saved = form.exec() == QDialog::Accepted;
    }
    if (saved)
        window_.performClick(QStringLiteral("buSessionManager")); // the manager again, with the new connection listed
}

void SessionController::showManager()
{
    // The manager leaves its choice here; nothing else may.
    dm_.new_session.clear();
    dm_.connection_name.clear();
    sessionManagerOf(window_).exec();
}

bool SessionController::showForm()
{
    // Edit mode for dm_.connection_name; the dialog clears it when it closes.
    TsessionForm form(dm_, &window_);
    return form.exec() == QDialog::Accepted;
}

} // namespace pelmar
