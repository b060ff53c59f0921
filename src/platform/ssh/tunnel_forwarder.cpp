#include "platform/ssh/tunnel_forwarder.h"

#include "core/scope_exit.h"

#include <libssh/callbacks.h>
#include <libssh/libssh.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pelmar::ssh
{

namespace
{

using Clock = std::chrono::steady_clock;

// Bytes held per direction before the other side is made to wait.
constexpr size_t kMaxBuffered = 256 * 1024;
constexpr size_t kChunk = 32 * 1024;
constexpr size_t kMaxConnections = 512;
// Retry interval for work that no socket announces (a channel opened or a
// write deferred while another channel's packets were being processed).
constexpr int kRetryMs = 20;

QString systemError(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

} // namespace

// One carried local connection and its channel.
struct Forwarder::Connection {
    UniqueFd fd;
    int sourcePort = 0;
    ssh_channel channel = nullptr;
    ssh_channel_callbacks_struct callbacks{};
    bool open = false;
    std::string toClient; // from the channel, not yet written to the local socket
    size_t toClientPos = 0;
    std::string toChannel;  // from the local socket, not yet taken by the channel
    bool declined = false;  // libssh holds channel data we had no room for
    bool clientEof = false; // the local side has finished sending
    bool eofSent = false;
    bool remoteEof = false;
    bool remoteClosed = false;
    bool writeShut = false;
    bool broken = false;
    bool done = false;
    bool hangup = false;
    // A callback changed this connection since it was last served (data,
    // end or close that arrived while another connection was served): it
    // is served again before the loop waits.
    bool stirred = false;
    short revents = 0;
    size_t pollIndex = SIZE_MAX;

    size_t pending() const { return toClient.size() - toClientPos; }

    static int onData(ssh_session, ssh_channel, void* data, uint32_t len, int isStderr, void* userdata)
    {
        auto* c = static_cast<Connection*>(userdata);
        if (isStderr)
            return int(len); // direct-tcpip channels carry no second stream
        c->stirred = true;
        const size_t room = c->pending() >= kMaxBuffered ? 0 : kMaxBuffered - c->pending();
        const size_t take = std::min<size_t>(len, room);
        if (c->toClientPos > 0 && c->toClientPos == c->toClient.size()) {
            c->toClient.clear();
            c->toClientPos = 0;
        }
        c->toClient.append(static_cast<const char*>(data), take);
        c->declined = take < len;
        return int(take);
    }
    static void onEof(ssh_session, ssh_channel, void* userdata)
    {
        auto* c = static_cast<Connection*>(userdata);
        c->remoteEof = true;
        c->stirred = true;
    }
    static void onClose(ssh_session, ssh_channel, void* userdata)
    {
        auto* c = static_cast<Connection*>(userdata);
        c->remoteClosed = true;
        c->remoteEof = true;
        c->stirred = true;
    }

    // Work that no socket will announce: data libssh holds for us while
    // there is room for it (nothing more may arrive to wake the loop once
    // the far end has sent everything), or news from a callback.
    bool needsServiceNow() const { return !done && (stirred || (open && declined && pending() < kMaxBuffered)); }

    short wantedEvents() const
    {
        short events = 0;
        if (open && !clientEof && toChannel.empty() && ssh_channel_window_size(channel) > 0)
            events |= POLLIN;
        if (pending() > 0)
            events |= POLLOUT;
        return events;
    }
};

Forwarder::Forwarder(SessionPtr session, int listenFd, const QString& destHost, int destPort, int keepaliveSeconds)
    : session_(std::move(session)), listenFd_(listenFd), destHost_(destHost.toStdString()), destPort_(destPort),
      keepaliveSeconds_(std::max(1, keepaliveSeconds))
{
    wakeFd_.reset(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
}

Forwarder::~Forwarder()
{
    stopAllRequested_ = true;
    wake();
    if (thread_.joinable())
        thread_.join();
}

void Forwarder::start()
{
    thread_ = std::thread([this] { run(); });
}

void Forwarder::wake()
{
    if (wakeFd_.valid()) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wakeFd_.get(), &one, sizeof one);
    }
}

bool Forwarder::stopAccepting(int waitMs)
{
    stopAcceptRequested_ = true;
    wake();
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(std::max(0, waitMs)),
                             [this] { return !accepting_ || finished_; });
}

bool Forwarder::stopAll(int waitMs)
{
    stopAllRequested_ = true;
    wake();
    std::unique_lock lock(mutex_);
    const bool done =
        changed_.wait_for(lock, std::chrono::milliseconds(std::max(0, waitMs)), [this] { return finished_; });
    lock.unlock();
    if (done && thread_.joinable())
        thread_.join(); // the thread has nothing left to do but return
    return done;
}

bool Forwarder::accepting() const
{
    std::lock_guard lock(mutex_);
    return accepting_ && !finished_;
}

bool Forwarder::finished() const
{
    std::lock_guard lock(mutex_);
    return finished_;
}

QString Forwarder::errorText() const
{
    std::lock_guard lock(mutex_);
    return error_;
}

