// A tunnelled connection whose sshd dies: the run gets an error line naming
// the lost SSH connection and nothing hangs; once sshd is back, the next run
// rebuilds the tunnel, and opening the connection again works too. The
// test runs an sshd of its own for this, never the shared one.
#include "run_support.h"

#include "platform/db/connection.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace pelmar;
using namespace pelmar::test;

namespace
{

int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// An sshd on a port of its own, with the shared test keys authorized.
class PrivateSshd
{
public:
    ~PrivateSshd() { kill(); }

    bool start()
    {
        ::chmod(QFile::encodeName(dir_.path()).constData(), 0755);
        const QString hostKey = dir_.filePath("host_ed25519");
        if (!QFile::exists(hostKey) &&
            QProcess::execute("ssh-keygen", {"-q", "-t", "ed25519", "-N", "", "-f", hostKey}) != 0)
            return false;
        if (port_ == 0)
            port_ = freePort();
        QFile config(dir_.filePath("sshd_config"));
        if (!config.open(QIODevice::WriteOnly))
            return false;
        config.write(QString("Port %1\nListenAddress 127.0.0.1\nHostKey %2\nPidFile %3\nAuthorizedKeysFile %4\n"
                             "UsePAM no\nPasswordAuthentication no\nPubkeyAuthentication yes\n"
                             "PermitRootLogin prohibit-password\nAllowTcpForwarding yes\nPermitTTY no\n"
                             "StrictModes no\n")
                         .arg(port_)
                         .arg(hostKey, dir_.filePath("sshd.pid"), serverEnv("PELMAR_SSH_AUTHORIZED_KEYS"))
                         .toUtf8());
        config.close();
        process_ = std::make_unique<QProcess>();
        process_->start("/usr/sbin/sshd", {"-D", "-e", "-f", dir_.filePath("sshd_config")});
        if (!process_->waitForStarted(5000))
            return false;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 5000) {
            process_->waitForReadyRead(100);
            if (process_->readAllStandardError().contains("Server listening"))
                return true;
        }
        return false;
    }

    // SIGKILL to the listener and to every session process of this sshd.
    void kill()
    {
        if (process_)
            killTree(process_->processId());
        if (process_) {
            process_->waitForFinished(3000);
            process_.reset();
        }
    }

    int port() const { return port_; }

private:
    static void killTree(qint64 pid)
    {
        if (pid <= 0)
            return;
        QProcess pgrep;
        pgrep.start("pgrep", {"-P", QString::number(pid)});
        pgrep.waitForFinished(3000);
        ::kill(pid_t(pid), SIGSTOP); // no new children while we look
        for (const QByteArray& child : pgrep.readAllStandardOutput().split('\n'))
            if (!child.trimmed().isEmpty())
                killTree(child.trimmed().toLongLong());
        ::kill(pid_t(pid), SIGKILL);
    }

    QTemporaryDir dir_;
    int port_ = 0;
    std::unique_ptr<QProcess> process_;
};

} // namespace

class TunnelLossTest : public QObject
{
    Q_OBJECT
private slots:
    void aKilledSshdGivesAnErrorLineAndReopeningWorks();
};

void TunnelLossTest::aKilledSshdGivesAnErrorLineAndReopeningWorks()
{
    QVERIFY2(!serverEnv("PELMAR_SSH_AUTHORIZED_KEYS").isEmpty(), "PELMAR_SSH_* not set: run through scripts/test");
    QVERIFY2(!serverEnv("PELMAR_PG_PORT").isEmpty(), "PELMAR_PG_* not set: run through scripts/test");
    ::signal(SIGPIPE, SIG_IGN);
    PrivateSshd sshd;
    QVERIFY(sshd.start());

    Harness h;
    h.prompts.setDefaultAnswer("saveChanges", Answer::No);
    h.prompts.setDefaultAnswer("sshUnknownHost", Answer::Yes);
    auto main = h.makeMain<TestMain>();
    tiOpenOf(*main)->stop();

    storeProfile(*h.dm, sshProfile("tunnel", postgresConnection(), "127.0.0.1", sshd.port(),
                                   serverEnv("PELMAR_SSH_KEYDIR") + "/openssh_ed25519"));

    SessionTab* tab = openConnection(*main, "tunnel");
    QVERIFY(tab);
    EditorTab* ed = main->activeEditorTab();
    QVERIFY(run(ed, "select 1"));
    QVERIFY2(!lastStatus(ed).error, qPrintable(lastStatus(ed).message));

    sshd.kill();
    QElapsedTimer t;
    t.start();
    QVERIFY(run(ed, "select 2", 0, 30000));
    QVERIFY(lastStatus(ed).error);
    QVERIFY2(t.elapsed() < 30000, "the run hung on the broken tunnel");
    QCOMPARE(statusCaption(ed), QString("Status (Error)"));
    QVERIFY(run(ed, "select 3", 0, 30000)); // still an error line, not a hang
    QVERIFY(lastStatus(ed).error);
    // While sshd is down the error says what broke.
    QVERIFY2(lastStatus(ed).message.contains("SSH connection to 127.0.0.1:" + QString::number(sshd.port())) &&
                 lastStatus(ed).message.contains("lost"),
             qPrintable(lastStatus(ed).message));

    QVERIFY(sshd.start()); // the same port and host key
    // The next run on the same tab rebuilds the tunnel and works, without
    // reopening the connection.
    QVERIFY(run(ed, "select 4 as four", 0, 30000));
    QVERIFY2(!lastStatus(ed).error, qPrintable(lastStatus(ed).message));
    QCOMPARE(cell(ed, 0, 0), QString("4"));
    QCOMPARE(pcSessionsOf(*main)->count(), 1);

    // Re-opening from the manager still reconnects the same tab.
    sshd.kill();
    QVERIFY(run(ed, "select 5", 0, 30000));
    QVERIFY(lastStatus(ed).error);
    QVERIFY(sshd.start());
    QCOMPARE(openConnection(*main, "tunnel"), tab);
    QVERIFY(tab->con->connected());
    QVERIFY(run(ed, "select 6 as six"));
    QVERIFY2(!lastStatus(ed).error, qPrintable(lastStatus(ed).message));
    QCOMPARE(cell(ed, 0, 0), QString("6"));
    QVERIFY(h.prompts.unexpected().isEmpty());
    main->FormClose();
}

QTEST_MAIN(TunnelLossTest)
#include "tst_tunnel_loss_server.moc"
