// Opening stored connections: the option rules per provider, the connect
// error message, SQLite files, and tunnelled connections through the test
// sshd to the test PostgreSQL.
#include "object_browser_support.h"

#include "platform/db/connection.h"
#include "platform/ssh/ssh_tunnel.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTreeView>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace pelmar;
using namespace pelmar::test;

namespace
{

// A connection tab without a connection yet, as NewSessionTab builds it.
SessionTab* bareTab(Tmain& main, const QString& name)
{
    // Tag is bumped before the name is built, so the new tab takes the next number (Tag 0 gives
    // "tsSession1"); optionRulesPerProvider later checks that conName is "con" plus this object
    // name.
    pcSessionsOf(main)->Tag += 1;
    auto* tab = new SessionTab(main.dm(), QString("tsSession%1").arg(pcSessionsOf(main)->Tag));
    tab->buildComponents(false);
    pcSessionsOf(main)->addPage(tab, name);
    return tab;
}

// Binds 127.0.0.1:port (0: any free port); returns the port, or -1.
int bindLoopback(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // Port 0 lets the kernel pick any free port; htons puts the requested port in network byte
    // order.
    a.sin_port = htons(quint16(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int result = -1;
    // A failed bind, for example because the port is still in use, leaves result at -1.
    // tunnelledQueries relies on this to tell whether a closed tunnel gave its port back.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        // getsockname reports the port actually bound. It differs from the requested one only when
        // port was 0.
        result = ntohs(a.sin_port);
    }
    ::close(fd);
    // The port is only probed: the socket is closed before returning, so it is released again by
    // the time the caller uses the number.
    return result;
}

int freePort()
{
    // A port the kernel found free at the moment of the call, or -1 if the bind failed.
    return bindLoopback(0);
}

} // namespace

// Each test slot gets a fresh harness and an unshown main window from init. cleanup closes the
// window and fails the test on any prompt the test did not expect.
class ConnectSessionTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void optionRulesPerProvider_data();
    void optionRulesPerProvider();
    void connectErrorIsOneMessageWithTheKindName();
    void unknownProviderEndsTheOpening();
    void sqliteFileQuestion();
    void openConnectionIsReturnedUnchanged();
    void tunnelledQueries_data();
    void tunnelledQueries();
    void tunnelFailureShowsInTheConnectError();
    void aRefusedCatalogSessionKeepsTheTab();

private:
    std::unique_ptr<Harness> h;
    std::unique_ptr<TestMain> main;
    // Holds the SQLite files of sqliteFileQuestion. It is shared by all test functions and removed
    // with the test object.
    QTemporaryDir files;
    void writeSsh(const QString& name, const QString& keyFile, const QString& password, int listenPort);
};

// Unlike openWindow, the window is never shown here; only its opening timer is stopped before the
// test starts.
void ConnectSessionTest::init()
{
    h = std::make_unique<Harness>();
    // Closing edited editors answers the save question with No, so FormClose does not wait on a
    // dialog.
    h->prompts.setDefaultAnswer("saveChanges", Answer::No);
    main = h->makeMain<TestMain>();
    tiOpenOf(*main)->stop();
}

void ConnectSessionTest::cleanup()
{
    main->FormClose();
    // Read before the harness is reset, because the list lives in h.
    const auto& unexpected = h->prompts.unexpected();
    QVERIFY2(unexpected.isEmpty(),
             qPrintable(unexpected.isEmpty() ? QString() : unexpected.first().id + ": " + unexpected.first().text));
    main.reset();
    h.reset();
}

