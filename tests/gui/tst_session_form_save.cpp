// The connection dialog saving: an empty name, an existing name, the keys
// in the store's order, and the ODBC driver's helper process.
#include "gui_harness.h"
#include "session_test_support.h"

#include "app/windows/session_form.h"
#include "core/scrambler.h"
#include "platform/db/connection.h"
#include "platform/db/provider.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

using namespace pelmar;
using namespace pelmar::test;

class SessionFormSaveTest : public QObject
{
    Q_OBJECT
private slots:
    void saveWithAnEmptyNameStaysOpen();
    void saveOverAnExistingName_data();
    void saveOverAnExistingName();
    void saveWritesTheKeysInStoreOrder();
    void odbcDriverRunsInASeparateProcessUnlessUnchecked();
};

// Save with an empty name must show one message, return focus to the name field from the server
// field, keep the dialog open and write nothing.
void SessionFormSaveTest::saveWithAnEmptyNameStaysOpen()
{
    StoreFixture h;
    TsessionForm form(*h.dm);
    form.show();
    form.edServer->setFocus();
    h.prompts.expect("emptyName");
    form.buSave->click();
    QCOMPARE(h.prompts.asked().size(), 1);
    QCOMPARE(h.prompts.asked().first().text, QString("Connection Name can not be empty!"));
    QVERIFY(form.isVisible());
    QCOMPARE(form.focusWidget(), form.edSessionName);
    QVERIFY(h.dm->GetSessionIniFile()->ReadSections().isEmpty());
}

void SessionFormSaveTest::saveOverAnExistingName_data()
{
    // One row declines the overwrite and one accepts it.
    QTest::addColumn<bool>("overwrite");
    QTest::newRow("No keeps the store and the dialog") << false;
    QTest::newRow("Yes rewrites and closes") << true;
}

void SessionFormSaveTest::saveOverAnExistingName()
{
    QFETCH(bool, overwrite);
    StoreFixture h;
    {
        auto store = h.dm->GetSessionIniFile();
        // "Reports" is seeded as an SSH MySQL connection next to "Other". This lets the test see
        // what an overwrite rewrites and what it leaves in place.
        store->WriteInteger("Reports", "session_type", 1);
        store->WriteString("Reports", "ssh_hostname", "bastion");
        store->WriteString("Reports", "db_provider", "MySQL");
        store->WriteString("Other", "db_provider", "SQLite");
    }
    const QStringList before = h.storeLines();

    TsessionForm form(*h.dm); // add mode; the name differs only in letter case
    form.show();
    form.edSessionName->setText("REPORTS");
    selectText(form.cbProvider, "SQLite");
    form.edDatabase->setText("/data/reports.db");
    // Only the Yes row queues a "saved" prompt. The No row must stop right after the question.
    h.prompts.expect("overwrite", overwrite ? Answer::Yes : Answer::No);
    if (overwrite)
        h.prompts.expect("saved");
    form.buSave->click();

    QCOMPARE(h.prompts.asked().first().text,
             QString("Database connection with name \"REPORTS\" already exists. Overwrite?"));
    // Every scripted answer must have been consumed, and no unscripted prompt may appear.
    QVERIFY(h.prompts.allAnswered());
    QVERIFY(h.prompts.unexpected().isEmpty());
    if (!overwrite) {
        QVERIFY(form.isVisible());
        QCOMPARE(h.storeLines(), before);
        return;
    }
    QCOMPARE(h.prompts.asked().last().text, QString("Connection \"REPORTS\" saved!"));
    QCOMPARE(form.result(), int(QDialog::Accepted));
    QVERIFY(form.isHidden());
    auto store = h.dm->GetSessionIniFile();
    // The section keeps its stored spelling "Reports" and its place before "Other"; no second
    // "REPORTS" section is added.
    QCOMPARE(store->ReadSections(), (QStringList{"Reports", "Other"})); // one connection, not two
    // session_type drops from 1 to 0 because the form's method is the direct one.
    QCOMPARE(store->ReadInteger("Reports", "session_type", -1), 0);
    QCOMPARE(store->ReadString("Reports", "db_provider", ""), QString("SQLite"));
    QCOMPARE(store->ReadString("Reports", "db_database", ""), QString("/data/reports.db"));
    // A direct connection saved over an SSH one leaves the old SSH lines.
    QCOMPARE(store->ReadString("Reports", "ssh_hostname", ""), QString("bastion"));
}

