#pragma once
// Shared pieces of the SSH tunnel tests: the test server's settings (from
// scripts/servers/sshd.sh), a byte echo server to tunnel to, plain socket
// helpers and the checks that nothing is left behind (threads, ports).

#include "platform/ssh/ssh_key.h"
#include "platform/ssh/ssh_tunnel.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <map>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace pelmar::test::ssh
{

struct SshServer {
    QString host;
    int port = 0;
    QString user;
    QString keyDir;
    QString passphrase;
    QString hostKeyPub;
    QString passwordUser;
    QString password;
    QString passwordSkip;

    QString key(const QString& name) const { return keyDir + QLatin1Char('/') + name; }
};

// The settings sshd.sh exports. A missing one fails the test: CI always
// starts the server.
inline SshServer sshServer()
{
    SshServer s;
    s.host = serverEnv("PELMAR_SSH_HOST");
    s.port = serverEnv("PELMAR_SSH_PORT").toInt();
    s.user = serverEnv("PELMAR_SSH_USER");
    s.keyDir = serverEnv("PELMAR_SSH_KEYDIR");
    s.passphrase = serverEnv("PELMAR_SSH_KEY_PASSPHRASE");
    s.hostKeyPub = serverEnv("PELMAR_SSH_HOST_KEY_PUB");
    s.passwordUser = serverEnv("PELMAR_SSH_PASSWORD_USER");
    s.password = serverEnv("PELMAR_SSH_PASSWORD");
    s.passwordSkip = serverEnv("PELMAR_SSH_PASSWORD_SKIP");
    if (s.host.isEmpty() || s.port == 0 || s.user.isEmpty() || s.keyDir.isEmpty() || s.hostKeyPub.isEmpty())
        ADD_FAILURE() << "The test sshd is not configured (PELMAR_SSH_* missing): run the tests through "
                         "scripts/test, which starts scripts/servers/sshd.sh";
    return s;
}

inline int threadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// Waits (briefly) for the thread count to drop back: a joined thread may
// still be listed for a moment.
inline int threadCountSettled(int expected)
{
    int count = threadCount();
    for (int i = 0; i < 200 && count != expected; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        count = threadCount();
    }
    return count;
}

inline int connectLocal(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Nobody listens on the port, and a new listener could take it.
inline bool portIsFree(int port)
{
    const int probe = connectLocal(port);
    if (probe >= 0) {
        ::close(probe);
        return false;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd, 1) == 0;
    ::close(fd);
    return ok;
}

// A port nobody listens on right now.
inline int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    ::close(fd);
    return ntohs(a.sin_port);
}

inline bool sendAll(int fd, const std::string& data)
{
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

// Reads until `size` bytes, the end of the stream or the deadline.
inline std::string receive(int fd, size_t size, int timeoutMs = 10000)
{
    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char buffer[65536];
    while (out.size() < size) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0)
            break;
        const ssize_t n = ::recv(fd, buffer, std::min(sizeof buffer, size - out.size()), 0);
        if (n <= 0)
            break;
        out.append(buffer, size_t(n));
    }
    return out;
}

// True when the peer ends the stream (end of file or reset) within the time.
inline bool endsWithin(int fd, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char buffer[4096];
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0)
            return false;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return true;
    }
}

inline std::string patternBytes(size_t size, unsigned seed)
{
    std::string s(size, '\0');
    unsigned x = seed * 2654435761u + 1;
    for (char& c : s) {
        x = x * 1103515245u + 12345u;
        c = char(x >> 16);
    }
    return s;
}

// Echoes every byte back on 127.0.0.1; after a client's end of stream it
// sends what is left and closes. One thread with a poll loop.
class EchoServer
{
public:
    EchoServer()
    {
        listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listenFd_, 64) != 0)
            ADD_FAILURE() << "echo server cannot listen";
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &length);
        port_ = ntohs(a.sin_port);
        if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0)
            ADD_FAILURE() << "pipe";
        thread_ = std::thread([this] { run(); });
    }
    ~EchoServer()
    {
        stop_ = true;
        [[maybe_unused]] ssize_t n = ::write(wake_[1], "x", 1);
        thread_.join();
        for (auto& [fd, pending] : clients_)
            ::close(fd);
        ::close(listenFd_);
        ::close(wake_[0]);
        ::close(wake_[1]);
    }
    int port() const { return port_; }

