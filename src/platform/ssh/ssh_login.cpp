#include "platform/ssh/ssh_login.h"

#include "core/error.h"

#include <QFile>
#include <QStringList>
#include <algorithm>
#include <libssh/libssh.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/crypto.h>
#include <sys/socket.h>

namespace pelmar::ssh
{

namespace
{

[[noreturn]] void fail(const QString& message)
{
    throw Error(message, QStringLiteral("ESshError"));
}

QString serverLabel(const LoginRequest& r)
{
    return QStringLiteral("%1:%2").arg(r.host).arg(r.port);
}

QString errorOf(ssh_session session)
{
    return QString::fromUtf8(ssh_get_error(session));
}

void setOption(ssh_session session, ssh_options_e option, const void* value, const char* what)
{
    if (ssh_options_set(session, option, value) != SSH_OK)
        fail(QStringLiteral("The SSH option %1 could not be set: %2").arg(QLatin1String(what), errorOf(session)));
}

QString methodNames(int methods)
{
    QStringList names;
    if (methods & SSH_AUTH_METHOD_PUBLICKEY)
        names << QStringLiteral("publickey");
    if (methods & SSH_AUTH_METHOD_PASSWORD)
        names << QStringLiteral("password");
    if (methods & SSH_AUTH_METHOD_INTERACTIVE)
        names << QStringLiteral("keyboard-interactive");
    if (methods & SSH_AUTH_METHOD_GSSAPI_MIC)
        names << QStringLiteral("gssapi-with-mic");
    if (methods & SSH_AUTH_METHOD_HOSTBASED)
        names << QStringLiteral("hostbased");
    return names.isEmpty() ? QStringLiteral("none") : names.join(QStringLiteral(", "));
}

// TCP keepalive and a bound on unacknowledged data, so a dead network ends
// the session (and with it the carried connections) instead of leaving it
// hanging; the tunnel thread also sends SSH ignore messages on a timer.
void setSocketKeepalive(ssh_session session, int keepaliveSeconds)
{
    const socket_t fd = ssh_get_fd(session);
    if (fd == SSH_INVALID_SOCKET)
        return;
    const int on = 1;
    const int idle = keepaliveSeconds;
    const int interval = 10;
    const int count = 3;
    const unsigned userTimeoutMs = unsigned(std::max(20, 2 * keepaliveSeconds)) * 1000u;
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
    ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeoutMs, sizeof userTimeoutMs);
}

// Servers that hand password checks to PAM often offer only
// keyboard-interactive; its prompts get the password.
int keyboardInteractive(ssh_session session, const QByteArray& password)
{
    int rc = ssh_userauth_kbdint(session, nullptr, nullptr);
    for (int round = 0; rc == SSH_AUTH_INFO && round < 5; ++round) {
        const int prompts = ssh_userauth_kbdint_getnprompts(session);
        for (int i = 0; i < prompts; ++i) {
            if (ssh_userauth_kbdint_setanswer(session, unsigned(i), password.constData()) < 0)
                return SSH_AUTH_ERROR;
        }
        rc = ssh_userauth_kbdint(session, nullptr, nullptr);
    }
    return rc == SSH_AUTH_INFO ? SSH_AUTH_DENIED : rc;
}

// In blocking mode libssh answers SSH_AUTH_AGAIN when the login timeout ran
// out.
int checkTimeout(int rc, const LoginRequest& r)
{
    if (rc == SSH_AUTH_AGAIN)
        fail(QStringLiteral("The SSH server %1 did not answer the login within %2 seconds.")
                 .arg(serverLabel(r))
                 .arg(r.timeoutSeconds));
    return rc;
}

void logIn(ssh_session session, const LoginRequest& r)
{
    const QString server = serverLabel(r);
    int rc = checkTimeout(ssh_userauth_none(session, nullptr), r);
    if (rc == SSH_AUTH_SUCCESS)
        return;
    if (rc == SSH_AUTH_ERROR)
        fail(QStringLiteral("The SSH login at %1 failed: %2").arg(server, errorOf(session)));
    const int methods = ssh_userauth_list(session, nullptr);

    if (r.key) {
        if (!(methods & SSH_AUTH_METHOD_PUBLICKEY))
            fail(QStringLiteral("The SSH server %1 does not accept key logins (it offers: %2).")
                     .arg(server, methodNames(methods)));
        rc = checkTimeout(ssh_userauth_publickey(session, nullptr, r.key.get()), r);
        if (rc == SSH_AUTH_SUCCESS)
            return;
        if (rc == SSH_AUTH_PARTIAL)
            fail(QStringLiteral("The SSH server %1 accepted the key but asks for a further login step, which is not "
                                "supported.")
                     .arg(server));
        if (rc == SSH_AUTH_DENIED)
            fail(QStringLiteral("The SSH server %1 refused the key for the user \"%2\".").arg(server, r.user));
        fail(QStringLiteral("The SSH login at %1 failed: %2").arg(server, errorOf(session)));
    }

    if (!(methods & (SSH_AUTH_METHOD_PASSWORD | SSH_AUTH_METHOD_INTERACTIVE)))
        fail(QStringLiteral("The SSH server %1 does not accept password logins (it offers: %2).")
                 .arg(server, methodNames(methods)));
    QByteArray password = r.password.toUtf8();
    rc = SSH_AUTH_DENIED;
    if (methods & SSH_AUTH_METHOD_PASSWORD)
        rc = ssh_userauth_password(session, nullptr, password.constData());
    if (rc == SSH_AUTH_DENIED && (methods & SSH_AUTH_METHOD_INTERACTIVE))
        rc = keyboardInteractive(session, password);
    OPENSSL_cleanse(password.data(), size_t(password.size()));
    checkTimeout(rc, r);
    if (rc == SSH_AUTH_SUCCESS)
        return;
    if (rc == SSH_AUTH_DENIED || rc == SSH_AUTH_PARTIAL)
        fail(QStringLiteral("The SSH server %1 refused the password for the user \"%2\".").arg(server, r.user));
    fail(QStringLiteral("The SSH login at %1 failed: %2").arg(server, errorOf(session)));
}

} // namespace

