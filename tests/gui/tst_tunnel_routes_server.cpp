// Where a tunnelled connection goes, through the test sshd: a listen port
// another program holds ends the opening (and nothing reaches that program),
// an empty listen port picks a free one, a database server that only the SSH
// host reaches by its own address works, and closing a tab while a statement
// runs cancels it on the server before the tunnel stops.
#include "run_support.h"

#include "platform/db/connection.h"
#include "platform/ssh/ssh_tunnel.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace pelmar;
using namespace pelmar::test;

namespace
{

// Forwards connections made to 127.0.0.2:<port> to a target; stands in for
// a database server bound to that address only.
const char* const kRelay = R"(
import socket, sys, threading
def pump(a, b):
    try:
        while True:
            d = a.recv(65536)
            if not d: break
            b.sendall(d)
    except OSError: pass
    for s in (a, b):
        try: s.shutdown(socket.SHUT_RDWR)
        except OSError: pass
l = socket.socket(); l.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
l.bind((sys.argv[1], 0)); l.listen(16)
print("ready", l.getsockname()[1], flush=True)
while True:
    c, _ = l.accept()
    u = socket.create_connection((sys.argv[2], int(sys.argv[3])))
    for x, y in ((c, u), (u, c)): threading.Thread(target=pump, args=(x, y), daemon=True).start()
)";

class Relay
{
public:
    ~Relay()
    {
        process_.kill();
        process_.waitForFinished(3000);
    }
    // The port it listens on, or 0 when it did not start.
    int start(const QString& bind, const QString& targetHost, const QString& targetPort)
    {
        process_.start("/usr/bin/python3", {"-c", QString::fromLatin1(kRelay), bind, targetHost, targetPort});
        if (!process_.waitForStarted(5000))
            return 0;
        QByteArray out;
        QElapsedTimer t;
        t.start();
        while (!out.contains('\n') && t.elapsed() < 10000 && process_.state() == QProcess::Running) {
            process_.waitForReadyRead(100);
            out += process_.readAllStandardOutput();
        }
        const QList<QByteArray> words = out.trimmed().split(' ');
        if (words.value(0) != "ready")
            qWarning("relay: %s %s", out.constData(), process_.readAllStandardError().constData());
        return words.value(0) == "ready" ? words.value(1).toInt() : 0;
    }

private:
    QProcess process_;
};

// A program of its own holding a local port (a local database, another
// tab's tunnel); it only listens, so anything that connects waits in its
// queue and can be seen there.
class Listener
{
public:
    Listener()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 16) != 0)
            return;
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~Listener() { ::close(fd_); }
    int port() const { return port_; }
    bool reached() const
    {
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

// A local port nobody listens on right now.
int unusedPort()
{
    Listener l;
    return l.port();
}

bool sshConfigured()
{
    return !serverEnv("PELMAR_SSH_PORT").isEmpty() && !serverEnv("PELMAR_PG_PORT").isEmpty();
}

QString testKey()
{
    return serverEnv("PELMAR_SSH_KEYDIR") + "/openssh_ed25519";
}

ConnectionProfile tunnelled(const QString& name, const StoredConnection& c, const QString& listenPort)
{
    return sshProfile(name, c, serverEnv("PELMAR_SSH_HOST"), serverEnv("PELMAR_SSH_PORT").toInt(), testKey(), {},
                      listenPort);
}

} // namespace

class TunnelRoutesTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void aTakenListenPortEndsTheOpening();
    void anEmptyListenPortPicksAFreeOne();
    void theDatabaseIsReachedFromTheSshHost();
    void theWindowPaintsWhileAKeyIsDecrypted();
    void closingATabCancelsItsStatementFirst_data();
    void closingATabCancelsItsStatementFirst();

private:
    std::unique_ptr<Harness> h;
    std::unique_ptr<TestMain> main;
};

void TunnelRoutesTest::init()
{
    QVERIFY2(sshConfigured(), "PELMAR_SSH_* / PELMAR_PG_* not set: run through scripts/test");
    h = std::make_unique<Harness>();
    h->prompts.setDefaultAnswer("saveChanges", Answer::No);
    h->prompts.setDefaultAnswer("sshUnknownHost", Answer::Yes);
    main = h->makeMain<TestMain>();
    tiOpenOf(*main)->stop();
}

void TunnelRoutesTest::cleanup()
{
    if (main)
        main->FormClose();
    if (h) {
        const auto& unexpected = h->prompts.unexpected();
        QVERIFY2(unexpected.isEmpty(),
                 qPrintable(unexpected.isEmpty() ? QString() : unexpected.first().id + ": " + unexpected.first().text));
    }
    main.reset();
    h.reset();
}

void TunnelRoutesTest::aTakenListenPortEndsTheOpening()
{
    // Another program (a local database, another tab's tunnel) holds the port.
    Listener other;
    const int port = other.port();
    QVERIFY(port > 0);
    storeProfile(*h->dm, tunnelled("remote", postgresConnection(), QString::number(port)));

    h->prompts.expect("connectError");
    QVERIFY(!openConnection(*main, "remote"));
    QCOMPARE(h->prompts.count("connectError"), 1);
    const QString message = h->prompts.asked().last().text;
    QVERIFY2(message.contains(QString::number(port)), qPrintable(message));
    QVERIFY2(message.startsWith("ESshError error raised, with message : "), qPrintable(message));
    QCOMPARE(pcSessionsOf(*main)->count(), 0);
    // Nothing was sent to the program that holds the port.
    QVERIFY(!other.reached());
}

