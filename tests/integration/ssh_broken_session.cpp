// A session that breaks under the tunnel (its sshd killed) must fail the
// carried connections at once instead of leaving their clients waiting. The
// test runs an sshd of its own for this, never the shared one.

#include "integration/ssh_test_support.h"

#include <QElapsedTimer>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <sys/stat.h>

using namespace pelmar;
using namespace pelmar::test::ssh;

namespace
{

// An sshd like scripts/servers/sshd.sh's, on a port of its own.
class PrivateSshd
{
public:
    // Kills sshd and its children on destruction, so they do not outlive a test that returned
    // early from a failed ASSERT.
    ~PrivateSshd() { killAll(); }

    void start(const QString& authorizedKeys)
    {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_FALSE(authorizedKeys.isEmpty()) << "PELMAR_SSH_AUTHORIZED_KEYS is not set (scripts/servers/sshd.sh)";
        ::chmod(QFile::encodeName(dir_.path()).constData(), 0755);
        const QString hostKey = dir_.filePath("host_ed25519");
        ASSERT_EQ(QProcess::execute("ssh-keygen", {"-q", "-t", "ed25519", "-N", "", "-f", hostKey}), 0);
        port_ = freePort();
        QFile config(dir_.filePath("sshd_config"));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        config.write(QStringLiteral("Port %1\nListenAddress 127.0.0.1\nHostKey %2\nPidFile %3\n"
                                    "AuthorizedKeysFile %4\nUsePAM no\nPasswordAuthentication no\n"
                                    "PubkeyAuthentication yes\nPermitRootLogin prohibit-password\n"
                                    "AllowTcpForwarding yes\nPermitTTY no\nStrictModes no\nLogLevel VERBOSE\n")
                         .arg(port_)
                         .arg(hostKey, dir_.filePath("sshd.pid"), authorizedKeys)
                         .toUtf8());
        config.close();
        process_.start("/usr/sbin/sshd", {"-D", "-f", config.fileName(), "-E", dir_.filePath("sshd.log")});
        ASSERT_TRUE(process_.waitForStarted()) << "/usr/sbin/sshd cannot be started";
        QElapsedTimer timer;
        timer.start();
        // Each pass also fails when sshd has exited, instead of waiting out the full 10 s.
        while (!log().contains("Server listening")) {
            ASSERT_LT(timer.elapsed(), 10000) << "sshd did not start: " << log().toStdString();
            ASSERT_EQ(process_.state(), QProcess::Running) << log().toStdString();
            QThread::msleep(20);
        }
    }

    int port() const { return port_; }

    // The listener and every per-connection process it forked (they run in
    // sessions of their own, so they are found through their parent ids).
    void killAll()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        const qint64 master = process_.processId();
        // Descendants are killed before the listener.
        for (qint64 pid : descendantsOf(master))
            ::kill(pid_t(pid), SIGKILL);
        ::kill(pid_t(master), SIGKILL);
        process_.waitForFinished(5000);
    }

private:
    QString log() const
    {
        QFile f(dir_.filePath("sshd.log"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // Reads the parent pid from /proc/<pid>/stat. Parsing starts two characters after the last
    // ')', skipping a process name that may contain spaces. For "123 (sshd) S 45 ...", the fields
    // start "S 45", and fields[1] gives 45. An unreadable entry yields -1.
    static qint64 parentOf(const QString& pid)
    {
        QFile stat("/proc/" + pid + "/stat");
        if (!stat.open(QIODevice::ReadOnly))
            return -1;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        return fields.size() > 1 ? fields[1].toLongLong() : -1;
    }

    // Maps every numeric /proc entry to its parent, then walks breadth-first from root. The result
    // holds children, grandchildren and so on, but not root itself.
    static QList<qint64> descendantsOf(qint64 root)
    {
        QMap<qint64, QList<qint64>> children;
        for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
            bool isPid = false;
            const qint64 pid = entry.toLongLong(&isPid);
            if (isPid)
                children[parentOf(entry)].append(pid);
        }
        QList<qint64> found;
        QList<qint64> queue{root};
        while (!queue.isEmpty()) {
            for (qint64 child : children.value(queue.takeFirst())) {
                found.append(child);
                queue.append(child);
            }
        }
        return found;
    }

    QTemporaryDir dir_;
    QProcess process_;
    int port_ = 0;
};

TEST(SshBrokenSession, CarriedConnectionsFailAtOnceWhenTheServerDies)
{
    pelmar::test::isolateHome();
    const SshServer server = sshServer();
    ASSERT_FALSE(::testing::Test::HasFailure());
    EchoServer echo;
    PrivateSshd sshd;
    sshd.start(pelmar::test::serverEnv("PELMAR_SSH_AUTHORIZED_KEYS"));
    ASSERT_FALSE(::testing::Test::HasFailure());
    // Taken before the tunnel exists, to check at the end that its threads have all ended.
    const int threadsBefore = threadCount();

    SshTunnel tunnel;
    SshKey key;
    configure(tunnel, server, echo.port());
    tunnel.SshPort = sshd.port();
    // sshd gets a new host key on each run, so the question is always answered yes.
    tunnel.setHostKeyQuestion([](const QString&, int, const QString&) { return true; });
    ASSERT_EQ(useKeyFile(tunnel, key, server.key("openssh_ed25519"), QString()), 1);
    ASSERT_EQ(tunnel.BeginAccepting(0), 1) << tunnel.LastErrorText.toStdString();
    const int port = tunnel.listenPort();

    // Both connections prove they pass data through the tunnel before the kill; busy with five
    // bytes, idle with one.
    const int busy = connectLocal(port);
    const int idle = connectLocal(port);
    ASSERT_TRUE(sendAll(busy, "alive"));
    ASSERT_EQ(receive(busy, 5), "alive");
    ASSERT_TRUE(sendAll(idle, "x"));
    ASSERT_EQ(receive(idle, 1), "x");

    sshd.killAll();
    // Hang guards, not timings: a hanging client would wait for ever.
    EXPECT_TRUE(endsWithin(busy, 5000)) << "the busy connection still hangs";
    EXPECT_TRUE(endsWithin(idle, 5000)) << "the idle connection still hangs";
    ::close(busy);
    ::close(idle);

    QElapsedTimer timer;
    timer.start();
    // Waits at most 5 s for the tunnel to stop accepting on its own after losing its session.
    while (tunnel.isAccepting() && timer.elapsed() < 5000)
        QThread::msleep(10);
    EXPECT_FALSE(tunnel.isAccepting());
    EXPECT_TRUE(tunnel.backgroundErrorText().contains("SSH connection was lost"))
        << tunnel.backgroundErrorText().toStdString();
    EXPECT_LT(connectLocal(port), 0) << "nothing listens for a session that is gone";

    EXPECT_EQ(tunnel.StopAccepting(), 1);
    EXPECT_EQ(tunnel.StopAllTunnels(1000), 1);
    // threadCountSettled is expected to come back to the count taken before the tunnel started.
    EXPECT_EQ(threadCountSettled(threadsBefore), threadsBefore);
    EXPECT_TRUE(portIsFree(port));
}

} // namespace
