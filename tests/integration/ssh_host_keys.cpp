// Host-key checking against ~/.ssh/known_hosts with the test sshd: an unknown
// server is put to the question (with its SHA-256 fingerprint) and recorded
// on yes; no, or no question at all, refuses it; a changed key is refused.

#include "integration/ssh_test_support.h"

#include <QProcess>
#include <sys/stat.h>

using namespace pelmar;
using namespace pelmar::test::ssh;

namespace
{

// Records each call to the host-key question callback, so a test can check after the tunnel is
// gone how often it was asked and with which host, port and fingerprint.
struct Asked {
    int count = 0;
    QString host;
    int port = 0;
    QString fingerprint;
};

// Each test gets its own home, the sshd settings and an echo server as the destination. SetUp
// never calls trustServer, so every test starts with the server unknown unless it writes
// known_hosts itself.
class SshHostKeyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        pelmar::test::isolateHome(); // a fresh ~/.ssh for every test
        server = sshServer();
        // sshServer adds a failure when its settings are missing; this assertion stops SetUp
        // there, so no test runs against empty settings.
        ASSERT_FALSE(HasFailure());
        knownHosts = QDir::homePath() + "/.ssh/known_hosts";
    }

    // The fingerprint as OpenSSH prints it.
    QString expectedFingerprint() const
    {
        QProcess p;
        p.start("ssh-keygen", {"-l", "-E", "sha256", "-f", server.hostKeyPub});
        EXPECT_TRUE(p.waitForFinished(10000));
        // ssh-keygen -l prints the bit count, the fingerprint and then the comment, so the second
        // space-separated field is the "SHA256:..." fingerprint; value(1) returns a default
        // QString instead of failing when fewer fields come back.
        return QString::fromUtf8(p.readAllStandardOutput()).split(' ').value(1);
    }

    // Keeps only the key type and base64 body of a .pub file and drops the comment. This is the
    // form the tests write into known_hosts and compare against.
    QByteArray publicKeyLine(const QString& pubFile) const
    {
        QFile f(pubFile);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << pubFile.toStdString();
        const QList<QByteArray> parts = f.readAll().trimmed().split(' ');
        return parts.value(0) + ' ' + parts.value(1);
    }

    // Points the tunnel at the echo server, loads the unencrypted Ed25519 key and listens on a
    // system-chosen port (0). It returns BeginAccepting's 1 or 0, and in these tests the host-key
    // check decides which.
    int begin(SshTunnel& tunnel, SshKey& key)
    {
        configure(tunnel, server, echo.port());
        EXPECT_EQ(useKeyFile(tunnel, key, server.key("openssh_ed25519"), QString()), 1);
        return tunnel.BeginAccepting(0);
    }

    SshServer server;
    EchoServer echo;
    QString knownHosts;
};

// The permission bits of path, including suid, sgid and sticky. A failed stat leaves st zeroed, so
// the result is then 0.
mode_t modeOf(const QString& path)
{
    struct stat st {
    };
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

TEST_F(SshHostKeyTest, AnUnknownServerIsAskedAboutAndRecordedOnYes)
{
    QDir(QDir::homePath() + "/.ssh").removeRecursively(); // created owner-only on demand
    Asked asked;
    {
        SshTunnel tunnel;
        SshKey key;
        // Answers yes, so the tunnel may record the key. The reference captures stay valid because
        // tunnel is destroyed at the end of this block, before asked is read.
        tunnel.setHostKeyQuestion([&](const QString& host, int port, const QString& fingerprint) {
            ++asked.count;
            asked.host = host;
            asked.port = port;
            asked.fingerprint = fingerprint;
            return true;
        });
        ASSERT_EQ(begin(tunnel, key), 1) << tunnel.LastErrorText.toStdString();
        EXPECT_TRUE(echoes(tunnel.listenPort(), "trusted"));
        EXPECT_EQ(tunnel.StopAllTunnels(1000), 1);
    }
    // Checked only after the block, once the tunnel object has been destroyed.
    EXPECT_EQ(asked.count, 1);
    EXPECT_EQ(asked.host, server.host);
    EXPECT_EQ(asked.port, server.port);
    EXPECT_TRUE(asked.fingerprint.startsWith("SHA256:"));
    EXPECT_EQ(asked.fingerprint, expectedFingerprint());

    QFile file(knownHosts);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "the key was recorded";
    // A server on a non-default port is listed in the bracketed [host]:port form, followed by the
    // key type and body. The file must hold exactly this one line.
    const QByteArray expectedLine =
        QStringLiteral("[%1]:%2 ").arg(server.host).arg(server.port).toUtf8() + publicKeyLine(server.hostKeyPub);
    EXPECT_EQ(file.readAll().trimmed(), expectedLine);
    EXPECT_EQ(modeOf(knownHosts), mode_t(0600));
    EXPECT_EQ(modeOf(QDir::homePath() + "/.ssh"), mode_t(0700));

    // Known now: no second question.
    SshTunnel again;
    SshKey key;
    // Any call here fails the test: a server now listed with its matching key must be accepted
    // without a question.
    again.setHostKeyQuestion([](const QString&, int, const QString&) {
        ADD_FAILURE() << "asked about a recorded server";
        return false;
    });
    EXPECT_EQ(begin(again, key), 1) << again.LastErrorText.toStdString();
    EXPECT_EQ(again.StopAllTunnels(1000), 1);
}

TEST_F(SshHostKeyTest, AnUnknownServerIsRefusedOnNoOrWhenNobodyCanBeAsked)
{
    // Counted before either tunnel exists, so the last check shows that both refused attempts left
    // no thread running.
    const int threadsBefore = threadCount();
    {
        SshTunnel tunnel;
        SshKey key;
        int asked = 0;
        tunnel.setHostKeyQuestion([&](const QString&, int, const QString&) {
            ++asked;
            return false;
        });
        EXPECT_EQ(begin(tunnel, key), 0);
        EXPECT_EQ(asked, 1);
        EXPECT_TRUE(tunnel.LastErrorText.contains("was not trusted")) << tunnel.LastErrorText.toStdString();
    }
    {
        SshTunnel tunnel;
        SshKey key;
        // No callback is set, so nobody can be asked. The unknown key is refused, and the message
        // carries the fingerprint so it can be checked by hand.
        EXPECT_EQ(begin(tunnel, key), 0);
        EXPECT_TRUE(tunnel.LastErrorText.contains("is not known")) << tunnel.LastErrorText.toStdString();
        EXPECT_TRUE(tunnel.LastErrorText.contains(expectedFingerprint()));
    }
    QFile file(knownHosts);
    // Neither refusal may write an entry; an absent or empty file both pass.
    EXPECT_TRUE(!file.exists() || file.size() == 0) << "nothing was recorded";
    EXPECT_EQ(threadCountSettled(threadsBefore), threadsBefore);
}

TEST_F(SshHostKeyTest, AChangedHostKeyIsRefused)
{
    // Recorded: another Ed25519 key, or only a key of another type.
    const struct {
        const char* what;
        QString recordedPub;
        const char* message;
    } cases[] = {
        {"other key", server.key("stranger_ed25519.pub"), "has changed"},
        {"other type", server.key("openssh_rsa.pub"), "records a key of another type"},
    };
    // Each case replaces known_hosts with one entry for the server's [host]:port that holds a key
    // other than its real host key. In the first case it is another Ed25519 key, in the second an
    // RSA key.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile file(knownHosts);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QStringLiteral("[%1]:%2 ").arg(server.host).arg(server.port).toUtf8() +
                   publicKeyLine(c.recordedPub) + '\n');
        file.close();
        SshTunnel tunnel;
        SshKey key;
        // The callback answers yes, so if the mismatch were treated as an unknown host, the wrong
        // key would be accepted and the error check would fail too.
        tunnel.setHostKeyQuestion([](const QString&, int, const QString&) {
            ADD_FAILURE() << "a changed key must not be put to the user as a new one";
            return true;
        });
        EXPECT_EQ(begin(tunnel, key), 0);
        EXPECT_TRUE(tunnel.LastErrorText.contains(c.message)) << tunnel.LastErrorText.toStdString();
        EXPECT_TRUE(tunnel.LastErrorText.contains(expectedFingerprint()));
        EXPECT_FALSE(tunnel.isAccepting());
    }
}