void SessionDeleter::operator()(ssh_session_struct* session) const
{
    if (session == nullptr)
        return;
    if (ssh_is_connected(session))
        ssh_disconnect(session);
    ssh_free(session);
}

SessionPtr openLoggedInSession(const LoginRequest& r)
{
    if (r.host.trimmed().isEmpty())
        fail(QStringLiteral("No SSH server name was given."));
    if (r.port < 1 || r.port > 65535)
        fail(QStringLiteral("The SSH port %1 is not a valid port number.").arg(r.port));
    if (r.user.isEmpty())
        fail(QStringLiteral("No SSH login name was given."));

    SessionPtr session(ssh_new());
    if (!session)
        fail(QStringLiteral("No SSH session could be created."));
    ssh_session s = session.get();
    const QByteArray host = r.host.trimmed().toUtf8();
    const QByteArray user = r.user.toUtf8();
    const QByteArray sshDir = QFile::encodeName(sshDirectory());
    const QByteArray knownHosts = QFile::encodeName(knownHostsPath());
    const unsigned int port = unsigned(r.port);
    const long timeout = r.timeoutSeconds;
    const int off = 0;
    const int on = 1;
    // Everything libssh would otherwise look up in the user's files or the
    // password database is given here.
    setOption(s, SSH_OPTIONS_PROCESS_CONFIG, &off, "PROCESS_CONFIG");
    setOption(s, SSH_OPTIONS_HOST, host.constData(), "HOST");
    setOption(s, SSH_OPTIONS_PORT, &port, "PORT");
    setOption(s, SSH_OPTIONS_USER, user.constData(), "USER");
    setOption(s, SSH_OPTIONS_SSH_DIR, sshDir.constData(), "SSH_DIR");
    checkKnownHostsFile();
    setOption(s, SSH_OPTIONS_KNOWNHOSTS, knownHosts.constData(), "KNOWNHOSTS");
    setOption(s, SSH_OPTIONS_TIMEOUT, &timeout, "TIMEOUT");
    setOption(s, SSH_OPTIONS_NODELAY, &on, "NODELAY");

    if (ssh_connect(s) != SSH_OK)
        fail(QStringLiteral("The SSH server %1 cannot be reached: %2").arg(serverLabel(r), errorOf(s)));
    setSocketKeepalive(s, r.keepaliveSeconds);
    verifyHostKey(s, r.host.trimmed(), r.port, r.hostKeyQuestion);
    logIn(s, r);
    return session;
}

} // namespace pelmar::ssh
