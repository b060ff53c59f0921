// A PostgreSQL query through the SSH tunnel, logged in with every key format
// the tunnel reads and with a password. The test PostgreSQL
// (scripts/servers/postgresql.sh) is reached only through the tunnel's port.

#include "integration/ssh_test_support.h"

#include <libpq-fe.h>

using namespace pelmar;
using namespace pelmar::test::ssh;

namespace
{

// Settings of the test PostgreSQL, taken from the PELMAR_PG_* environment variables.
struct PgServer {
    QString host, user, password, db;
    int port = 0;
};

PgServer pgServer()
{
    using pelmar::test::serverEnv;
    PgServer pg{serverEnv("PELMAR_PG_HOST"), serverEnv("PELMAR_PG_USER"), serverEnv("PELMAR_PG_PASSWORD"),
                serverEnv("PELMAR_PG_DB"), serverEnv("PELMAR_PG_PORT").toInt()};
    // The password is not checked, so an empty one is accepted here.
    if (pg.host.isEmpty() || pg.port == 0 || pg.user.isEmpty() || pg.db.isEmpty())
        ADD_FAILURE() << "The test PostgreSQL is not configured (PELMAR_PG_* missing): run the tests through "
                         "scripts/test, which starts scripts/servers/postgresql.sh";
    return pg;
}

// "select 1" over the tunnel's local port; the answer, or the error text.
std::string selectOneThrough(int localPort, const PgServer& pg)
{
    const QByteArray conninfo = QStringLiteral("host=127.0.0.1 port=%1 user=%2 password=%3 dbname=%4 "
                                               "connect_timeout=10 sslmode=disable")
                                    .arg(localPort)
                                    .arg(pg.user, pg.password, pg.db)
                                    .toUtf8();
    // PQconnectdb returns a connection object even on failure, so the status is checked and
    // PQfinish runs on both paths.
    PGconn* conn = PQconnectdb(conninfo.constData());
    std::string answer;
    if (PQstatus(conn) != CONNECTION_OK) {
        answer = std::string("connect: ") + PQerrorMessage(conn);
    } else {
        PGresult* result = PQexec(conn, "select 1");
        // Success needs exactly one row; the first column's text is returned, which is "1" for
        // this query. Otherwise the connection's error message is returned with a "query: "
        // prefix.
        answer = PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) == 1
                     ? PQgetvalue(result, 0, 0)
                     : std::string("query: ") + PQerrorMessage(conn);
        PQclear(result);
    }
    PQfinish(conn);
    return answer;
}

class SshPostgresTest : public ::testing::Test
{
protected:
    // Home is isolated once for the whole suite. SetUp then rewrites known_hosts before each test
    // through trustServer, so the host-key check passes without a question.
    static void SetUpTestSuite() { pelmar::test::isolateHome(); }
    void SetUp() override
    {
        server = sshServer();
        pg = pgServer();
        ASSERT_FALSE(HasFailure());
        trustServer(server);
    }

    // Runs the query through a tunnel set up by `login`, then stops it.
    void queryThroughTunnel(const std::function<int(SshTunnel&)>& login)
    {
        // The destination is PostgreSQL's host and port as the sshd side sees them.
        SshTunnel tunnel;
        tunnel.SshHostname = server.host;
        tunnel.SshPort = server.port;
        tunnel.SshLogin = server.user;
        tunnel.DestHostname = pg.host;
        tunnel.DestPort = pg.port;
        ASSERT_EQ(login(tunnel), 1) << tunnel.LastErrorText.toStdString();
        ASSERT_EQ(tunnel.BeginAccepting(0), 1) << tunnel.LastErrorText.toStdString();
        // The local port must differ from the database port, so the query cannot reach PostgreSQL
        // directly.
        EXPECT_NE(tunnel.listenPort(), pg.port);
        EXPECT_EQ(selectOneThrough(tunnel.listenPort(), pg), "1");
        EXPECT_EQ(tunnel.StopAccepting(), 1);
        EXPECT_EQ(tunnel.StopAllTunnels(1000), 1);
    }

    SshServer server;
    PgServer pg;
};

TEST_F(SshPostgresTest, QueryThroughATunnelLoggedInWithEachKeyFormat)
{
    QStringList files;
    // Five key types, each plain and with a pass phrase, in three formats make 30 names; three PEM
    // and PKCS#8 files bring the total to 33.
    for (const char* type : {"rsa", "ecdsa256", "ecdsa384", "ecdsa521", "ed25519"}) {
        for (const char* pass : {"", "_pass"}) {
            files << QStringLiteral("openssh_%1%2").arg(type, pass);
            files << QStringLiteral("ppk2_%1%2.ppk").arg(type, pass);
            files << QStringLiteral("ppk3_%1%2.ppk").arg(type, pass);
        }
    }
    files << "pem_rsa"
          << "pem_ecdsa256_pass"
          << "pkcs8_rsa_pass";
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        SshKey key;
        queryThroughTunnel([&](SshTunnel& tunnel) {
            // Files whose name contains "_pass" get the server's pass phrase; the others get an
            // empty one.
            return useKeyFile(tunnel, key, server.key(file), file.contains("_pass") ? server.passphrase : QString());
        });
    }
}

TEST_F(SshPostgresTest, QueryThroughATunnelLoggedInWithAPassword)
{
    if (!server.passwordSkip.isEmpty())
        GTEST_SKIP() << server.passwordSkip.toStdString();
    ASSERT_FALSE(server.passwordUser.isEmpty()) << "PELMAR_SSH_PASSWORD_USER is not set";
    queryThroughTunnel([&](SshTunnel& tunnel) {
        tunnel.SshLogin = server.passwordUser;
        tunnel.SshPassword = server.password;
        // A password login needs no key, so the callback only sets the credentials and reports
        // success.
        return 1;
    });
}

} // namespace
