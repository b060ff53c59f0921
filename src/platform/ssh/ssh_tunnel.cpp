#include "platform/ssh/ssh_tunnel.h"

#include "core/error.h"
#include "platform/ssh/ssh_key.h"
#include "platform/ssh/ssh_login.h"
#include "platform/ssh/tunnel_forwarder.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pelmar
{

namespace
{

// Time StopAccepting waits for the tunnel thread to close the listener; the
// thread never blocks, so this is only a guard.
constexpr int kStopAcceptingWaitMs = 5000;

[[noreturn]] void fail(const QString& message)
{
    throw Error(message, QStringLiteral("ESshError"));
}

// A listening socket on 127.0.0.1 only; the port is returned in `port`
// (which may be 0 to pick a free one).
int openListener(int& port)
{
    if (port < 0 || port > 65535)
        fail(QStringLiteral("The listen port %1 is not a valid port number.").arg(port));
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        fail(QStringLiteral("No socket could be created: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    // Lets the port be used again at once after a stop even while old
    // connections linger in TIME_WAIT; a port another program listens on
    // still cannot be taken.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(port));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        const int err = errno;
        ::close(fd);
        if (err == EADDRINUSE)
            fail(QStringLiteral("The local port %1 is already in use; the tunnel cannot listen on 127.0.0.1:%1.")
                     .arg(port));
        fail(QStringLiteral("The tunnel cannot listen on 127.0.0.1:%1: %2")
                 .arg(port)
                 .arg(QString::fromLocal8Bit(std::strerror(err))));
    }
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    return fd;
}

} // namespace

SshTunnel::SshTunnel(QObject* parent) : QObject(parent) {}

SshTunnel::~SshTunnel() = default; // the forwarder stops and joins its thread

int SshTunnel::SetSshAuthenticationKey(const SshKey& key)
{
    if (!key.hasPrivateKey()) {
        authKey_.reset();
        LastErrorText = key.LastErrorText.isEmpty()
                            ? QStringLiteral("The SSH key cannot be used: no private key was read.")
                            : QStringLiteral("The SSH key cannot be used: %1").arg(key.LastErrorText);
        return 0;
    }
    authKey_ = key.handle();
    return 1;
}

int SshTunnel::BeginAccepting(int listenPort)
{
    if (forwarder_ && !forwarder_->finished()) {
        LastErrorText = QStringLiteral("The tunnel is already running on 127.0.0.1:%1.").arg(listenPort_);
        return 0;
    }
    forwarder_.reset(); // a finished run: its thread has ended
    backgroundError_.clear();
    int listenFd = -1;
    try {
        if (DestHostname.trimmed().isEmpty())
            fail(QStringLiteral("No destination host was given for the tunnel."));
        if (DestPort < 1 || DestPort > 65535)
            fail(QStringLiteral("The destination port %1 is not a valid port number.").arg(DestPort));
        int port = listenPort;
        listenFd = openListener(port);

        ssh::LoginRequest request;
        request.host = SshHostname;
        request.port = SshPort;
        request.user = SshLogin;
        request.password = SshPassword;
        request.key = authKey_;
        request.timeoutSeconds = ConnectTimeoutSeconds;
        request.keepaliveSeconds = KeepaliveSeconds;
        request.hostKeyQuestion = hostKeyQuestion_;
        ssh::SessionPtr session = ssh::openLoggedInSession(request);

        forwarder_ = std::make_unique<ssh::Forwarder>(std::move(session), listenFd, DestHostname.trimmed(), DestPort,
                                                      KeepaliveSeconds);
        listenFd = -1; // owned by the forwarder now
        forwarder_->start();
        listenPort_ = port;
        LastErrorText.clear();
        return 1;
    } catch (const Error& e) {
        if (listenFd >= 0)
            ::close(listenFd);
        forwarder_.reset();
        LastErrorText = e.message();
        return 0;
    }
}

int SshTunnel::StopAccepting()
{
    if (!forwarder_ || forwarder_->finished())
        return 1;
    if (!forwarder_->stopAccepting(kStopAcceptingWaitMs)) {
        LastErrorText = QStringLiteral("The tunnel did not stop listening within %1 ms.").arg(kStopAcceptingWaitMs);
        return 0;
    }
    return 1;
}

int SshTunnel::StopAllTunnels(int maxWaitMs)
{
    if (!forwarder_)
        return 1;
    if (!forwarder_->stopAll(maxWaitMs)) {
        LastErrorText = QStringLiteral("The tunnel's connections did not close within %1 ms.").arg(maxWaitMs);
        return 0;
    }
    backgroundError_ = forwarder_->errorText();
    forwarder_.reset();
    return 1;
}

bool SshTunnel::isAccepting() const
{
    return forwarder_ && forwarder_->accepting();
}

QString SshTunnel::backgroundErrorText() const
{
    return forwarder_ ? forwarder_->errorText() : backgroundError_;
}

} // namespace pelmar