void ConnectSessionTest::optionRulesPerProvider_data()
{
    QTest::addColumn<QString>("provider");
    QTest::addColumn<int>("sessionType");
    QTest::addColumn<QString>("dbPort");
    QTest::addColumn<int>("expectedPort");
    QTest::addColumn<QString>("expectedDatabase");
    QTest::addColumn<QString>("expectedOptions"); // name=value;...
    QTest::addColumn<int>("driverProcessKey");    // db_driver_process as stored; -1: no key
    QTest::newRow("MySQL port") << "MySQL" << 0 << "1" << 1 << "db"
                                << "UseUnicode=True" << -1;
    // "1" parses to port 1, while "33o6" is not a number and leaves the port at 0.
    QTest::newRow("MySQL port not a number") << "MySQL" << 0 << "33o6" << 0 << "db"
                                             << "UseUnicode=True" << -1;
    // The tunnel cannot start (nothing listens at its SSH port): the opening
    // ends before the connection is pointed anywhere.
    QTest::newRow("MySQL over SSH, tunnel down") << "MySQL" << 1 << "3306" << 0 << "db"
                                                 << "UseUnicode=True" << -1;
    // Access, ODBC and Oracle end with port 0 even though a port is stored.
    QTest::newRow("Access has no port") << "Access" << 0 << "1234" << 0 << "db"
                                        << "UseUnicode=True" << -1;
    // For ODBC and Oracle the stored user, not the stored database, becomes the connection's
    // database.
    QTest::newRow("ODBC: database is the user") << "ODBC" << 0 << "1234" << 0 << "alice"
                                                << "UseUnicode=True" << -1;
    QTest::newRow("Oracle: database is the user") << "Oracle" << 0 << "1521" << 0 << "alice"
                                                  << "UseUnicode=True" << -1;
    // PostgreSQL additionally gets SCHEMA=public next to UseUnicode.
    QTest::newRow("PostgreSQL schema") << "PostgreSQL" << 0 << "1" << 1 << "db"
                                       << "UseUnicode=True;SCHEMA=public" << -1;
    // The driver of an ODBC connection runs in a helper process when the
    // profile says so; the key means nothing to other providers (a section
    // that once was ODBC keeps it).
    QTest::newRow("ODBC driver in a helper process") << "ODBC" << 0 << "" << 0 << "alice"
                                                     << "UseUnicode=True;SeparateProcess=True" << 1;
    // An empty value after "=" expects option("SeparateProcess") to return empty text.
    QTest::newRow("ODBC driver in this process") << "ODBC" << 0 << "" << 0 << "alice"
                                                 << "SeparateProcess=" << 0;
    QTest::newRow("Access ignores the key") << "Access" << 0 << "" << 0 << "db"
                                            << "SeparateProcess=" << 1;
}

void ConnectSessionTest::optionRulesPerProvider()
{
    QFETCH(QString, provider);
    QFETCH(int, sessionType);
    QFETCH(QString, dbPort);
    QFETCH(int, expectedPort);
    QFETCH(QString, expectedDatabase);
    QFETCH(QString, expectedOptions);
    QFETCH(int, driverProcessKey);
    StoredConnection c;
    c.provider = provider;
    c.server = "127.0.0.1";
    c.port = dbPort;
    c.user = "alice";
    c.password = "pw";
    c.database = "db";
    storeConnection(*h->dm, "c", c);
    // Raw keys override the stored profile. The SSH settings point at a loopback port nothing
    // listens on, so the tunnel of session type 1 cannot start.
    IniFile ini(h->dm->AppDataFolder + "ConnectionManager.ini");
    ini.WriteInteger("c", "session_type", sessionType);
    ini.WriteString("c", "ssh_listen_port", "7");
    ini.WriteString("c", "ssh_hostname", "127.0.0.1");
    ini.WriteString("c", "ssh_port", QString::number(freePort())); // nothing listens: the tunnel fails
    // -1 leaves db_driver_process out of the section altogether.
    if (driverProcessKey >= 0)
        ini.WriteBool("c", "db_driver_process", driverProcessKey == 1);

    // The tab is built first so the connection settings can still be inspected on it after the
    // connect fails.
    SessionTab* tab = bareTab(*main, "c");
    h->prompts.expect("connectError"); // nothing answers at these settings
    // ConnectSession returns nullptr on failure, yet tab->con is left configured; the checks below
    // read that configuration.
    QCOMPARE(main->ConnectSession("c"), nullptr);
    QCOMPARE(h->prompts.count("connectError"), 1);
    QVERIFY(tab->con);
    QCOMPARE(tab->conName, "con" + tab->objectName());
    QCOMPARE(tab->con->providerName(), provider);
    QCOMPARE(tab->con->port(), expectedPort);
    QCOMPARE(tab->con->database(), expectedDatabase);
    QCOMPARE(tab->con->password(), QString("pw"));
    QStringList options;
    // Each name=value pair is split and compared. For example, "UseUnicode=True;SCHEMA=public"
    // checks two options.
    for (const QString& pair : expectedOptions.split(';')) {
        const QStringList kv = pair.split('=');
        QCOMPARE(tab->con->option(kv[0]), kv[1]);
    }
    // A tunnel is recorded for session type 1 even though it never started. For other session
    // types no tunnel is recorded.
    QCOMPARE(tab->tunnels.size(), size_t(sessionType == 1 ? 1 : 0));
}

