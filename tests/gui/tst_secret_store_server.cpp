// Secrets in the desktop's secret store, against a real Secret Service
// (gnome-keyring-daemon on a bus of its own, started by scripts/test): a
// saved connection leaves no password in ConnectionManager.ini and still
// connects; without a service, or with the preference off, the scrambled
// form as before; an old store connects unchanged and moves over only when
// the connection is saved again.
#include "run_support.h"
#include "session_test_support.h"

#include "app/windows/session_form.h"
#include "core/scrambler.h"
#include "platform/secrets/secret_service.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

using namespace pelmar;
using namespace pelmar::test;

namespace
{

// Gives an empty array when the file cannot be opened, so the contains() checks on it find
// nothing.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// init points the session bus at the test bus before opening the window. cleanup forgets every
// secret the tests may have left and unsets the variable again.
class SecretStoreServerTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void savedSecretsLeaveTheStoreAndStillConnect_data();
    void savedSecretsLeaveTheStoreAndStillConnect();
    void withoutTheServiceTheScrambledForm_data();
    void withoutTheServiceTheScrambledForm();
    void oldStoreConnectsUnchangedAndMovesOverOnSave();

private:
    // Fills the add dialog with the PostgreSQL test server (over SSH with a
    // key and its pass phrase when asked), typing the secrets, and saves.
    void saveThroughTheDialog(const QString& name, bool overSsh);
    QString storePath() const { return h->dm->AppDataFolder + "ConnectionManager.ini"; }
    bool connects(const QString& name);

    // Read once in initTestCase. It is set back into the environment wherever a step needs the
    // service after it was unset.
    QByteArray bus_;
    std::unique_ptr<Harness> h;
    std::unique_ptr<TestMain> main;
};

void SecretStoreServerTest::initTestCase()
{
    bus_ = qgetenv("PELMAR_TEST_SECRETS_BUS");
    QVERIFY2(!bus_.isEmpty(), qPrintable("PELMAR_TEST_SECRETS_BUS not set (run through scripts/test): " +
                                         qEnvironmentVariable("PELMAR_TEST_SECRETS_SKIP")));
    QVERIFY2(!serverEnv("PELMAR_PG_PASSWORD").isEmpty(), "PELMAR_PG_* not set: run through scripts/test");
}

void SecretStoreServerTest::init()
{
    // Only this test meets the Secret Service.
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus_);
    openWindow(h, main);
    // Answers the SSH unknown-host question with yes whenever it is asked.
    h->prompts.setDefaultAnswer("sshUnknownHost", Answer::Yes); // a fresh home knows no hosts
}

void SecretStoreServerTest::cleanup()
{
    // h is empty when init failed before the window existed. The bus is set again because a test
    // may have unset it, and every name and key pair is forgotten so one test's secret cannot
    // serve another.
    if (h) {
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus_);
        SecretService service;
        for (const char* name : {"kept", "kept ssh", "plain", "old"})
            for (const char* key : {"db_pass", "ssh_password"})
                service.forget(storePath(), name, key);
    }
    closeWindow(h, main);
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
}

void SecretStoreServerTest::saveThroughTheDialog(const QString& name, bool overSsh)
{
    const StoredConnection pg = postgresConnection();
    TsessionForm form(*h->dm);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTest::keyClicks(form.edSessionName, name);
    selectText(form.cbProvider, "PostgreSQL");
    form.edServer->setText(pg.server);
    form.edPort->setText(pg.port);
    form.edDatabase->setText(pg.database);
    form.edUser->setText(pg.user);
    QTest::keyClicks(form.edPass, pg.password);
    form.cbAutoCommit->setChecked(true);
    if (overSsh) {
        selectText(form.cbSessionType, "Connection over SSH Tunnel");
        form.edSshHost->setText(serverEnv("PELMAR_SSH_HOST"));
        form.edSshPort->setText(serverEnv("PELMAR_SSH_PORT"));
        form.edSshUsername->setText(serverEnv("PELMAR_SSH_USER"));
        form.cboxKey->setChecked(true);
        // The key is protected by a pass phrase, and the phrase typed into edSshPassword is what
        // ends up under ssh_password.
        form.edSshKey->setText(serverEnv("PELMAR_SSH_KEYDIR") + "/openssh_ed25519_pass");
        QTest::keyClicks(form.edSshPassword, serverEnv("PELMAR_SSH_KEY_PASSPHRASE"));
    }
    // Exactly the "saved" prompt is expected. allAnswered then confirms it was asked.
    h->prompts.expect("saved");
    QTest::mouseClick(form.buSave, Qt::LeftButton);
    QVERIFY(h->prompts.allAnswered());
}

bool SecretStoreServerTest::connects(const QString& name)
{
    if (!openConnection(*main, name))
        return false;
    EditorTab* ed = main->activeEditorTab();
    // Counts as connecting only when a query runs without an error and returns 7.
    return ed && run(ed, "select 7 as seven") && !lastStatus(ed).error && cell(ed, 0, 0) == "7";
}