TEST_F(SshHostKeyTest, AChangedKeyIsRefusedWhereverItsEntryStands)
{
    // libssh alone answers "unknown" for some of these files; a Yes would
    // then have replaced the trusted key.
    const QByteArray listed = QStringLiteral("[%1]:%2").arg(server.host).arg(server.port).toUtf8();
    const QByteArray other = publicKeyLine(server.key("stranger_ed25519.pub"));
    const QByteArray entry = listed + ' ' + other + '\n';
    const QByteArray longLine = "far.example ssh-ed25519 " + QByteArray(9000, 'A') + '\n';
    // The layouts are: a very long line before the entry, a malformed entry for the same host,
    // CRLF endings after a comment line, and the entry marked @revoked followed by the same entry
    // unmarked.
    const struct {
        const char* what;
        QByteArray file;
    } cases[] = {
        {"after a 9,000-byte line", longLine + entry},
        {"after a damaged entry for the host", listed + " ssh-ed25519 AAAA!!!!\n" + entry},
        {"with CRLF endings", QByteArray("# recorded\r\n") + QByteArray(entry).replace("\n", "\r\n")},
        {"after an @revoked line", "@revoked " + entry + entry},
    };
    // Each layout is written byte for byte. The tunnel must still find the mismatching entry and
    // report "has changed".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile file(knownHosts);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.file);
        file.close();
        SshTunnel tunnel;
        SshKey key;
        tunnel.setHostKeyQuestion([](const QString&, int, const QString&) {
            ADD_FAILURE() << "a changed key must not be put to the user as a new one";
            return true;
        });
        EXPECT_EQ(begin(tunnel, key), 0);
        EXPECT_TRUE(tunnel.LastErrorText.contains("has changed")) << tunnel.LastErrorText.toStdString();
        EXPECT_FALSE(tunnel.isAccepting());
        QFile after(knownHosts);
        ASSERT_TRUE(after.open(QIODevice::ReadOnly));
        // A byte-for-byte comparison, so neither a rewritten line nor normalised CRLF endings
        // would pass.
        EXPECT_EQ(after.readAll(), c.file) << "the file is left as it was";
    }
}

TEST_F(SshHostKeyTest, AKnownHostsThatIsNoFileIsRefusedAtOnce)
{
    // Any existing file is removed first, because mkfifo fails on a path that already exists.
    QFile::remove(knownHosts);
    ASSERT_EQ(::mkfifo(QFile::encodeName(knownHosts).constData(), 0600), 0);
    SshTunnel tunnel;
    SshKey key;
    tunnel.setHostKeyQuestion([](const QString&, int, const QString&) {
        ADD_FAILURE() << "nothing can be recorded in a FIFO";
        return true;
    });
    EXPECT_EQ(begin(tunnel, key), 0); // a hang here is the fault
    EXPECT_TRUE(tunnel.LastErrorText.contains("not a regular file")) << tunnel.LastErrorText.toStdString();
    // Removes the FIFO, so no non-regular file is left at the known_hosts path.
    QFile::remove(knownHosts);
}

} // namespace