void ConnectSessionTest::connectErrorIsOneMessageWithTheKindName()
{
    StoredConnection c = postgresConnection();
    // Only the password is wrong, so the server itself answers and the message carries the
    // PostgreSQL error kind.
    c.password = "wrong password";
    storeConnection(*h->dm, "pg", c);
    h->prompts.expect("connectError");
    QVERIFY(!openConnection(*main, "pg"));
    QCOMPARE(h->prompts.asked().size(), 1);
    QVERIFY2(h->prompts.asked().first().text.startsWith("EPgError error raised, with message : "),
             qPrintable(h->prompts.asked().first().text));
    QCOMPARE(pcSessionsOf(*main)->count(), 0); // the half-built tab is gone
    // Tag still counts the failed attempt, because the removed tab had taken number 1.
    QCOMPARE(pcSessionsOf(*main)->Tag, 1);
    QVERIFY(h->dm->TabWorkers.isEmpty());

    // Oracle without a client library says what to install.
    StoredConnection o;
    o.provider = "Oracle";
    o.user = "scott";
    storeConnection(*h->dm, "ora", o);
    h->prompts.expect("connectError");
    QVERIFY(!openConnection(*main, "ora"));
    QVERIFY2(h->prompts.asked().last().text.contains("libclntsh"), qPrintable(h->prompts.asked().last().text));
}

void ConnectSessionTest::unknownProviderEndsTheOpening()
{
    StoredConnection c;
    c.provider = "Foo";
    storeConnection(*h->dm, "foo", c);
    h->prompts.expect("error");
    main->dm().new_session = "foo";
    main->performClick("buSessionManager"); // guarded: the error's own message
    QCOMPARE(h->prompts.asked().size(), 1);
    QVERIFY2(h->prompts.asked().first().text.contains("Foo"), qPrintable(h->prompts.asked().first().text));
    QCOMPARE(pcSessionsOf(*main)->count(), 0);
    // The pending name is cleared although the opening failed.
    QVERIFY(main->dm().new_session.isEmpty());
}

void ConnectSessionTest::sqliteFileQuestion()
{
    const QString file = files.filePath("new.sqlite");
    storeConnection(*h->dm, "lite", sqliteConnection(file));
    // Answering No creates no file and ends the opening with a single connectError.
    h->prompts.expect("sqliteCreate", Answer::No);
    h->prompts.expect("connectError");
    QVERIFY(!openConnection(*main, "lite"));
    QCOMPARE(h->prompts.asked().first().text, QString("SQLite database not found! Create new database?"));
    QVERIFY(!QFile::exists(file));
    // The second attempt answers Yes. The file then exists and the connection has Direct set to
    // True.
    h->prompts.expect("sqliteCreate", Answer::Yes);
    SessionTab* tab = openConnection(*main, "lite");
    QVERIFY(tab);
    QVERIFY(QFile::exists(file));
    QCOMPARE(tab->con->option("Direct"), QString("True"));
}

