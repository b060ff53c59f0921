#pragma once
// The tunnel thread: it owns the SSH session and the listening socket, and
// carries every accepted local connection over its own direct-tcpip channel.
// One poll loop serves the listening socket, the local sockets and the
// session's socket, so the (not thread-safe) session is only ever touched by
// this thread. Other threads talk to it through flags and a wake-up eventfd.

#include "core/unique_fd.h"

#include "platform/ssh/ssh_login.h"

#include <QString>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pelmar::ssh
{

class Forwarder
{
public:
    // Takes over the logged-in session and the listening socket.
    Forwarder(SessionPtr session, int listenFd, const QString& destHost, int destPort, int keepaliveSeconds);
    ~Forwarder(); // stops the thread and waits for it
    Forwarder(const Forwarder&) = delete;
    Forwarder& operator=(const Forwarder&) = delete;

    void start();
    // Closes the listening socket; carried connections go on. False when the
    // thread did not confirm within waitMs.
    bool stopAccepting(int waitMs);
    // Closes every carried connection, ends the session and the thread. False
    // when the thread did not end within waitMs (it still ends later).
    bool stopAll(int waitMs);

    bool accepting() const;
    bool finished() const;
    // Why the session ended on its own, or the last connection that could not
    // be carried; empty when nothing went wrong.
    QString errorText() const;

private:
    struct Connection;

    void run();
    void loop();
    void acceptConnections();
    void service(Connection& c);
    void finish(Connection& c);
    void closeListener();
    void wake();
    void noteError(const QString& text);
    bool sessionAlive() const;

    SessionPtr session_;
    UniqueFd listenFd_;
    std::string destHost_;
    int destPort_;
    int keepaliveSeconds_;
    UniqueFd wakeFd_;
    bool acceptPaused_ = false;
    std::vector<std::unique_ptr<Connection>> connections_;
    std::thread thread_;

    std::atomic<bool> stopAcceptRequested_{false};
    std::atomic<bool> stopAllRequested_{false};
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool accepting_ = true;
    bool finished_ = false;
    QString error_;
};

} // namespace pelmar::ssh
