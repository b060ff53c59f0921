// Connection tabs: opening (NewSessionTab, ConnectSession), the manager's
// outcome, auto-commit, tunnels and closing.
#include "app/dm.h"
#include "app/windows/editor_tab.h"
#include "app/windows/main_window.h"
#include "app/windows/session_tab.h"
#include "app/worker.h"
#include "core/scrambler.h"
#include "platform/db/connection.h"
#include "platform/db/metadata.h"
#include "platform/ssh/ssh_tunnel.h"
#include "platform/ui/sql_lexer.h"
#include "platform/ui/sql_words.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>

namespace pelmar {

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

    try {
        tab->buildComponents(config->ReadBool(QStringLiteral("General"), QStringLiteral("ShowObjectInspector"), false));
        connectEditorPageControl(tab->pcEditors);
        connectObjectBrowser(tab);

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
        StopSSHTunnels(tab);
        tab->tunnels.clear();
    } else {
        tab->con = std::make_unique<db::Connection>();
        tab->conName = QStringLiteral("con") + tab->tabName();
    }
    db::Connection& con = *tab->con;
    con.options() = {};

    const auto store = dm_.GetSessionIniFile();
    const int sessionType = store->ReadInteger(name, QStringLiteral("session_type"), -1);
    con.setProviderName(store->ReadString(name, QStringLiteral("db_provider"), QString()));
    con.setServer(store->ReadString(name, QStringLiteral("db_server"), QString()));
    const QString user = store->ReadString(name, QStringLiteral("db_user"), QString());
    con.setUserName(user);
    con.setPassword(UnscrambleText(store->ReadString(name, QStringLiteral("db_pass"), QString()), dm_.encrypt_key));
    con.setAutoCommit(store->ReadBool(name, QStringLiteral("db_auto_commit"), false));
    if (store->ReadBool(name, QStringLiteral("db_use_unicode"), false))
        con.setOption(QStringLiteral("UseUnicode"), QStringLiteral("True"));

    const db::ProviderInfo& provider = con.provider(); // an unknown provider name ends the opening here
    con.setPort(0);
    if (provider.hasPort) {
        const QString port = sessionType == 1 ? store->ReadString(name, QStringLiteral("ssh_listen_port"), QString())
                                              : store->ReadString(name, QStringLiteral("db_port"), QString());
        con.setPort(lenientInt(port, 0));
    }
    con.setDatabase(provider.hasDatabase ? store->ReadString(name, QStringLiteral("db_database"), QString()) : user);
    if (provider.name == QLatin1String("PostgreSQL") && con.option(QStringLiteral("SCHEMA")).isEmpty())
        con.setOption(QStringLiteral("SCHEMA"), QStringLiteral("public"));
    // Third-party ODBC drivers may run in a helper process (Access always does).
    if (provider.name == QLatin1String("ODBC") && store->ReadBool(name, QStringLiteral("db_driver_process"), false))
        con.setOption(QStringLiteral("SeparateProcess"), QStringLiteral("True"));
    if (provider.name == QLatin1String("SQLite")) {
        con.setOption(QStringLiteral("Direct"), QStringLiteral("True"));
        const QString file = con.database();
        if (!QFileInfo::exists(file) &&
            prompts().question(QStringLiteral("sqliteCreate"),
                               QStringLiteral("SQLite database not found! Create new database?")) == Answer::Yes) {
            QFile f(file);
            if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
                throw FileError(QStringLiteral("Cannot create %1: %2").arg(file, f.errorString()));
        }
    }

    if (sessionType == 1) {
        dm_.ConnectSSH(tab, store->ReadString(name, QStringLiteral("ssh_hostname"), QString()),
                       store->ReadString(name, QStringLiteral("ssh_port"), QStringLiteral("22")),
                       store->ReadString(name, QStringLiteral("ssh_username"), QString()),
                       UnscrambleText(store->ReadString(name, QStringLiteral("ssh_password"), QString()), dm_.encrypt_key),
                       UnscrambleText(store->ReadString(name, QStringLiteral("ssh_key"), QString()), dm_.encrypt_key),
                       store->ReadString(name, QStringLiteral("ssh_listen_port"), QString()),
                       store->ReadString(name, QStringLiteral("db_server"), QString()),
                       store->ReadString(name, QStringLiteral("db_port"), QString()));
    }

    try {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        struct RestoreCursor {
            ~RestoreCursor() { QApplication::restoreOverrideCursor(); }
        } restore;
        con.connect();
    } catch (const Error& e) {
        QString message = e.kind() + QStringLiteral(" error raised, with message : ") + e.message();
        for (const auto& t : tab->tunnels)
            if (!t->LastErrorText.isEmpty())
                message += QStringLiteral("\n") + t->LastErrorText;
        prompts().message(QStringLiteral("connectError"), message, MessageKind::Error);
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
    QPointer<TSessionTab> guard(tab);
    runOnConnection(tab, QStringLiteral("switching auto-commit"),
                    [on](db::Connection& c) { c.setAutoCommit(on); },
                    [this, guard](const QString& error) {
                        if (!error.isEmpty())
                            ShowError(error);
                        UpdateCommitButtons();
                    });
    // The buttons follow at once; the switch itself waits its turn.
    tab->autoCommit = on;
    UpdateCommitButtons();
}

int Tmain::lenientInt(const QString& text, int fallback)
{
    int v = fallback;
    return IniFile::parseInteger(text, v) ? v : fallback;
}

} // namespace pelmar