void Forwarder::noteError(const QString& text)
{
    std::lock_guard lock(mutex_);
    error_ = text;
}

void Forwarder::closeListener()
{
    if (listenFd_.valid()) {
        listenFd_.reset();
    }
    std::lock_guard lock(mutex_);
    accepting_ = false;
    changed_.notify_all();
}

bool Forwarder::sessionAlive() const
{
    ssh_session s = session_.get();
    if (ssh_get_fd(s) == SSH_INVALID_SOCKET || !ssh_is_connected(s))
        return false;
    return (ssh_get_status(s) & (SSH_CLOSED | SSH_CLOSED_ERROR)) == 0;
}

void Forwarder::run()
{
    // A write to a socket whose peer is gone must fail with EPIPE on this
    // thread, not raise SIGPIPE in the whole program.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    loop();
    // A lost session fails the carried connections at once: their local
    // sockets are closed, so clients see the end instead of waiting.
    for (auto& c : connections_)
        finish(*c);
    connections_.clear();
    closeListener();
    session_.reset(); // disconnects
    std::lock_guard lock(mutex_);
    finished_ = true;
    changed_.notify_all();
}

void Forwarder::loop()
{
    ssh_session s = session_.get();
    ssh_set_blocking(s, 0);
    std::unique_ptr<ssh_event_struct, decltype(&ssh_event_free)> event(ssh_event_new(), ssh_event_free);
    if (!event || ssh_event_add_session(event.get(), s) != SSH_OK || !wakeFd_.valid()) {
        noteError(QStringLiteral("The SSH tunnel could not start its event loop."));
        return;
    }
    const auto remover = onScopeExit([e = event.get(), s] { ssh_event_remove_session(e, s); });

    const auto interval = std::chrono::seconds(keepaliveSeconds_);
    auto nextKeepalive = Clock::now() + interval;
    std::vector<pollfd> fds;
    while (!stopAllRequested_) {
        if (stopAcceptRequested_ && accepting())
            closeListener();
        if (!sessionAlive()) {
            noteError(QStringLiteral("The SSH connection was lost: %1").arg(QString::fromUtf8(ssh_get_error(s))));
            return;
        }

        bool retrySoon = false;
        bool retryNow = false;
        for (auto& c : connections_)
            service(*c);
        for (auto& c : connections_) {
            retrySoon = retrySoon || (!c->done && (!c->open || !c->toChannel.empty()));
            retryNow = retryNow || c->needsServiceNow();
        }
        std::erase_if(connections_, [](const std::unique_ptr<Connection>& c) { return c->done; });

        if (Clock::now() >= nextKeepalive) {
            // Traffic on an idle session keeps NAT entries and firewalls from
            // dropping it, and reveals a dead peer through TCP_USER_TIMEOUT.
            ssh_send_ignore(s, "");
            nextKeepalive = Clock::now() + interval;
        }

        fds.clear();
        fds.push_back({wakeFd_.get(), POLLIN, 0});
        // After a failed accept (out of file descriptors, say) the listener
        // stays readable; it rests for a moment instead of spinning.
        const bool acceptNow = listenFd_.valid() && !acceptPaused_;
        acceptPaused_ = false;
        const size_t listenIndex = acceptNow ? fds.size() : SIZE_MAX;
        if (acceptNow)
            fds.push_back({listenFd_.get(), POLLIN, 0});
        else if (listenFd_.valid())
            retrySoon = true;
        const size_t sshIndex = fds.size();
        const short sshEvents = short(POLLIN | ((ssh_get_poll_flags(s) & SSH_WRITE_PENDING) ? POLLOUT : 0));
        fds.push_back({ssh_get_fd(s), sshEvents, 0});
        for (auto& c : connections_) {
            const short events = c->wantedEvents();
            c->pollIndex = fds.size();
            // A hung-up socket that we cannot serve yet would wake poll forever.
            fds.push_back({events == 0 && c->hangup ? -1 : c->fd.get(), events, 0});
        }

        const auto untilKeepalive =
            std::chrono::duration_cast<std::chrono::milliseconds>(nextKeepalive - Clock::now()).count();
        int timeout = int(std::clamp<long long>(untilKeepalive, 0, 60000));
        if (retrySoon)
            timeout = std::min(timeout, kRetryMs);
        if (retryNow)
            timeout = 0; // still polled: sockets and the SSH session are served alongside
        const int n = ::poll(fds.data(), nfds_t(fds.size()), timeout);
        if (n < 0 && errno != EINTR) {
            noteError(QStringLiteral("The SSH tunnel's poll failed: %1").arg(systemError(errno)));
            return;
        }
        if (n <= 0)
            continue;
        if (fds[0].revents) {
            uint64_t count;
            [[maybe_unused]] const ssize_t r = ::read(wakeFd_.get(), &count, sizeof count);
        }
        if (fds[sshIndex].revents)
            ssh_event_dopoll(event.get(), 0); // delivers channel data through the callbacks
        for (auto& c : connections_) {
            if (c->pollIndex < fds.size()) {
                c->revents = fds[c->pollIndex].revents;
                c->hangup = c->hangup || (c->revents & POLLHUP);
            }
        }
        if (listenIndex != SIZE_MAX && (fds[listenIndex].revents & POLLIN))
            acceptConnections();
    }
}