void TunnelRoutesTest::anEmptyListenPortPicksAFreeOne()
{
    storeProfile(*h->dm, tunnelled("remote", postgresConnection(), QString()));
    SessionTab* tab = openConnection(*main, "remote");
    QVERIFY(tab);
    QCOMPARE(tab->tunnels.size(), size_t(1));
    QVERIFY(tab->tunnels.front()->listenPort() > 0);
    QCOMPARE(tab->con->port(), tab->tunnels.front()->listenPort());
    EditorTab* ed = main->activeEditorTab();
    QVERIFY(run(ed, "select inet_server_port()"));
    QVERIFY2(!lastStatus(ed).error, qPrintable(lastStatus(ed).message));
    QCOMPARE(cell(ed, 0, 0), serverEnv("PELMAR_PG_PORT"));
}

void TunnelRoutesTest::theDatabaseIsReachedFromTheSshHost()
{
    // Stored with the address the SSH host uses; nothing on it answers at the
    // listen port of the local machine.
    Relay relay;
    const int port = relay.start("127.0.0.2", serverEnv("PELMAR_PG_HOST"), serverEnv("PELMAR_PG_PORT"));
    QVERIFY2(port > 0, "the relay on 127.0.0.2 did not start");
    StoredConnection c = postgresConnection();
    c.server = "127.0.0.2";
    c.port = QString::number(port);
    storeProfile(*h->dm, tunnelled("inner", c, QString()));

    SessionTab* tab = openConnection(*main, "inner");
    QVERIFY(tab);
    QCOMPARE(tab->con->server(), QString("127.0.0.1"));
    EditorTab* ed = main->activeEditorTab();
    QVERIFY(run(ed, "select current_database()"));
    QVERIFY2(!lastStatus(ed).error, qPrintable(lastStatus(ed).message));
    QCOMPARE(cell(ed, 0, 0), serverEnv("PELMAR_PG_DB"));
}

void TunnelRoutesTest::theWindowPaintsWhileAKeyIsDecrypted()
{
    // A PuTTY key with costly (but accepted) Argon2 settings.
    QTemporaryDir keys;
    const QString plain = keys.filePath("id"), ppk = keys.filePath("id.ppk"), phrase = keys.filePath("phrase");
    QFile f(phrase);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("pelmar phrase");
    f.close();
    QCOMPARE(QProcess::execute("ssh-keygen", {"-q", "-t", "ed25519", "-N", "", "-f", plain}), 0);
    QCOMPARE(QProcess::execute("puttygen", {plain, "-O", "private", "--ppk-param", "memory=131072,passes=12",
                                            "--new-passphrase", phrase, "-o", ppk}),
             0);
    // Nothing listens at the SSH port: the opening fails after the key was read.
    ConnectionProfile p = sshProfile("slow key", postgresConnection(), "127.0.0.1", unusedPort(), ppk, "pelmar phrase");
    storeProfile(*h->dm, p);

    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(1);
    h->prompts.expect("connectError");
    QVERIFY(!openConnection(*main, "slow key"));
    ticker.stop();
    QVERIFY2(ticks > 0, "the main thread served no event while the key was decrypted");
    QVERIFY2(!h->prompts.asked().last().text.contains("pass phrase"), qPrintable(h->prompts.asked().last().text));
}

void TunnelRoutesTest::closingATabCancelsItsStatementFirst_data()
{
    QTest::addColumn<QString>("provider");
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("stillRunning"); // counts the statement on the server
    QTest::newRow("PostgreSQL") << "PostgreSQL"
                                << "select pg_sleep(60)"
                                << "select count(*) from pg_stat_activity "
                                   "where query = 'select pg_sleep(60)' and pid <> pg_backend_pid()";
    QTest::newRow("MariaDB") << "MySQL"
                             << "select sleep(60)"
                             << "select count(*) from information_schema.processlist "
                                "where info = 'select sleep(60)' and id <> connection_id()";
}

void TunnelRoutesTest::closingATabCancelsItsStatementFirst()
{
    QFETCH(QString, provider);
    QFETCH(QString, statement);
    QFETCH(QString, stillRunning);
    storeProfile(*h->dm, tunnelled("remote", serverConnection(provider), QString()));
    SessionTab* tab = openConnection(*main, "remote");
    QVERIFY(tab);
    EditorTab* ed = main->activeEditorTab();
    auto side = sideConnection(provider);

    pressRun(ed, statement);
    QElapsedTimer t;
    t.start();
    while (scalar(*side, stillRunning) != "1" && t.elapsed() < 20000)
        QTest::qWait(50);
    QCOMPARE(scalar(*side, stillRunning), QString("1"));

    QVERIFY(pcSessionsOf(*main)->closeTab(pcSessionsOf(*main)->indexOf(tab)));
    // A guard against a hang, not a timing check: the cancel ends it at once,
    // a statement that missed its cancel would run on for a minute.
    t.restart();
    while (scalar(*side, stillRunning) != "0" && t.elapsed() < 30000)
        QTest::qWait(100);
    QCOMPARE(scalar(*side, stillRunning), QString("0"));
}

QTEST_MAIN(TunnelRoutesTest)
#include "tst_tunnel_routes_server.moc"
