#pragma once
// A local port forwarded through an SSH server: connections made to
// 127.0.0.1:<listen port> are carried, each over its own channel of one SSH
// session, to DestHostname:DestPort as seen from the SSH server.
//
// Members follow the tunnel component the connection code was written
// against: set the properties, then call the methods, which answer 1 for
// success and leave a text for the user in LastErrorText otherwise. All
// methods are called from one thread (the GUI thread); the data is carried by
// a thread of the tunnel's own.
//
//   SshTunnel tunnel;
//   tunnel.SshHostname = "bastion"; tunnel.SshPort = 22; tunnel.SshLogin = "me";
//   tunnel.SshPassword = "...";                  // or SetSshAuthenticationKey(key)
//   tunnel.DestHostname = "db.internal"; tunnel.DestPort = 5432;
//   tunnel.setHostKeyQuestion(askTheUser);       // unknown hosts are refused without it
//   if (tunnel.BeginAccepting(15432) != 1) show(tunnel.LastErrorText);
//   ...
//   tunnel.StopAccepting(); tunnel.StopAllTunnels(1000);

#include "platform/ssh/known_hosts.h"

#include <QObject>
#include <QString>
#include <memory>

struct ssh_key_struct;

namespace pelmar
{

class SshKey;
namespace ssh
{
class Forwarder;
}

class SshTunnel : public QObject
{
    Q_OBJECT
public:
    explicit SshTunnel(QObject* parent = nullptr);
    ~SshTunnel() override; // stops everything and waits for the tunnel thread

    QString SshHostname;
    int SshPort = 22;
    QString SshLogin;
    QString SshPassword; // password login when no key is set
    QString DestHostname;
    int DestPort = 0;
    QString LastErrorText;

    // Time allowed for reaching the server and for each login step.
    int ConnectTimeoutSeconds = 5;
    // SSH ignore messages are sent this often on the session.
    int KeepaliveSeconds = 30;

    // Asked on the calling thread, inside BeginAccepting, when the server's
    // host key is not in ~/.ssh/known_hosts yet. Without it unknown servers
    // are refused.
    void setHostKeyQuestion(SshHostKeyQuestion question) { hostKeyQuestion_ = std::move(question); }

    // Key login instead of the password: 1 when the key object holds a
    // private key (whether the server accepts it shows in BeginAccepting).
    int SetSshAuthenticationKey(const SshKey& key);

    // Listens on 127.0.0.1:listenPort (0 picks a free port), connects to the
    // SSH server, checks its host key and logs in; answers 1 once all of that
    // succeeded and the tunnel thread runs. On failure nothing is left behind
    // (no socket, no thread).
    int BeginAccepting(int listenPort);
    // Stops listening; connections already carried go on. 1 also when the
    // tunnel was not listening.
    int StopAccepting();
    // Closes every carried connection, the listening socket and the SSH
    // session, and ends the tunnel thread. 1 when that finished within
    // maxWaitMs (also when nothing ran).
    int StopAllTunnels(int maxWaitMs);

    // Listening right now (false after a stop or once the session was lost).
    bool isAccepting() const;
    // The port actually listened on by the last successful BeginAccepting.
    int listenPort() const { return listenPort_; }
    // Why the running tunnel's session ended or a connection could not be
    // carried (set on the tunnel thread); empty when nothing went wrong.
    QString backgroundErrorText() const;

private:
    std::unique_ptr<ssh::Forwarder> forwarder_;
    std::shared_ptr<ssh_key_struct> authKey_;
    SshHostKeyQuestion hostKeyQuestion_;
    int listenPort_ = 0;
    QString backgroundError_; // of the last run, kept after StopAllTunnels
};

} // namespace pelmar
