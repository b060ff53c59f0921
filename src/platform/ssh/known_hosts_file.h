#pragma once
// The program's own reading of a known_hosts file, used to decide about a
// server before trusting libssh's answer: a line of any length, CRLF endings,
// damaged lines and markers (@revoked, @cert-authority) never hide an entry
// for the server further down.

#include <QByteArray>
#include <QString>

namespace pelmar::ssh
{

enum class KnownHostVerdict {
    NotListed, // no entry names the server
    Matches,   // an entry holds exactly the server's key
    Changed,   // entries name the server, with another key of the same type (or a damaged one)
    OtherType, // entries name the server, only with keys of other types
    Revoked,   // the server's key is marked @revoked
};

// `contents` is the whole file, `hostPattern` the name the server is listed
// under ("host" for port 22, "[host]:port" otherwise), `keyType` and
// `keyBase64` the server's key as known_hosts writes them.
KnownHostVerdict judgeKnownHosts(const QByteArray& contents, const QString& hostPattern, const QByteArray& keyType,
                                 const QByteArray& keyBase64);

} // namespace pelmar::ssh
