// The SSH tunnel against the test sshd (scripts/servers/sshd.sh), carrying
// connections to an echo server: failures and what they leave behind,
// concurrent connections, large transfers with half-closed streams, and
// stopping.

#include "integration/ssh_test_support.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <functional>

using namespace pelmar;
using namespace pelmar::test::ssh;

namespace
{

class SshTunnelTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { pelmar::test::isolateHome(); }
    void SetUp() override
    {
        server = sshServer();
        ASSERT_FALSE(HasFailure());
        trustServer(server);
    }

    // A running tunnel to the echo server, logged in with the plain Ed25519 key.
    void begin(SshTunnel& tunnel, SshKey& key, int listenPort = 0)
    {
        configure(tunnel, server, echo.port());
        ASSERT_EQ(useKeyFile(tunnel, key, server.key("openssh_ed25519"), QString()), 1)
            << tunnel.LastErrorText.toStdString();
        ASSERT_EQ(tunnel.BeginAccepting(listenPort), 1) << tunnel.LastErrorText.toStdString();
    }

    SshServer server;
    EchoServer echo;
};

TEST_F(SshTunnelTest, FailuresGiveAMessageAndLeaveNoThreadOrPortBehind)
{
    QTemporaryDir dir;
    QFile damaged(dir.filePath("damaged.ppk"));
    {
        QFile original(server.key("ppk2_ed25519.ppk"));
        ASSERT_TRUE(original.open(QIODevice::ReadOnly));
        QByteArray text = original.readAll();
        const qsizetype privateLine = text.indexOf('\n', text.indexOf("Private-Lines")) + 1;
        text[privateLine + 10] = text[privateLine + 10] == 'A' ? 'B' : 'A'; // still base64, different bits
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
        damaged.write(text);
        damaged.close();
    }
    // A port that accepts TCP connections but never speaks SSH.
    const int silentFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    ASSERT_EQ(::bind(silentFd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(silentFd, 8), 0);
    ::getsockname(silentFd, reinterpret_cast<sockaddr*>(&a), &length);
    const int silentPort = ntohs(a.sin_port);

    using Start = std::function<int(SshTunnel&, SshKey&, int listenPort)>;
    auto withKey = [this](const QString& path, const QString& pass) -> Start {
        return [path, pass](SshTunnel& t, SshKey& k, int port) {
            return useKeyFile(t, k, path, pass) == 1 ? t.BeginAccepting(port) : 0;
        };
    };
    struct Case {
        const char* what;
        Start start;
        const char* message;
        bool occupyPort = false;
    };
    const std::vector<Case> cases = {
        {"wrong password",
         [this](SshTunnel& t, SshKey&, int port) {
             t.SshLogin = server.passwordUser.isEmpty() ? server.user : server.passwordUser;
             t.SshPassword = "not the password";
             return t.BeginAccepting(port);
         },
         "refused the password"},
        {"key not authorized", withKey(server.key("stranger_ed25519"), ""), "refused the key"},
        {"wrong pass phrase", withKey(server.key("openssh_ecdsa256_pass"), "wrong"),
         "pass phrase of the private key is wrong"},
        {"wrong pass phrase, PuTTY", withKey(server.key("ppk3_rsa_pass.ppk"), "wrong"),
         "pass phrase of the PuTTY key file is wrong"},
        {"missing key file", withKey(server.key("no_such_key"), ""), "does not exist"},
        {"damaged PuTTY key", withKey(damaged.fileName(), ""), "damaged: its MAC does not match"},
        {"listen port in use", withKey(server.key("openssh_ed25519"), ""), "already in use", true},
        {"nothing listens at the server's port",
         [this](SshTunnel& t, SshKey& k, int port) {
             t.SshPort = freePort();
             return useKeyFile(t, k, server.key("openssh_ed25519"), "") == 1 ? t.BeginAccepting(port) : 0;
         },
         "cannot be reached"},
        {"the server never answers",
         [&](SshTunnel& t, SshKey& k, int port) {
             t.SshPort = silentPort;
             t.ConnectTimeoutSeconds = 1;
             return useKeyFile(t, k, server.key("openssh_ed25519"), "") == 1 ? t.BeginAccepting(port) : 0;
         },
         "cannot be reached"},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int threadsBefore = threadCount();
        const int port = freePort();
        int blocker = -1;
        if (c.occupyPort) {
            blocker = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in b{};
            b.sin_family = AF_INET;
            b.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            b.sin_port = htons(uint16_t(port));
            ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&b), sizeof b), 0);
            ASSERT_EQ(::listen(blocker, 1), 0);
        }
        {
            SshTunnel tunnel;
            SshKey key;
            configure(tunnel, server, echo.port());
            QElapsedTimer timer;
            timer.start();
            EXPECT_EQ(c.start(tunnel, key, port), 0);
            EXPECT_LT(timer.elapsed(), 15000);
            EXPECT_TRUE(tunnel.LastErrorText.contains(c.message)) << tunnel.LastErrorText.toStdString();
            EXPECT_FALSE(tunnel.isAccepting());
            EXPECT_EQ(threadCountSettled(threadsBefore), threadsBefore);
            // What the connection code does with a failed tunnel: stop it.
            EXPECT_EQ(tunnel.StopAccepting(), 1);
            EXPECT_EQ(tunnel.StopAllTunnels(1000), 1);
        }
        if (blocker >= 0)
            ::close(blocker);
        EXPECT_TRUE(portIsFree(port));
        EXPECT_EQ(threadCountSettled(threadsBefore), threadsBefore);
    }
    ::close(silentFd);
}