void Forwarder::acceptConnections()
{
    ssh_session s = session_.get();
    for (;;) {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        const int fd =
            ::accept4(listenFd_.get(), reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                noteError(QStringLiteral("A local connection could not be accepted: %1").arg(systemError(errno)));
                acceptPaused_ = true;
            }
            return;
        }
        if (connections_.size() >= kMaxConnections) {
            noteError(QStringLiteral("More than %1 connections at once; one was refused.").arg(kMaxConnections));
            ::close(fd);
            continue;
        }
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        auto c = std::make_unique<Connection>();
        c->fd.reset(fd);
        c->sourcePort = ntohs(peer.sin_port);
        c->channel = ssh_channel_new(s);
        if (c->channel == nullptr) {
            noteError(QStringLiteral("No SSH channel could be created: %1").arg(QString::fromUtf8(ssh_get_error(s))));
            continue; // the connection's socket closes with it
        }
        c->callbacks.userdata = c.get();
        c->callbacks.channel_data_function = &Connection::onData;
        c->callbacks.channel_eof_function = &Connection::onEof;
        c->callbacks.channel_close_function = &Connection::onClose;
        ssh_callbacks_init(&c->callbacks);
        ssh_set_channel_callbacks(c->channel, &c->callbacks);
        connections_.push_back(std::move(c));
        service(*connections_.back()); // sends the open request
    }
}

void Forwarder::service(Connection& c)
{
    if (c.done)
        return;
    const short revents = c.revents;
    c.revents = 0;
    c.stirred = false;
    if (!c.open) {
        if (revents & POLLERR) {
            finish(c);
            return;
        }
        const int rc = ssh_channel_open_forward(c.channel, destHost_.c_str(), destPort_, "127.0.0.1", c.sourcePort);
        if (rc == SSH_AGAIN)
            return;
        if (rc != SSH_OK) {
            noteError(QStringLiteral("The SSH server could not connect to %1:%2: %3")
                          .arg(QString::fromStdString(destHost_))
                          .arg(destPort_)
                          .arg(QString::fromUtf8(ssh_get_error(session_.get()))));
            finish(c);
            return;
        }
        c.open = true;
    }
    char buffer[kChunk];

    // Channel to local socket. Data the callback had no room for is pulled
    // once there is room again, as much as the room takes.
    while (c.declined && c.pending() < kMaxBuffered) {
        const int n =
            ssh_channel_read_nonblocking(c.channel, buffer, uint32_t(std::min(kChunk, kMaxBuffered - c.pending())), 0);
        if (n > 0)
            c.toClient.append(buffer, size_t(n));
        else
            c.declined = false;
    }
    if (c.pending() > 0) {
        const ssize_t n =
            ::send(c.fd.get(), c.toClient.data() + c.toClientPos, c.pending(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            c.toClientPos += size_t(n);
            if (c.toClientPos == c.toClient.size()) {
                c.toClient.clear();
                c.toClientPos = 0;
            }
        } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            c.broken = true;
        }
    }
    const bool remoteDone = c.remoteEof && !c.declined && c.pending() == 0;
    if (remoteDone && !c.writeShut) {
        ::shutdown(c.fd.get(), SHUT_WR);
        c.writeShut = true;
    }

    // Local socket to channel, never more than the channel's window, so a
    // write is taken whole unless a key re-exchange holds it back.
    if (!c.broken && !c.clientEof && c.toChannel.empty() && (revents & (POLLIN | POLLHUP | POLLERR))) {
        const uint32_t window = ssh_channel_window_size(c.channel);
        if (window > 0) {
            const ssize_t n = ::recv(c.fd.get(), buffer, std::min<size_t>(window, kChunk), MSG_DONTWAIT);
            if (n > 0)
                c.toChannel.assign(buffer, size_t(n));
            else if (n == 0)
                c.clientEof = true;
            else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                c.broken = true;
        }
    }
    if (!c.toChannel.empty() && !c.remoteClosed) {
        const int n = ssh_channel_write(c.channel, c.toChannel.data(), uint32_t(c.toChannel.size()));
        if (n > 0)
            c.toChannel.erase(0, size_t(n));
        else if (n == SSH_ERROR)
            c.broken = true;
    }
    if (c.clientEof && c.toChannel.empty() && !c.eofSent && !c.remoteClosed) {
        ssh_channel_send_eof(c.channel);
        c.eofSent = true;
    }

    if (c.broken || (c.eofSent && remoteDone) || (c.remoteClosed && remoteDone))
        finish(c);
}

void Forwarder::finish(Connection& c)
{
    if (c.done)
        return;
    c.done = true;
    if (c.channel != nullptr) {
        ssh_remove_channel_callbacks(c.channel, &c.callbacks);
        if (c.open && !c.remoteClosed && sessionAlive())
            ssh_channel_close(c.channel);
        ssh_channel_free(c.channel);
        c.channel = nullptr;
    }
    c.fd.reset();
}

} // namespace pelmar::ssh