// Saves an SSH connection and compares the whole store line by line: the key order, the scrambled
// secrets, the empty key path and numbers stored as typed. A reopened edit form must then show the
// same values.
void SessionFormSaveTest::saveWritesTheKeysInStoreOrder()
{
    StoreFixture h;
    const quint16 key = h.dm->encrypt_key;
    TsessionForm form(*h.dm);
    form.edSessionName->setText("Tunnelled");
    selectText(form.cbSessionType, "Connection over SSH Tunnel");
    form.edSshHost->setText("bastion");
    form.edSshPort->setText("22x"); // not checked on save: stored as typed
    form.edSshUsername->setText("jump");
    form.edSshPassword->setText("ssh pw");
    form.edSshListenPort->setText("15432");
    selectText(form.cbProvider, "PostgreSQL");
    form.edServer->setText("localhost");
    form.edUser->setText("app");
    form.edPass->setText("db pw");
    form.edPort->setText("5432");
    form.edDatabase->setText("sales");
    // "Testing" is stored as environment 1.
    selectText(form.cbEnvironment, "Testing");
    form.cbUseUnicode->setChecked(true);
    h.prompts.expect("saved");
    form.buSave->click();
    QVERIFY(h.prompts.unexpected().isEmpty());
    QCOMPARE(form.result(), int(QDialog::Accepted));

    // The header and every key are compared in order, so a key that is added, dropped or moved
    // fails the test.
    const QStringList expected = {"[Tunnelled]",
                                  "session_type=1",
                                  "ssh_hostname=bastion",
                                  "ssh_port=22x",
                                  "ssh_username=jump",
                                  "ssh_password=" + ScrambleText("ssh pw", key),
                                  "ssh_key=", // no key: an empty value
                                  "ssh_listen_port=15432",
                                  "db_provider=PostgreSQL",
                                  "db_server=localhost",
                                  "db_user=app",
                                  "db_pass=" + ScrambleText("db pw", key),
                                  "db_port=5432",
                                  "db_database=sales",
                                  "db_environment=1",
                                  "db_auto_commit=0",
                                  "db_use_unicode=1"};
    QCOMPARE(h.storeLines(), expected);
    QVERIFY(!h.storeLines().join('\n').contains("pw")); // no secret in clear

    // And the edit dialog shows exactly what was saved.
    h.dm->connection_name = "Tunnelled";
    TsessionForm edit(*h.dm);
    // fields() reads back what each form shows, so the saved form and the reopened edit form must
    // agree, including the unchecked "22x".
    ConnectionProfile saved = form.fields();
    ConnectionProfile shown = edit.fields();
    QCOMPARE(shown.sshPassword, saved.sshPassword);
    QCOMPARE(shown.password, saved.password);
    QCOMPARE(shown.sshPort, saved.sshPort);
    QCOMPARE(shown.environment, 1);
    QVERIFY(!edit.cboxKey->isChecked());
}

// The driver-process box is enabled only for ODBC and starts checked for a new connection. Its
// state is stored as db_driver_process and decides how Test opens the session.
void SessionFormSaveTest::odbcDriverRunsInASeparateProcessUnlessUnchecked()
{
    StoreFixture h;
    TsessionForm form(*h.dm);
    form.show();
    QCOMPARE(form.cbDriverProcess->text(), QString("Run the driver in a separate process"));
    selectText(form.cbProvider, "PostgreSQL");
    QVERIFY(!form.cbDriverProcess->isEnabled());
    selectText(form.cbProvider, "ODBC");
    QVERIFY(form.cbDriverProcess->isEnabled());
    QVERIFY(form.cbDriverProcess->isChecked()); // on for a new ODBC connection

    // Each case gives a section name, whether the box is clicked off before saving, and the value
    // then expected in the store.
    struct Case {
        const char* name;
        bool click; // the user unchecks the box
        const char* stored;
    } cases[] = {{"Separate", false, "1"}, {"InProcess", true, "0"}};
    for (const Case& c : cases) {
        form.edSessionName->setText(c.name);
        // The box is set back to checked before each case so the click always starts from the
        // default; the click at x=8 unticks it.
        form.cbDriverProcess->setChecked(true);
        if (c.click)
            QTest::mouseClick(form.cbDriverProcess, Qt::LeftButton, {}, QPoint(8, form.cbDriverProcess->height() / 2));
        h.prompts.expect("saved");
        form.buSave->click();
        auto store = h.dm->GetSessionIniFile();
        // The "missing" default means an absent key cannot pass as "0" or "1".
        QCOMPARE(store->ReadString(c.name, "db_driver_process", "missing"), QString(c.stored));
    }

    // Test opens the connection as the saved profile would be opened: the
    // driver goes to a helper process only while the box is checked.
    form.edServer->setText("DSN=pelmar_no_such_source");
    // The data source does not exist, so both Test runs fail with an error. The session's
    // "SeparateProcess" option reads "True" only while the box is checked and is empty otherwise.
    for (const bool checked : {true, false}) {
        form.cbDriverProcess->setChecked(checked);
        h.prompts.expect("error"); // no such data source
        form.buTest->click();
        QCOMPARE(form.Session->option("SeparateProcess"), QString(checked ? "True" : ""));
        QVERIFY(!form.Session->connected());
    }
    // Exactly one error per Test run.
    QCOMPARE(h.prompts.count("error"), 2);
    QVERIFY(h.prompts.unexpected().isEmpty());

    // A stored ODBC connection of an older build has no key: in this process.
    {
        auto store = h.dm->GetSessionIniFile();
        // A section holding only db_provider=ODBC opens with the box enabled but unchecked, unlike
        // a new ODBC connection.
        store->WriteString("Old", "db_provider", "ODBC");
    }
    h.dm->connection_name = "Old";
    TsessionForm edit(*h.dm);
    QVERIFY(edit.cbDriverProcess->isEnabled());
    QVERIFY(!edit.cbDriverProcess->isChecked());
}

// QTEST_MAIN supplies main, and the .moc include is needed for the Q_OBJECT class declared in this
// file.
QTEST_MAIN(SessionFormSaveTest)
#include "tst_session_form_save.moc"
