// The program's own reading of known_hosts: an entry for the server is found
// wherever it stands, and any entry with another key refuses the server.
#include "platform/ssh/known_hosts_file.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>

using namespace pelmar::ssh;

namespace
{

const QByteArray kType = "ssh-ed25519";
const QByteArray kServerKey = "AAAAC3NzaC1lZDI1NTE5AAAAIHNlcnZlci1rZXktc2VydmVyLWtleS1zZXJ2ZXIta2V5";
const QByteArray kOtherKey = "AAAAC3NzaC1lZDI1NTE5AAAAIG90aGVyLWtleS1vdGhlci1rZXktb3RoZXIta2V5LW90";
const QString kHost = "[127.0.0.1]:2222";

QByteArray entry(const QByteArray& hosts, const QByteArray& key, const QByteArray& type = kType)
{
    return hosts + ' ' + type + ' ' + key + '\n';
}

QByteArray hashed(const QByteArray& name)
{
    const QByteArray salt = "0123456789abcdefghij";
    return "|1|" + salt.toBase64() + '|' +
           QMessageAuthenticationCode::hash(name, salt, QCryptographicHash::Sha1).toBase64();
}

} // namespace

TEST(KnownHostsFile, EntriesAreFoundWhereverTheyStand)
{
    const QByteArray longLine = "far.example " + kType + ' ' + QByteArray(9000, 'A') + '\n';
    const QByteArray server = "[127.0.0.1]:2222";
    const struct {
        const char* what;
        QByteArray file;
        KnownHostVerdict verdict;
    } cases[] = {
        {"not listed", entry("other.example", kOtherKey), KnownHostVerdict::NotListed},
        {"the same key", entry(server, kServerKey), KnownHostVerdict::Matches},
        {"another key", entry(server, kOtherKey), KnownHostVerdict::Changed},
        {"after a 9,000-byte line", longLine + entry(server, kOtherKey), KnownHostVerdict::Changed},
        {"after a damaged entry for the host", server + " ssh-ed25519\n" + entry(server, kOtherKey),
         KnownHostVerdict::Changed},
        {"a damaged entry only", server + " ssh-ed25519 !!!!\n", KnownHostVerdict::Changed},
        {"with CRLF endings",
         "# keys\r\n" + entry("a.example", kOtherKey).replace("\n", "\r\n") +
             entry(server, kOtherKey).replace("\n", "\r\n"),
         KnownHostVerdict::Changed},
        {"matching with CRLF endings", entry(server, kServerKey).replace("\n", "\r\n"), KnownHostVerdict::Matches},
        {"revoked", "@revoked " + entry(server, kServerKey) + entry(server, kServerKey), KnownHostVerdict::Revoked},
        {"@revoked of another key then another key", "@revoked " + entry(server, kOtherKey) + entry(server, kOtherKey),
         KnownHostVerdict::Changed},
        {"a CA key is no host key", "@cert-authority " + entry(server, kOtherKey) + entry(server, kServerKey),
         KnownHostVerdict::Matches},
        {"one of several names", entry("db.example," + server + ",10.0.0.1", kOtherKey), KnownHostVerdict::Changed},
        {"hashed name", entry(hashed(server), kOtherKey), KnownHostVerdict::Changed},
        {"hashed name, same key", entry(hashed(server), kServerKey), KnownHostVerdict::Matches},
        {"wildcard", entry("[127.0.0.*]:2222", kOtherKey), KnownHostVerdict::Changed},
        {"negated", entry("[127.0.0.*]:2222,![127.0.0.1]:2222", kOtherKey), KnownHostVerdict::NotListed},
        {"plain host means port 22", entry("127.0.0.1", kOtherKey), KnownHostVerdict::NotListed},
        {"only another type", entry(server, "AAAAB3NzaC1yc2EAAAADAQABAAABAQ", "ssh-rsa"), KnownHostVerdict::OtherType},
        {"another type and the same key",
         entry(server, "AAAAB3NzaC1yc2EAAAADAQABAAABAQ", "ssh-rsa") + entry(server, kServerKey),
         KnownHostVerdict::Matches},
        {"the same key, then another", entry(server, kServerKey) + entry(server, kOtherKey), KnownHostVerdict::Changed},
        {"a NUL byte in a line", QByteArray("junk\0junk\n", 10) + entry(server, kOtherKey), KnownHostVerdict::Changed},
        {"no final line break", entry(server, kOtherKey).chopped(1), KnownHostVerdict::Changed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(int(judgeKnownHosts(c.file, kHost, kType, kServerKey)), int(c.verdict));
    }
}
