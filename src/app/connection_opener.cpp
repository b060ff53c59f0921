/*
 * Turns a ConnectionProfile into settings on a db::Connection and, for SSH profiles, starts an
 * SshTunnel that the connection reaches through 127.0.0.1. configure() must run first, because
 * startTunnel() overwrites the server and port it set. The tunnel goes into the caller's owner
 * vector. The connection holds a route pair: a hook that rebuilds a dead tunnel on the same port,
 * and a text hook that describes the loss. Key parsing runs off the GUI thread through
 * runWhileRepainting, and its exceptions are rethrown on the calling thread.
 */
#include "app/connection_opener.h"

#include "core/error.h"
#include "core/ini_file.h"
#include "core/scope_exit.h"
#include "platform/db/connection.h"
#include "platform/ssh/ssh_key.h"
#include "platform/ssh/ssh_tunnel.h"
#include "platform/ui/prompts.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEventLoop>
#include <QGuiApplication>
#include <atomic>
#include <functional>
#include <thread>

namespace pelmar
{

namespace
{

constexpr const char* kTunnelHost = "127.0.0.1";

// Runs `work` on a thread of its own while this (the GUI) thread keeps
// repainting; user input waits until it is done. A key with a costly pass
// phrase derivation then never freezes the window. Errors travel back.
void runWhileRepainting(const std::function<void()>& work)
{
    // Without a GUI application (console tests, for instance) there is nothing to repaint, so the
    // work runs inline.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        work();
        return;
    }
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const auto restore = onScopeExit([] { QGuiApplication::restoreOverrideCursor(); });
    std::exception_ptr error;
    // done lets the loop be skipped when the work finished before exec() could start; the queued
    // quit ends the loop otherwise.
    std::atomic<bool> done{false};
    QEventLoop loop;
    std::thread thread([&] {
        try {
            work();
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    // ExcludeUserInputEvents keeps clicks and keys queued until the work ends, while paint events
    // still run.
    if (!done)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    thread.join();
    // A failure in the worker thread is rethrown here, after join, so callers see it as a normal
    // throw.
    if (error)
        std::rethrow_exception(error);
}

QString hostLabel(const SshTunnel& t)
{
    return QStringLiteral("%1:%2").arg(t.SshHostname).arg(t.SshPort);
}

} // namespace

ConnectionOpener::ConnectionOpener(Prompts& prompts) : prompts_(prompts) {}

// parseInteger writes into v only on success, so for example "abc" with fallback 22 yields 22.
int ConnectionOpener::lenientPort(const QString& text, int fallback)
{
    int v = fallback;
    return IniFile::parseInteger(text, v) ? v : fallback;
}

int ConnectionOpener::strictPort(const QString& text)
{
    int v = 0;
    if (!IniFile::parseInteger(text, v))
        throw Error(QStringLiteral("'%1' is not a valid integer value").arg(text), QStringLiteral("EConvertError"));
    return v;
}

void ConnectionOpener::configure(db::Connection& con, const ConnectionProfile& p) const
{
    // Options are reset first so options from a previously configured profile do not carry over.
    con.options() = {};
    con.setProviderName(p.provider);
    con.setServer(p.server);
    con.setUserName(p.user);
    con.setPassword(p.password);
    con.setAutoCommit(p.autoCommit);
    if (p.useUnicode)
        con.setOption(QStringLiteral("UseUnicode"), QStringLiteral("True"));

    const db::ProviderInfo& provider = con.provider(); // an unknown provider name ends the opening here
    // A tunnelled profile gets 0 here; startTunnel later sets the tunnel's local port.
    con.setPort(provider.hasPort && !p.overSsh() ? lenientPort(p.port, 0) : 0);
    // For providers without a database field, the user name is used as the database.
    con.setDatabase(provider.hasDatabase ? p.database : p.user);
    if (provider.kind == db::ProviderKind::PostgreSQL && con.option(QStringLiteral("SCHEMA")).isEmpty())
        con.setOption(QStringLiteral("SCHEMA"), QStringLiteral("public"));
    // Third-party ODBC drivers may run in a helper process (Access always does).
    if (provider.kind == db::ProviderKind::ODBC && p.driverProcess)
        con.setOption(QStringLiteral("SeparateProcess"), QStringLiteral("True"));
    if (provider.kind == db::ProviderKind::SQLite)
        con.setOption(QStringLiteral("Direct"), QStringLiteral("True"));
    if (p.readOnly)
        con.setOption(QStringLiteral("ReadOnly"), QStringLiteral("True"));
}

SshTunnel* ConnectionOpener::startTunnel(db::Connection& con, const ConnectionProfile& p,
                                         std::vector<std::unique_ptr<SshTunnel>>& owner, int timeoutSeconds)
{
    // Any earlier route is removed before the profile is checked, so a direct profile never keeps
    // a stale tunnel hook.
    detachTunnel(con);
    if (!p.overSsh())
        return nullptr;
    const int destPort = strictPort(p.port);
    // A listen port of 0 lets the tunnel choose a free port; a non-numeric text throws before any
    // tunnel is created.
    const int listenPort = p.sshListenPort.trimmed().isEmpty() ? 0 : strictPort(p.sshListenPort);

    // The owner vector keeps the tunnel alive, and the returned raw pointer and the route lambdas
    // depend on that.
    owner.push_back(std::make_unique<SshTunnel>());
    SshTunnel* t = owner.back().get();
    t->DestPort = destPort;
    t->DestHostname = p.server;
    t->SshHostname = p.sshHost;
    // An empty or non-numeric SSH port falls back to 22.
    t->SshPort = lenientPort(p.sshPort, 22);
    t->SshLogin = p.sshUser;
    if (timeoutSeconds > 0)
        t->ConnectTimeoutSeconds = timeoutSeconds;
    Prompts& prompts = prompts_;
    t->setHostKeyQuestion([&prompts](const QString& host, int port, const QString& fingerprint) {
        const QString text = QStringLiteral("The authenticity of host \"%1:%2\" can't be established.\n"
                                            "Its key fingerprint is %3.\n"
                                            "Do you trust this host and want to connect?")
                                 .arg(host)
                                 .arg(port)
                                 .arg(fingerprint);
        return prompts.question(QStringLiteral("sshUnknownHost"), text) == Answer::Yes;
    });
    // Always throws; an empty reason is replaced by a message naming host:port.
    auto failed = [t](const QString& why) {
        throw Error(why.isEmpty() ? QStringLiteral("The SSH tunnel to %1 could not be started.").arg(hostLabel(*t))
                                  : why,
                    QStringLiteral("ESshError"));
    };

    if (!p.sshKey.isEmpty()) {
        SshKey key;
        const QString text = key.LoadText(p.sshKey);
        key.Password = p.sshPassword;
        if (text.isEmpty())
            failed(key.LastErrorText);
        // Parsing runs on its own thread while the window repaints. Text starting with "---" is
        // read as OpenSSH, anything else as PuTTY.
        runWhileRepainting([&key, &text] {
            if (text.startsWith(QLatin1String("---")))
                key.FromOpenSshPrivateKey(text);
            else
                key.FromPuttyPrivateKey(text);
        });
        if (t->SetSshAuthenticationKey(key) != 1) // its text carries the key's reason
            failed(t->LastErrorText.isEmpty() ? key.LastErrorText : t->LastErrorText);
    } else {
        t->SshPassword = p.sshPassword;
    }

    if (t->BeginAccepting(listenPort) != 1)
        failed(t->LastErrorText);
    // Rebuilt later on whatever thread reconnects: nobody can be asked there,
    // and the key was settled by this first login.
    t->setHostKeyQuestion({});

    con.setServer(QString::fromLatin1(kTunnelHost));
    if (con.provider().hasPort)
        con.setPort(t->listenPort());
    // The port is captured once so that a rebuild listens on the same port the connection already
    // points at.
    const int port = t->listenPort();
    con.setRoute(
        [t, port] {
            if (t->isAccepting())
                return;
            t->StopAccepting();
            t->StopAllTunnels(1000);
            if (t->BeginAccepting(port) != 1)
                throw Error(QStringLiteral("The SSH connection to %1 was lost and could not be made again: %2")
                                .arg(hostLabel(*t), t->LastErrorText),
                            QStringLiteral("ESshError"));
        },
        [t] {
            // An empty string means the tunnel is up; otherwise the text explains the loss, with
            // the background error when there is one.
            if (t->isAccepting())
                return QString();
            const QString why = t->backgroundErrorText();
            return why.isEmpty() ? QStringLiteral("The SSH connection to %1 was lost.").arg(hostLabel(*t))
                                 : QStringLiteral("The SSH connection to %1 was lost: %2").arg(hostLabel(*t), why);
        });
    return t;
}

void ConnectionOpener::detachTunnel(db::Connection& con)
{
    con.setRoute({}, {});
}

} // namespace pelmar
