// Connection tabs: opening (NewSessionTab, ConnectSession), the manager's
// outcome, auto-commit, tunnels and closing.
#include "app/connection_opener.h"
#include "app/dm.h"
#include "app/windows/editor_tab.h"
#include "app/windows/main_window.h"
#include "app/windows/production_guard.h"
#include "app/windows/session_tab.h"
#include "app/worker.h"
#include "core/connection_profile.h"
#include "core/error.h"
#include "platform/db/connection.h"
#include "platform/db/metadata.h"
#include "platform/ssh/ssh_tunnel.h"
#include "platform/ui/main_thread.h"
#include "platform/ui/sql_lexer.h"
#include "platform/ui/sql_words.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QThread>

namespace pelmar
{

TSessionTab* Tmain::sessionTab(QWidget* page) const
{
    return qobject_cast<TSessionTab*>(page);
}

TSessionTab* Tmain::activeSessionTab() const
{
    return sessionTab(pcSessions->currentWidget());
}

void Tmain::acSessionManagerExecute()
{
    ShowSessionManager();
    if (!dm_.connection_name.isEmpty()) {
        if (ShowSessionForm())
            acSessionManagerExecute(); // the manager again, with the new list
        return;
    }
    if (dm_.new_session.isEmpty())
        return;
    const QString name = dm_.new_session;
    struct ClearOnExit {
        QString& field;
        ~ClearOnExit() { field.clear(); }
    } clear{dm_.new_session};
    if (!NewSessionTab(name)) {
        if (QWidget* tab = GetSessionTab(name))
            removeSessionTab(tab);
    }
}

void Tmain::removeSessionTab(QWidget* tab)
{
    StopSSHTunnels(tab);
    const int index = pcSessions->indexOf(tab);
    if (index >= 0)
        pcSessions->removeTab(index);
    delete tab;
    UpdateCommitButtons();
}

TSessionTab* Tmain::NewSessionTab(const QString& name)
{
    for (int i = 0; i < pcSessions->count(); ++i) {
        if (pcSessions->caption(i) == name) {
            ConnectSession(name);
            return sessionTab(pcSessions->widget(i));
        }
    }

    pcSessions->Tag += 1;
    const QString tabName = QStringLiteral("tsSession") + QString::number(pcSessions->Tag);
    auto* tab = new TSessionTab(dm_, tabName);
    const auto store = dm_.GetSessionIniFile();
    const auto config = dm_.GetConfigIniFile();
    const int environment = store->ReadInteger(name, QStringLiteral("db_environment"), -1);
    pcSessions->addPage(tab, name, dm_.imListSmall().icon(dm_.getConnectionImage(environment)));
    pcSessions->setCurrentWidget(tab);
    tab->connectionName = name;
    tab->environment = environment;

    try {
        tab->buildComponents(config->ReadBool(QStringLiteral("General"), QStringLiteral("ShowObjectInspector"), false));
        connectEditorPageControl(tab->pcEditors);
        connectObjectBrowser(tab);
        markProduction(tab, tab);

        db::Connection* con = ConnectSession(name);
        if (!con)
            return nullptr;
        tab->mtInfo->setConnection(con);

        tab->worker.reset(dm_.NewTabWorker(tab, con, *this));

        tab->autoCommitSelector = new QComboBox(tab->paCommit);
        tab->autoCommitSelector->setObjectName(QStringLiteral("cbAutoCommit") + tabName);
        tab->autoCommitSelector->setAccessibleName(QStringLiteral("Auto Commit"));
        tab->autoCommitSelector->addItem(dm_.imListSmall().icon(17), QStringLiteral("Auto Commit"), 1);
        tab->autoCommitSelector->addItem(dm_.imListSmall().icon(18), QStringLiteral("No Auto Commit"), 0);
        tab->autoCommit = con->autoCommit();
        tab->autoCommitSelector->setCurrentIndex(tab->autoCommit ? 0 : 1);
        tab->paCommit->layout()->addWidget(tab->autoCommitSelector);
        connect(tab->autoCommitSelector, &QComboBox::currentIndexChanged, this,
                [this, tab] { runGuarded([this, tab] { AutoCommitChange(tab); }); });

        tab->sySQL->setDialect(GetSQLDialect(con->providerName()));
        dm_.Style(tab->sySQL);

        NewEditorTab(tab->pcEditors, QString());
        UpdateCommitButtons();
        return tab;
    } catch (...) {
        removeSessionTab(tab); // a half-built tab goes; the error is shown by the caller's guard
        throw;
    }
}

db::Connection* Tmain::ConnectSession(const QString& name)
{
    TSessionTab* tab = sessionTab(GetSessionTab(name));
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
    if (con.provider().name == QLatin1String("SQLite")) {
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
        QApplication::setOverrideCursor(Qt::WaitCursor);
        struct RestoreCursor {
            ~RestoreCursor() { QApplication::restoreOverrideCursor(); }
        } restore;
        con.connect();
    } catch (const Error& e) {
        if (e.kind() == QLatin1String("EConvertError"))
            throw; // a port text that is not a number: the general error report
        prompts().message(QStringLiteral("connectError"),
                          e.kind() + QStringLiteral(" error raised, with message : ") + e.message(),
                          MessageKind::Error);
        return nullptr;
    }

    LoadObjectTree(tab, &con);
    return &con;
}

void Tmain::StopSSHTunnels(QWidget* only)
{
    for (int i = 0; i < pcSessions->count(); ++i) {
        TSessionTab* tab = sessionTab(pcSessions->widget(i));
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

HighlightDialect Tmain::GetSQLDialect(const QString& provider)
{
    return highlightDialectForProvider(provider);
}

void Tmain::AutoCommitChange(TSessionTab* tab)
{
    if (!tab || !tab->con || !tab->worker)
        return;
    const bool on = tab->autoCommitSelector->currentIndex() == 0;
    if (on == tab->autoCommit)
        return;
    // An open transaction is ended the way the user chooses before the
    // switch, the same on every provider (some would commit it silently,
    // others keep it open behind the selector).
    int end = 0; // 1 commit, -1 roll back
    if (on && tab->worker->transactionOpen()) {
        const QString name = pcSessions->caption(pcSessions->indexOf(tab));
        const Answer a = prompts().questionCancel(
            QStringLiteral("autoCommitOpenTransaction"),
            QStringLiteral("A transaction is open on \"%1\". Commit it before switching to Auto Commit?\n\n"
                           "Yes: commit it. No: roll it back. Cancel: stay in manual commit.")
                .arg(name));
        if (a == Answer::Cancel) {
            const QSignalBlocker block(tab->autoCommitSelector);
            tab->autoCommitSelector->setCurrentIndex(1);
            return;
        }
        end = a == Answer::Yes ? 1 : -1;
    }
    QPointer<TSessionTab> guard(tab);
    QPointer<TEditorTab> target = tab->pcEditors ? editorTab(tab->pcEditors->currentWidget()) : nullptr;
    auto ended = std::make_shared<bool>(false);
    runOnConnection(
        tab, QStringLiteral("switching auto-commit"),
        [on, end, ended](db::Connection& c) {
            if (end != 0 && c.inTransaction()) {
                if (end > 0)
                    c.commit();
                else
                    c.rollback();
                *ended = true;
            }
            c.setAutoCommit(on);
        },
        [this, guard, target, on, end, ended](const QString& error) {
            if (!guard)
                return;
            if (!error.isEmpty()) {
                // The switch did not happen: the selector says so again.
                guard->autoCommit = !on;
                const QSignalBlocker block(guard->autoCommitSelector);
                guard->autoCommitSelector->setCurrentIndex(on ? 1 : 0);
                if (target)
                    AddStatusRow(target, QString(), 0, error);
                else
                    ShowError(error);
            } else if (*ended && target) {
                AddStatusRow(
                    target,
                    (end > 0 ? QStringLiteral("Commit executed at ") : QStringLiteral("Rollback executed at ")) +
                        nowText(),
                    0, QString());
            }
            UpdateCommitButtons();
        },
        target);
    // The buttons follow at once; the switch itself waits its turn.
    tab->autoCommit = on;
    UpdateCommitButtons();
}

bool Tmain::endOpenTransaction(TSessionTab* tab)
{
    // Closing a tab (or the window) with uncommitted changes asks what to do
    // with them; Cancel keeps the tab.
    if (!tab || !tab->worker || !tab->con || !tab->worker->transactionOpen())
        return true;
    const QString name = pcSessions->caption(pcSessions->indexOf(tab));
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
    runOnConnection(
        tab, commit ? QStringLiteral("a commit") : QStringLiteral("a rollback"),
        [commit](db::Connection& c) {
            if (!c.inTransaction())
                return;
            if (commit)
                c.commit();
            else
                c.rollback();
        },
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

} // namespace pelmar