void SecretStoreServerTest::savedSecretsLeaveTheStoreAndStillConnect_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("overSsh");
    QTest::newRow("password") << "kept" << false;
    QTest::newRow("password and key pass phrase") << "kept ssh" << true;
}

void SecretStoreServerTest::savedSecretsLeaveTheStoreAndStillConnect()
{
    QFETCH(QString, name);
    QFETCH(bool, overSsh);
    if (overSsh && serverEnv("PELMAR_SSH_PORT").isEmpty())
        QFAIL("PELMAR_SSH_* not set: run through scripts/test");
    saveThroughTheDialog(name, overSsh);

    const QString password = serverEnv("PELMAR_PG_PASSWORD");
    const QString phrase = serverEnv("PELMAR_SSH_KEY_PASSPHRASE");
    const QByteArray file = fileBytes(storePath());
    IniFile store(storePath());
    // The "?" default tells a missing key apart from a present one. An empty result means db_pass
    // is written but left blank.
    QCOMPARE(store.ReadString(name, "db_pass", "?"), QString());
    // db_pass_kept marks that the password lives in the Secret Service.
    QVERIFY(store.ReadBool(name, "db_pass_kept", false));
    QVERIFY(!file.contains(password.toUtf8()));
    // Neither the plain password nor its scrambled form under encrypt_key appears anywhere in the
    // raw file.
    QVERIFY(!file.contains(ScrambleText(password, h->dm->encrypt_key).toUtf8()));
    if (overSsh) {
        QCOMPARE(store.ReadString(name, "ssh_password", "?"), QString());
        QVERIFY(store.ReadBool(name, "ssh_password_kept", false));
        QVERIFY(!file.contains(phrase.toUtf8()));
        QVERIFY(!file.contains(ScrambleText(phrase, h->dm->encrypt_key).toUtf8()));
    }
    // In the Secret Service itself, under the store and the connection.
    SecretService service;
    QCOMPARE(service.find(storePath(), name, "db_pass").value_or("<none>"), password);
    if (overSsh)
        QCOMPARE(service.find(storePath(), name, "ssh_password").value_or("<none>"), phrase);

    // The file holds no password, so this connect must take it from the service.
    QVERIFY(connects(name));
}

void SecretStoreServerTest::withoutTheServiceTheScrambledForm_data()
{
    QTest::addColumn<bool>("serviceRuns");
    QTest::newRow("no Secret Service") << false;
    QTest::newRow("turned off in the preferences") << true;
}

void SecretStoreServerTest::withoutTheServiceTheScrambledForm()
{
    QFETCH(bool, serviceRuns);
    if (!serviceRuns)
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    else
        h->dm->GetConfigIniFile()->WriteBool("General", "UseSecretStore", false);
    saveThroughTheDialog("plain", false);

    IniFile store(storePath());
    const QString password = serverEnv("PELMAR_PG_PASSWORD");
    // The fallback stores exactly ScrambleText of the password under encrypt_key.
    QCOMPARE(store.ReadString("plain", "db_pass", ""), ScrambleText(password, h->dm->encrypt_key));
    QVERIFY(!store.ValueExists("plain", "db_pass_kept"));
    QVERIFY(connects("plain"));
    // The bus is restored only to check that nothing reached the service in either case.
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus_);
    QVERIFY(!SecretService().find(storePath(), "plain", "db_pass"));
}

void SecretStoreServerTest::oldStoreConnectsUnchangedAndMovesOverOnSave()
{
    // As an older build wrote it: the scrambled password in the file.
    storeConnection(*h->dm, "old", postgresConnection());
    const QByteArray before = fileBytes(storePath());
    QVERIFY(connects("old"));
    // Connecting leaves the file unchanged byte for byte, so nothing moves over on read.
    QCOMPARE(fileBytes(storePath()), before);
    QVERIFY(!SecretService().find(storePath(), "old", "db_pass"));
    QVERIFY(main->FormClose());

    // Edited and saved again: now in the Secret Service.
    h->dm->connection_name = "old";
    {
        TsessionForm form(*h->dm);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(form.edPass->text(), serverEnv("PELMAR_PG_PASSWORD"));
        // Saving under an existing name asks "overwrite". Answering Yes lets the save go on to the
        // "saved" message.
        h->prompts.expect("overwrite", Answer::Yes);
        h->prompts.expect("saved");
        QTest::mouseClick(form.buSave, Qt::LeftButton);
        QVERIFY(h->prompts.allAnswered());
    }
    IniFile store(storePath());
    QCOMPARE(store.ReadString("old", "db_pass", "?"), QString());
    QVERIFY(store.ReadBool("old", "db_pass_kept", false));
    // After the move the password is read from the service, and the connection still works.
    QVERIFY(connects("old"));
}

QTEST_MAIN(SecretStoreServerTest)
#include "tst_secret_store_server.moc"
