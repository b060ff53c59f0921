// Test of the connection dialog against the real servers: PostgreSQL
// directly and through the real sshd (the servers that scripts/test starts).
#include "gui_harness.h"
#include "session_test_support.h"

#include "app/windows/session_form.h"
#include "platform/db/connection.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace pelmar;
using namespace pelmar::test;

namespace
{

struct PgServer {
    QString missing; // first: the others add to it as they are made
    QString host, port, user, password, db;
    PgServer()
        : host(needEnv("PELMAR_PG_HOST", missing)), port(needEnv("PELMAR_PG_PORT", missing)),
          user(needEnv("PELMAR_PG_USER", missing)), password(needEnv("PELMAR_PG_PASSWORD", missing)),
          db(needEnv("PELMAR_PG_DB", missing))
    {
    }
};

// A PostgreSQL connection typed into the dialog.
void enterPostgres(TsessionForm& form, const PgServer& pg)
{
    selectText(form.cbProvider, "PostgreSQL");
    form.edServer->setText(pg.host);
    form.edUser->setText(pg.user);
    form.edPass->setText(pg.password);
    form.edPort->setText(pg.port);
    form.edDatabase->setText(pg.db);
}

} // namespace

class SessionFormServerTest : public QObject
{
    Q_OBJECT
private slots:
    void testConnectsToPostgres();
    void testReportsThePlatformsMessage();
    void testThroughTheSshTunnel();
};

void SessionFormServerTest::testConnectsToPostgres()
{
    const PgServer pg;
    QVERIFY2(pg.missing.isEmpty(), qPrintable("PostgreSQL test server not configured: " + pg.missing));
    StoreFixture h;
    TsessionForm form(*h.dm);
    enterPostgres(form, pg);
    h.prompts.expect("testSucceeded");
    form.buTest->click();
    QCOMPARE(h.prompts.askedIds(), QStringList{"testSucceeded"});
    QCOMPARE(h.prompts.asked().first().text, QString("Successfully connected to Database!"));
    QVERIFY(!form.Session->connected());                          // the test leaves nothing open
    QVERIFY(h.dm->GetSessionIniFile()->ReadSections().isEmpty()); // and saves nothing

    // Any number of runs.
    h.prompts.expect("testSucceeded");
    form.buTest->click();
    QCOMPARE(h.prompts.count("testSucceeded"), 2);
}

void SessionFormServerTest::testReportsThePlatformsMessage()
{
    const PgServer pg;
    QVERIFY2(pg.missing.isEmpty(), qPrintable("PostgreSQL test server not configured: " + pg.missing));
    StoreFixture h;
    TsessionForm form(*h.dm);
    enterPostgres(form, pg);
    form.edPass->setText(pg.password + "-wrong");
    h.prompts.expect("error");
    form.buTest->click();
    QCOMPARE(h.prompts.askedIds(), QStringList{"error"});
    const QString text = h.prompts.asked().first().text;
    QVERIFY2(text.contains("password authentication failed"), qPrintable(text));
    QVERIFY(!form.Session->connected());
    QCOMPARE(form.result(), 0); // the dialog stays open
}

void SessionFormServerTest::testThroughTheSshTunnel()
{
    const PgServer pg;
    QString missing = pg.missing;
    const QString sshPort = needEnv("PELMAR_SSH_PORT", missing);
    const QString sshUser = needEnv("PELMAR_SSH_USER", missing);
    const QString keyDir = needEnv("PELMAR_SSH_KEYDIR", missing);
    QVERIFY2(missing.isEmpty(), qPrintable("Test servers not configured: " + missing));
    StoreFixture h;
    TsessionForm form(*h.dm);
    enterPostgres(form, pg);
    selectText(form.cbSessionType, "Connection over SSH Tunnel");
    form.edSshHost->setText("127.0.0.1");
    form.edSshPort->setText(sshPort);
    form.edSshUsername->setText(sshUser);
    form.edSshPassword->setText(serverEnv("PELMAR_SSH_KEY_PASSPHRASE"));
    form.cboxKey->setChecked(true);
    form.edSshKey->setText(keyDir + "/ppk3_ed25519_pass.ppk");
    const QString listen = QString::number(freePort());
    form.edSshListenPort->setText(listen);

    h.prompts.expect("sshUnknownHost", Answer::Yes); // a fresh home knows no hosts
    h.prompts.expect("testSucceeded");
    form.buTest->click();
    QCOMPARE(h.prompts.askedIds(), (QStringList{"sshUnknownHost", "testSucceeded"}));

    // The tunnel is gone again: the listen port is free.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(quint16(listen.toInt()));
    const int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::close(fd);
    QVERIFY(rc != 0);

    // With the key box clear the key is not used: the phrase becomes a
    // login password, which the server refuses.
    form.cboxKey->setChecked(false);
    h.prompts.expect("sshError");
    form.buTest->click();
    QCOMPARE(h.prompts.asked().last().id, QString("sshError"));
    QVERIFY(!h.prompts.asked().last().text.isEmpty());

    // An empty listen port: the tunnel picks one, and the test works.
    form.cboxKey->setChecked(true);
    form.edSshListenPort->clear();
    h.prompts.expect("testSucceeded");
    form.buTest->click();
    QCOMPARE(h.prompts.asked().last().id, QString("testSucceeded"));

    // A listen port another program holds: the tunnel's own message names it.
    const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in b{};
    b.sin_family = AF_INET;
    b.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof b;
    QCOMPARE(::bind(holder, reinterpret_cast<sockaddr*>(&b), sizeof b), 0);
    QCOMPARE(::listen(holder, 4), 0);
    ::getsockname(holder, reinterpret_cast<sockaddr*>(&b), &len);
    const QString taken = QString::number(ntohs(b.sin_port));
    form.edSshListenPort->setText(taken);
    h.prompts.expect("sshError");
    form.buTest->click();
    ::close(holder);
    QCOMPARE(h.prompts.asked().last().id, QString("sshError"));
    QVERIFY2(h.prompts.asked().last().text.contains(taken), qPrintable(h.prompts.asked().last().text));
    QVERIFY(!form.Session->connected());
    QVERIFY(h.prompts.unexpected().isEmpty());
}

QTEST_MAIN(SessionFormServerTest)
#include "tst_session_form_server.moc"