void ConnectSessionTest::openConnectionIsReturnedUnchanged()
{
    storeConnection(*h->dm, "pg", postgresConnection());
    SessionTab* tab = openConnection(*main, "pg");
    QVERIFY(tab);
    db::Connection* con = tab->con.get();
    // Changing the stored database after opening must not touch the open connection: the same
    // object comes back with its old database.
    IniFile(h->dm->AppDataFolder + "ConnectionManager.ini").WriteString("pg", "db_database", "other");
    QCOMPARE(main->ConnectSession("pg"), con);
    QCOMPARE(con->database(), serverEnv("PELMAR_PG_DB"));
    // Found closed: the same object reconnects in place.
    con->disconnect();
    // The real database name is stored again so that the reconnect in place can succeed.
    IniFile(h->dm->AppDataFolder + "ConnectionManager.ini").WriteString("pg", "db_database", serverEnv("PELMAR_PG_DB"));
    QCOMPARE(main->ConnectSession("pg"), con);
    QVERIFY(con->connected());
    EditorTab* ed = main->activeEditorTab();
    // A statement on the reconnected object shows it is usable, not merely flagged as connected.
    QVERIFY(run(ed, "select 1"));
    QVERIFY(!lastStatus(ed).error);
}

void ConnectSessionTest::writeSsh(const QString& name, const QString& keyFile, const QString& password, int listenPort)
{
    StoredConnection c = postgresConnection();
    c.server = "127.0.0.1";
    storeProfile(*h->dm, sshProfile(name, c, serverEnv("PELMAR_SSH_HOST"), serverEnv("PELMAR_SSH_PORT").toInt(),
                                    keyFile, password, QString::number(listenPort)));
}

void ConnectSessionTest::tunnelledQueries_data()
{
    // Key files in OpenSSH and PuTTY formats. passPhrase decides whether PELMAR_SSH_KEY_PASSPHRASE
    // is passed along.
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("passPhrase");
    QTest::newRow("OpenSSH ed25519") << "openssh_ed25519" << false;
    QTest::newRow("OpenSSH rsa with pass phrase") << "openssh_rsa_pass" << true;
    QTest::newRow("PuTTY v3 ecdsa with pass phrase") << "ppk3_ecdsa256_pass.ppk" << true;
    QTest::newRow("PuTTY v2 rsa") << "ppk2_rsa.ppk" << false;
}

void ConnectSessionTest::tunnelledQueries()
{
    QFETCH(QString, key);
    QFETCH(bool, passPhrase);
    QVERIFY2(!serverEnv("PELMAR_SSH_PORT").isEmpty(), "PELMAR_SSH_* not set: run through scripts/test");
    const int listen = freePort();
    writeSsh("tunnel", serverEnv("PELMAR_SSH_KEYDIR") + "/" + key,
             passPhrase ? serverEnv("PELMAR_SSH_KEY_PASSPHRASE") : QString(), listen);
    // The test sshd's host key is accepted without asking, so the unknown-host question does not
    // stop the tunnel.
    h->prompts.setDefaultAnswer("sshUnknownHost", Answer::Yes);
    SessionTab* tab = openConnection(*main, "tunnel");
    QVERIFY(tab);
    QCOMPARE(tab->tunnels.size(), size_t(1));
    // The connection points at the local listen port, not at the PostgreSQL port.
    QCOMPARE(tab->con->port(), listen);
    EditorTab* ed = main->activeEditorTab();
    // inet_server_port() returns the port the PostgreSQL server listens on. Matching
    // PELMAR_PG_PORT shows the query reached that server through the tunnel.
    QVERIFY(run(ed, "select inet_server_port()"));
    QVERIFY2(!lastStatus(ed).error, qPrintable(lastStatus(ed).message));
    QCOMPARE(cell(ed, 0, 0), serverEnv("PELMAR_PG_PORT"));
    // Closing the tab stops the tunnel: the listen port is free again.
    QVERIFY(pcSessionsOf(*main)->closeTab(0));
    // bindLoopback returns listen only if nothing holds the port any more.
    QCOMPARE(bindLoopback(listen), listen);
}