TEST_F(SshTunnelTest, TenConcurrentConnectionsThroughOneTunnel)
{
    SshTunnel tunnel;
    SshKey key;
    begin(tunnel, key);
    constexpr int kConnections = 10;
    std::vector<int> fds;
    for (int i = 0; i < kConnections; ++i) {
        fds.push_back(connectLocal(tunnel.listenPort()));
        ASSERT_GE(fds.back(), 0);
    }
    // All ten are open at once; each runs its round trips in its own thread,
    // so their data interleaves on the one SSH session.
    std::vector<int> ok(kConnections, 0);
    std::vector<std::thread> clients;
    for (int i = 0; i < kConnections; ++i) {
        clients.emplace_back([&, i] {
            const std::string data = patternBytes(256 * 1024, unsigned(i));
            for (size_t at = 0; at < data.size(); at += 16384) {
                const std::string chunk = data.substr(at, 16384);
                if (!sendAll(fds[size_t(i)], chunk) || receive(fds[size_t(i)], chunk.size()) != chunk)
                    return;
            }
            ok[size_t(i)] = 1;
        });
    }
    for (auto& t : clients)
        t.join();
    for (int i = 0; i < kConnections; ++i)
        EXPECT_EQ(ok[size_t(i)], 1) << "connection " << i;
    for (int fd : fds)
        ::close(fd);
    EXPECT_EQ(tunnel.StopAccepting(), 1);
    EXPECT_EQ(tunnel.StopAllTunnels(1000), 1);
    EXPECT_TRUE(tunnel.backgroundErrorText().isEmpty()) << tunnel.backgroundErrorText().toStdString();
}

TEST_F(SshTunnelTest, LargeTransferWithHalfCloseArrivesWhole)
{
    SshTunnel tunnel;
    SshKey key;
    begin(tunnel, key);
    const int fd = connectLocal(tunnel.listenPort());
    ASSERT_GE(fd, 0);
    // Far more than the tunnel buffers and the SSH windows hold, so the
    // reader's pace has to hold back the writer.
    const std::string data = patternBytes(8 * 1024 * 1024, 7);
    std::thread writer([&] {
        sendAll(fd, data);
        ::shutdown(fd, SHUT_WR); // our end of stream must reach the echo server
    });
    const std::string back = receive(fd, data.size() + 1, 60000);
    writer.join();
    EXPECT_EQ(back.size(), data.size());
    EXPECT_TRUE(back == data);
    EXPECT_TRUE(endsWithin(fd, 5000)) << "the echo server's end of stream must come back";
    ::close(fd);
    EXPECT_EQ(tunnel.StopAllTunnels(1000), 1);
}

