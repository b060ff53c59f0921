#pragma once
// Checking an SSH server's host key against the user's ~/.ssh/known_hosts
// (the file OpenSSH uses), asking about servers not seen before and refusing
// servers whose key changed.

#include <QString>
#include <functional>

struct ssh_session_struct;

namespace pelmar
{

// Asked, on the thread that starts the tunnel, when the server's host key is
// not yet recorded: the server's host name and port and the key's SHA-256
// fingerprint ("SHA256:..."). Answering true trusts the key and records it.
using SshHostKeyQuestion = std::function<bool(const QString& host, int port, const QString& sha256Fingerprint)>;

namespace ssh
{

// $HOME/.ssh and $HOME/.ssh/known_hosts, built from $HOME (never from the
// password database, so a test or sandbox HOME is honoured).
QString sshDirectory();
QString knownHostsPath();

// Refuses (pelmar::Error) a known_hosts that exists but is not a regular
// file (a FIFO would block whoever opens it); call before libssh reads it.
void checkKnownHostsFile();

// Checks the host key of a connected session. The file is read by the
// program's own line reader first: an entry for the server with another key
// anywhere in it refuses the key as changed, whatever libssh answered. An unknown host is put to
// `question` (refused when it is empty or answers no) and on yes appended to
// known_hosts, which is created owner-only when missing. A changed key is
// refused. Throws pelmar::Error with a message for the user when the key is
// not accepted.
void verifyHostKey(ssh_session_struct* session, const QString& host, int port, const SshHostKeyQuestion& question);

} // namespace ssh
} // namespace pelmar