void ConnectSessionTest::tunnelFailureShowsInTheConnectError()
{
    QVERIFY2(!serverEnv("PELMAR_SSH_PORT").isEmpty(), "PELMAR_SSH_* not set: run through scripts/test");
    // A key that needs a pass phrase, given the wrong one, makes the tunnel fail before any
    // database login.
    writeSsh("bad", serverEnv("PELMAR_SSH_KEYDIR") + "/openssh_rsa_pass", "wrong phrase", freePort());
    h->prompts.setDefaultAnswer("sshUnknownHost", Answer::Yes);
    h->prompts.expect("connectError");
    QVERIFY(!openConnection(*main, "bad"));
    QCOMPARE(h->prompts.count("connectError"), 1);
    // The failed opening leaves no tab behind.
    QCOMPARE(pcSessionsOf(*main)->count(), 0);
}

void ConnectSessionTest::aRefusedCatalogSessionKeepsTheTab()
{
    // The database takes two sessions: this test's own and the tab's
    // connection; the tab's second (catalog) session is refused.
    auto side = sideConnection();
    const QString db = serverEnv("PELMAR_PG_DB");
    scalar(*side, "create table if not exists one_session_table (id int, label text)");
    // With a limit of 2, the side connection and the tab's connection use up the database, so any
    // further session is refused.
    scalar(*side, QString("alter database %1 connection limit 2").arg(db));
    // The destructor lifts the limit and drops the table even when a QVERIFY returns early from
    // the test.
    struct Unlimit {
        db::Connection& c;
        QString db;
        ~Unlimit()
        {
            // -1 removes the connection limit.
            scalar(c, QString("alter database %1 connection limit -1").arg(db));
            scalar(c, "drop table if exists one_session_table"); // other tests list the tables
        }
    } unlimit{*side, db};

    storeConnection(*h->dm, "pg", postgresConnection());
    SessionTab* tab = openConnection(*main, "pg");
    QVERIFY2(tab, "the tab was removed although its connection works");
    QCOMPARE(pcSessionsOf(*main)->count(), 1);
    QVERIFY(tab->con->connected());
    // The refused extra session must not surface as a prompt.
    QVERIFY(h->prompts.asked().isEmpty());

    // The browser works through the tab's own connection.
    QModelIndex tables = rootCount(tab->tvObject) > 0 ? root(tab->tvObject, 0) : QModelIndex();
    QVERIFY(tables.isValid());
    QModelIndex table;
    for (int i = 0; i < childCount(tables); ++i)
        if (textOf(child(tables, i)) == "one_session_table")
            table = child(tables, i);
    QVERIFY2(table.isValid(), "the table is listed");
    tab->tvObject->expand(tables);
    tab->tvObject->expand(table);
    QVERIFY(childCount(table) > 0);
    QStringList columns;
    // The columns sit under the table's first child node, so the expected order is id, then label.
    for (int i = 0; i < childCount(child(table, 0)); ++i)
        columns << textOf(child(child(table, 0), i));
    QCOMPARE(columns, (QStringList{"id", "label"}));

    EditorTab* ed = main->activeEditorTab();
    QVERIFY(run(ed, "select count(*) from one_session_table"));
    QVERIFY2(!lastStatus(ed).error, qPrintable(lastStatus(ed).message));
    // Closing the tab releases the tab's connection before Unlimit runs its statements.
    QVERIFY(pcSessionsOf(*main)->closeTab(0));
}

QTEST_MAIN(ConnectSessionTest)
#include "tst_connect_session_server.moc"