private:
    struct Client {
        std::string pending;
        bool eof = false;
    };
    void run()
    {
        while (!stop_) {
            std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listenFd_, POLLIN, 0}};
            for (auto& [fd, c] : clients_)
                fds.push_back({fd, short((c.eof ? 0 : POLLIN) | (c.pending.empty() ? 0 : POLLOUT)), 0});
            if (::poll(fds.data(), nfds_t(fds.size()), -1) < 0)
                continue;
            if (fds[1].revents & POLLIN) {
                int fd;
                while ((fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0)
                    clients_[fd] = Client{};
            }
            for (size_t i = 2; i < fds.size(); ++i) {
                auto it = clients_.find(fds[i].fd);
                Client& c = it->second;
                char buffer[65536];
                if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                    const ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
                    if (n > 0)
                        c.pending.append(buffer, size_t(n));
                    else if (n == 0 || (errno != EAGAIN && errno != EINTR))
                        c.eof = true;
                }
                if (!c.pending.empty()) {
                    const ssize_t n = ::send(fds[i].fd, c.pending.data(), c.pending.size(), MSG_NOSIGNAL);
                    if (n > 0)
                        c.pending.erase(0, size_t(n));
                    else if (errno != EAGAIN)
                        c.pending.clear(), c.eof = true;
                }
                if (c.eof && c.pending.empty()) {
                    ::close(fds[i].fd);
                    clients_.erase(it);
                }
            }
        }
    }

    int listenFd_ = -1;
    int port_ = 0;
    int wake_[2] = {-1, -1};
    std::atomic<bool> stop_{false};
    std::map<int, Client> clients_;
    std::thread thread_;
};

// Records the test server's host key in ~/.ssh/known_hosts, as a user who
// accepted it before would have.
inline void trustServer(const SshServer& s)
{
    QFile pub(s.hostKeyPub);
    ASSERT_TRUE(pub.open(QIODevice::ReadOnly)) << s.hostKeyPub.toStdString();
    const QList<QByteArray> parts = pub.readAll().trimmed().split(' ');
    ASSERT_GE(parts.size(), 2);
    QDir().mkpath(QDir::homePath() + "/.ssh");
    QFile known(QDir::homePath() + "/.ssh/known_hosts");
    ASSERT_TRUE(known.open(QIODevice::WriteOnly | QIODevice::Truncate));
    known.write(QStringLiteral("[%1]:%2 ").arg(s.host).arg(s.port).toUtf8() + parts[0] + ' ' + parts[1] + '\n');
}

inline void configure(SshTunnel& tunnel, const SshServer& s, int destPort, const QString& user = QString())
{
    tunnel.SshHostname = s.host;
    tunnel.SshPort = s.port;
    tunnel.SshLogin = user.isEmpty() ? s.user : user;
    tunnel.DestHostname = QStringLiteral("127.0.0.1");
    tunnel.DestPort = destPort;
}

// The connection code's order of steps for a key login: load the text, set
// the pass phrase, parse by the "---" test, hand the key to the tunnel.
// Answers 1 or 0 like the tunnel does; the message lands in the tunnel's
// LastErrorText.
inline int useKeyFile(SshTunnel& tunnel, SshKey& key, const QString& path, const QString& passphrase)
{
    const QString text = key.LoadText(path);
    key.Password = passphrase;
    if (text.isEmpty()) {
        tunnel.LastErrorText = key.LastErrorText;
        return 0;
    }
    if (text.startsWith(QLatin1String("---")))
        key.FromOpenSshPrivateKey(text);
    else
        key.FromPuttyPrivateKey(text);
    return tunnel.SetSshAuthenticationKey(key);
}

// One round trip through the tunnel's port.
inline bool echoes(int port, const std::string& data)
{
    const int fd = connectLocal(port);
    if (fd < 0)
        return false;
    const bool ok = sendAll(fd, data) && receive(fd, data.size()) == data;
    ::close(fd);
    return ok;
}

} // namespace pelmar::test::ssh