TEST_F(SshTunnelTest, AReaderThatPausesGetsTheRestWithoutWaiting)
{
    SshTunnel tunnel;
    SshKey key;
    begin(tunnel, key);
    // A small receive buffer, so the tunnel has to hold what the paused
    // reader does not take: its own buffer fills, then the SSH library keeps
    // the rest of the channel's data for it.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int small = 16 * 1024;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(tunnel.listenPort()));
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    const std::string data = patternBytes(16 * 1024 * 1024, 11);
    std::thread writer([&] {
        sendAll(fd, data);
        ::shutdown(fd, SHUT_WR);
    });
    // Meanwhile the echo server sends everything it can and then ends: no
    // more traffic arrives that could wake the tunnel up.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    QElapsedTimer timer;
    timer.start();
    // The tunnel's idle keepalive comes every 30 s; the rest must not wait
    // for it (a wide bound, against a stall, not a speed target).
    const std::string back = receive(fd, data.size() + 1, 20000);
    writer.join();
    EXPECT_EQ(back.size(), data.size());
    EXPECT_TRUE(back == data);
    EXPECT_LT(timer.elapsed(), 20000);
    EXPECT_TRUE(endsWithin(fd, 5000)) << "the echo server's end of stream must come back";
    ::close(fd);
    EXPECT_EQ(tunnel.StopAllTunnels(1000), 1);
}

TEST_F(SshTunnelTest, StopAllTunnelsReturnsWithinItsWaitAndLeavesNothingBehind)
{
    const int threadsBefore = threadCount();
    const int port = freePort();
    std::vector<int> fds;
    {
        SshTunnel tunnel;
        SshKey key;
        begin(tunnel, key, port);
        EXPECT_EQ(tunnel.listenPort(), port);
        EXPECT_TRUE(tunnel.isAccepting());
        EXPECT_EQ(threadCount(), threadsBefore + 1) << "one tunnel thread";
        for (int i = 0; i < 10; ++i) {
            fds.push_back(connectLocal(port));
            ASSERT_TRUE(sendAll(fds.back(), "ping"));
            ASSERT_EQ(receive(fds.back(), 4), "ping");
        }
        // A second BeginAccepting while running is refused.
        EXPECT_EQ(tunnel.BeginAccepting(port), 0);
        EXPECT_TRUE(tunnel.LastErrorText.contains("already running"));

        EXPECT_EQ(tunnel.StopAccepting(), 1);
        EXPECT_EQ(tunnel.StopAllTunnels(1000), 1);
        for (int fd : fds)
            EXPECT_TRUE(endsWithin(fd, 2000)) << "carried connections are closed";
        EXPECT_EQ(threadCountSettled(threadsBefore), threadsBefore);
        EXPECT_TRUE(portIsFree(port));

        // The same object starts again on the same port.
        ASSERT_EQ(tunnel.BeginAccepting(port), 1) << tunnel.LastErrorText.toStdString();
        EXPECT_TRUE(echoes(port, "again"));
    } // the destructor stops it
    for (int fd : fds)
        ::close(fd);
    EXPECT_EQ(threadCountSettled(threadsBefore), threadsBefore);
    EXPECT_TRUE(portIsFree(port));
}

TEST_F(SshTunnelTest, StopAcceptingKeepsTheCarriedConnections)
{
    SshTunnel tunnel;
    SshKey key;
    begin(tunnel, key);
    const int port = tunnel.listenPort();
    const int fd = connectLocal(port);
    ASSERT_TRUE(sendAll(fd, "before"));
    ASSERT_EQ(receive(fd, 6), "before");
    EXPECT_EQ(tunnel.StopAccepting(), 1);
    EXPECT_FALSE(tunnel.isAccepting());
    EXPECT_LT(connectLocal(port), 0) << "nobody listens any more";
    EXPECT_TRUE(sendAll(fd, "after"));
    EXPECT_EQ(receive(fd, 5), "after");
    EXPECT_EQ(tunnel.StopAllTunnels(1000), 1);
    EXPECT_TRUE(endsWithin(fd, 2000));
    ::close(fd);
}

TEST_F(SshTunnelTest, AnUnreachableDestinationEndsTheLocalConnectionAtOnce)
{
    SshTunnel tunnel;
    SshKey key;
    configure(tunnel, server, freePort());
    ASSERT_EQ(useKeyFile(tunnel, key, server.key("openssh_ed25519"), QString()), 1);
    ASSERT_EQ(tunnel.BeginAccepting(0), 1) << tunnel.LastErrorText.toStdString();
    const int fd = connectLocal(tunnel.listenPort());
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(endsWithin(fd, 5000));
    ::close(fd);
    EXPECT_TRUE(tunnel.backgroundErrorText().contains("could not connect to 127.0.0.1"))
        << tunnel.backgroundErrorText().toStdString();
    EXPECT_TRUE(tunnel.isAccepting()) << "one failed destination does not end the tunnel";
    EXPECT_EQ(tunnel.StopAllTunnels(1000), 1);
}

} // namespace
