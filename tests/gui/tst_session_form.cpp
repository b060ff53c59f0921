// The connection dialog driven headless: defaults, the fields that follow the
// method and the provider, edit mode, the key chooser, and the Test failures
// that need no server (saving is in tst_session_form_save, the rest in
// tst_session_form_server).
#include "gui_harness.h"
#include "session_test_support.h"

#include "app/windows/session_form.h"
#include "core/scrambler.h"
#include "platform/db/connection.h"
#include "platform/db/provider.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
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

namespace
{

// Parts Qt builds inside a control (the line edit of an editable box).
bool internal(const QWidget* w)
{
    return w->objectName().isEmpty() || w->objectName().startsWith("qt_");
}

// Records the chooser's request, then answers like ScriptedPrompts.
struct ChooserPrompts : ScriptedPrompts {
    FileRequest last;
    std::optional<QString> openFile(const QString& id, const FileRequest& request) override
    {
        last = request;
        return ScriptedPrompts::openFile(id, request);
    }
};

} // namespace

class SessionFormTest : public QObject
{
    Q_OBJECT
private slots:
    void addModeShowsTheDefaults();
    void controlsHaveNamesCaptionsAndTabOrder();
    void providerDecidesPortAndDatabase_data();
    void providerDecidesPortAndDatabase();
    void unknownProviderIsReportedAndFieldsStay();
    void namesAreTrimmedAndMustBeOneLine_data();
    void namesAreTrimmedAndMustBeOneLine();
    void untickedKeyMeansPasswordLogin();
    void sshGroupFollowsTheMethodAndKeyBoxTheLabel();
    void editShowsAStoredSshConnectionWithAKey();
    void keyChooserFillsThePath();
    void testWithAnEmptyPortStopsAtTheConversion();
    void testWithAMissingKeyFileShowsTheKeysError();
};

// Builds the form in add mode against a fresh fixture and checks every default before the user
// touches anything: the title, an enabled empty name, the direct method at index 0, Access as the
// provider and Development as the environment.
void SessionFormTest::addModeShowsTheDefaults()
{
    StoreFixture h;
    TsessionForm form(*h.dm);
    QCOMPARE(form.windowTitle(), QString("Add Database Connection"));
    QVERIFY(!form.editMode());
    QVERIFY(form.edSessionName->isEnabled());
    QVERIFY(form.edSessionName->text().isEmpty());
    QCOMPARE(form.cbSessionType->currentText(), QString("Direct Connection"));
    QCOMPARE(form.sessionTypeIndex(), 0);

    // Item texts are collected in order, so the comparison below also pins the alphabetical order
    // and which item is first; the first item, Access, is the current one.
    QStringList providers;
    for (int i = 0; i < form.cbProvider->count(); ++i)
        providers << form.cbProvider->itemText(i);
    QCOMPARE(providers, (QStringList{"Access", "MySQL", "ODBC", "Oracle", "PostgreSQL", "SQLite"}));
    QCOMPARE(form.cbProvider->currentText(), QString("Access"));
    QCOMPARE(form.cbEnvironment->currentText(), QString("Development"));

    // Access is the starting provider, so the port field and its label begin disabled and empty
    // while the database field stays on.
    QVERIFY(!form.edPort->isEnabled());
    QVERIFY(!form.laPort->isEnabled());
    QVERIFY(form.edPort->text().isEmpty());
    QVERIFY(form.edDatabase->isEnabled()); // Access has a database file
    QVERIFY(!form.gbSsh->isEnabled());
    // The casts give the initializer list one element type; the object name in the failure message
    // says which control was wrongly enabled.
    for (QWidget* w : {static_cast<QWidget*>(form.edSshHost), static_cast<QWidget*>(form.edSshKey),
                       static_cast<QWidget*>(form.buKey), static_cast<QWidget*>(form.cboxKey)})
        QVERIFY2(!w->isEnabled(), qPrintable(w->objectName()));
    QCOMPARE(form.laSshPassword->text(), QString("SSH Password"));
    QVERIFY(!form.cbAutoCommit->isChecked());
    QVERIFY(!form.cbUseUnicode->isChecked());
    // Building the form must not raise any prompt.
    QVERIFY(h.prompts.asked().isEmpty());
}

// Checks the static look of the dialog: group titles, button captions, masked password fields and
// the minimum size, then label widths, label buddies, accessible names and the tab order.
void SessionFormTest::controlsHaveNamesCaptionsAndTabOrder()
{
    StoreFixture h;
    TsessionForm form(*h.dm);
    QCOMPARE(form.gbConnection->title(), QString(" Database Connection "));
    QCOMPARE(form.gbSsh->title(), QString(" SSH Parameters "));
    QCOMPARE(form.gbDatabase->title(), QString(" Database Parameters "));
    QCOMPARE(form.buTest->text(), QString("Test"));
    QCOMPARE(form.buSave->text(), QString("Save..."));
    QCOMPARE(form.buCancel->text(), QString("Cancel"));
    QCOMPARE(form.cboxKey->text(), QString("Use private key"));
    QCOMPARE(form.edPass->echoMode(), QLineEdit::Password);
    QCOMPARE(form.edSshPassword->echoMode(), QLineEdit::Password);
    QVERIFY(form.width() >= 325 && form.height() >= 591);
    // No caption is cut off, whatever the font.
    form.show();
    // Label sizes are only laid out and visible while the form is shown, so measuring happens
    // between show and hide; a label narrower than its minimum size hint would show a clipped
    // caption.
    for (QLabel* l : form.findChildren<QLabel*>())
        if (l->isVisible())
            QVERIFY2(l->width() >= l->minimumSizeHint().width(), qPrintable(l->text()));
    form.hide();

    // Labels sit beside their fields with the captions the user reads.
    const QList<QPair<QWidget*, QString>> captions = {{form.edSessionName, "Connection Name"},
                                                      {form.cbSessionType, "Connection Method"},
                                                      {form.edSshHost, "SSH Hostname"},
                                                      {form.edSshPort, "SSH Port"},
                                                      {form.edSshUsername, "SSH Username"},
                                                      {form.edSshPassword, "SSH Password"},
                                                      {form.edSshListenPort, "Listen Port"},
                                                      {form.cbProvider, "Provider"},
                                                      {form.edServer, "Server"},
                                                      {form.edUser, "User Name"},
                                                      {form.edPass, "Password"},
                                                      {form.edPort, "Port"},
                                                      {form.edDatabase, "Database"},
                                                      {form.cbEnvironment, "Environment"}};
    // For each field, the label whose buddy is that field is looked up (the last match wins); a
    // null result fails with the field's name, and both the label text and the field's accessible
    // name must equal the caption.
    for (const auto& [field, caption] : captions) {
        QLabel* label = nullptr;
        for (QLabel* l : form.findChildren<QLabel*>())
            if (l->buddy() == field)
                label = l;
        QVERIFY2(label, qPrintable(field->objectName()));
        QCOMPARE(label->text(), caption);
        QCOMPARE(field->accessibleName(), caption);
    }

    // Every control a user can reach has a name for screen readers.
    for (QWidget* w : form.findChildren<QWidget*>())
        if (w->window() == &form && w->focusPolicy() != Qt::NoFocus && !internal(w))
            QVERIFY2(!w->accessibleName().isEmpty(), qPrintable(w->objectName() + " " + w->metaObject()->className()));

    // Tab order, with every control enabled (SSH method).
    selectText(form.cbSessionType, "Connection over SSH Tunnel");
    // The SSH method and PostgreSQL together enable the SSH group and the port field, so every
    // name in the list below belongs to an enabled control.
    selectText(form.cbProvider, "PostgreSQL");
    const QStringList expected = {
        "edSessionName",   "cbSessionType", "edSshHost",     "edSshPort",       "edSshUsername", "edSshPassword",
        "cboxKey",         "edSshKey",      "buKey",         "edSshListenPort", "cbProvider",    "edServer",
        "edUser",          "edPass",        "edPort",        "edDatabase",      "cbAutoCommit",  "cbUseUnicode",
        "cbDriverProcess", "cbReadOnly",    "cbEnvironment", "buTest",          "buSave",        "buCancel"};
    // The walk starts at the name field, records one name per step and then follows
    // nextInFocusChain, skipping controls that take no focus and the parts Qt builds itself. It
    // takes exactly as many steps as the list has names, so a control out of place or missing
    // shows up as a mismatch.
    QStringList order;
    QWidget* w = form.edSessionName;
    for (int i = 0; i < expected.size(); ++i) {
        order << w->objectName();
        do
            w = w->nextInFocusChain();
        while (w->focusPolicy() == Qt::NoFocus || internal(w));
    }
    QCOMPARE(order, expected);
}

// Each row gives a provider and whether its port and database fields are enabled: PostgreSQL and
// MySQL have both, SQLite and Access only a database, and ODBC and Oracle neither.
void SessionFormTest::providerDecidesPortAndDatabase_data()
{
    QTest::addColumn<QString>("provider");
    QTest::addColumn<bool>("hasPort");
    QTest::addColumn<bool>("hasDatabase");
    QTest::newRow("PostgreSQL") << "PostgreSQL" << true << true;
    QTest::newRow("MySQL") << "MySQL" << true << true;
    QTest::newRow("SQLite") << "SQLite" << false << true;
    QTest::newRow("Access") << "Access" << false << true;
    QTest::newRow("ODBC") << "ODBC" << false << false;
    QTest::newRow("Oracle") << "Oracle" << false << false;
}

// Starts from PostgreSQL with both fields filled, then switches. A field the new provider disables
// must also be emptied, and an enabled one keeps its text. For example, the SQLite row gives a
// port of "" but a database still reading "sales".
void SessionFormTest::providerDecidesPortAndDatabase()
{
    QFETCH(QString, provider);
    QFETCH(bool, hasPort);
    QFETCH(bool, hasDatabase);
    StoreFixture h;
    TsessionForm form(*h.dm);
    selectText(form.cbProvider, "PostgreSQL"); // both fields on
    form.edPort->setText("5432");
    form.edDatabase->setText("sales");

    selectText(form.cbProvider, provider);
    QCOMPARE(form.edPort->isEnabled(), hasPort);
    QCOMPARE(form.laPort->isEnabled(), hasPort);
    QCOMPARE(form.edPort->text(), hasPort ? QString("5432") : QString());
    QCOMPARE(form.edDatabase->isEnabled(), hasDatabase);
    QCOMPARE(form.laDatabase->isEnabled(), hasDatabase);
    QCOMPARE(form.edDatabase->text(), hasDatabase ? QString("sales") : QString());
    // Switching providers never raises a prompt.
    QVERIFY(h.prompts.asked().isEmpty());
}

// A provider name typed into the editable box is only judged on Save. While typing there is no
// prompt, and the port field keeps the state of the last name that matched.
void SessionFormTest::unknownProviderIsReportedAndFieldsStay()
{
    StoreFixture h;
    TsessionForm form(*h.dm);
    form.show();
    // The form must be on screen so that setFocus takes effect and the simulated key presses reach
    // the combo box's line edit.
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    selectText(form.cbProvider, "PostgreSQL");
    form.edPort->setText("5432");
    // Typed letter by letter: no name is complete until the last letter,
    // and nothing is said meanwhile.
    QLineEdit* typed = form.cbProvider->lineEdit();
    // Select-all followed by Delete clears the box's text, so the typed letters replace
    // "PostgreSQL" and are not appended to it.
    typed->setFocus();
    typed->selectAll();
    QTest::keyClick(typed, Qt::Key_Delete);
    QTest::keyClicks(typed, "MySQL");
    // The prompt ids are joined into the failure message, so a stray prompt raised during typing
    // is named.
    QVERIFY2(h.prompts.asked().isEmpty(), qPrintable(h.prompts.askedIds().join(',')));
    QCOMPARE(form.cbProvider->currentText(), QString("MySQL"));
    QVERIFY(form.edPort->isEnabled());
    // "MySQL 9" names no provider. The port field is neither disabled nor cleared, so it still
    // holds the 5432 typed earlier.
    QTest::keyClicks(typed, " 9");
    QVERIFY(h.prompts.asked().isEmpty());
    QVERIFY(form.edPort->isEnabled());
    QCOMPARE(form.edPort->text(), QString("5432"));

    // Save reports the unknown name once and keeps the dialog open.
    form.edSessionName->setText("Typed");
    // Only "unknownProvider" is scripted, so any other prompt on Save, such as "saved", would
    // appear in askedIds and fail the comparison.
    h.prompts.expect("unknownProvider");
    form.buSave->click();
    QCOMPARE(h.prompts.askedIds(), QStringList{"unknownProvider"});
    QVERIFY(h.prompts.asked().first().text.contains("MySQL 9"));
    QVERIFY(form.isVisible());
    // Nothing was written: the store still has no sections.
    QVERIFY(h.dm->GetSessionIniFile()->ReadSections().isEmpty());
}

void SessionFormTest::namesAreTrimmedAndMustBeOneLine_data()
{
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("outcome");  // the message shown first
    QTest::addColumn<QString>("storedAs"); // the section written, empty for none
    QTest::addColumn<bool>("prodKept");    // "Prod" still holds its own values
    // Trimming happens before any check. "prod " becomes "prod" and clashes with the stored "Prod"
    // despite the different letter case. A trailing newline is trimmed away, while \n, \r or \t
    // inside the name are refused. Spaces only trim down to an empty name, and brackets survive
    // because only the outer spaces go.
    QTest::newRow("spaces around an existing name") << "prod "
                                                    << "overwrite"
                                                    << "" << true;
    QTest::newRow("trailing line break") << "Test\n"
                                         << "saved"
                                         << "Test" << true;
    QTest::newRow("line break inside") << "Te\nst"
                                       << "badName"
                                       << "" << true;
    QTest::newRow("carriage return inside") << "Te\rst"
                                            << "badName"
                                            << "" << true;
    QTest::newRow("tab inside") << "Te\tst"
                                << "badName"
                                << "" << true;
    QTest::newRow("spaces only") << "   "
                                 << "emptyName"
                                 << "" << true;
    QTest::newRow("brackets are kept") << " [Test] "
                                       << "saved"
                                       << "[Test]" << true;
}

void SessionFormTest::namesAreTrimmedAndMustBeOneLine()
{
    QFETCH(QString, pasted);
    QFETCH(QString, outcome);
    QFETCH(QString, storedAs);
    QFETCH(bool, prodKept);
    StoreFixture h;
    {
        // A "Prod" profile is seeded through ConnectionProfile::save with the fixture's key. The
        // block ends the store handle's scope before the form is built.
        ConnectionProfile prod;
        prod.name = "Prod";
        prod.sessionType = 0;
        prod.provider = "PostgreSQL";
        prod.server = "prod.example";
        prod.password = "prod secret";
        auto store = h.dm->GetSessionIniFile();
        prod.save(*store, h.dm->encrypt_key);
    }
    // A line-by-line snapshot of the store, used by the rows that must leave it untouched.
    const QStringList before = h.storeLines();

    TsessionForm form(*h.dm);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Pasted into the name field, as the user did.
    QApplication::clipboard()->setText(pasted);
    form.edSessionName->setFocus();
    QTest::keyClick(form.edSessionName, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(form.edSessionName->text(), pasted);
    // SQLite has no port field, so no port value can interfere with the name checks.
    selectText(form.cbProvider, "SQLite");
    form.edServer->setText("test.example");
    form.edPass->setText("test secret");
    // The No answer matters only for the overwrite row, where declining must leave both the store
    // and the dialog as they were.
    h.prompts.expect(outcome, Answer::No);
    form.buSave->click();
    // value(0) yields an empty string when nothing was asked, so a missing prompt fails the
    // comparison instead of indexing an empty list.
    QCOMPARE(h.prompts.askedIds().value(0), outcome);
    // The overwrite question quotes the trimmed typed name "prod", not the stored "Prod".
    if (outcome == "overwrite")
        QVERIFY2(h.prompts.asked().first().text.contains("\"prod\""), qPrintable(h.prompts.asked().first().text));

    auto store = h.dm->GetSessionIniFile();
    if (storedAs.isEmpty()) {
        QVERIFY(form.isVisible());
        QCOMPARE(h.storeLines(), before);
    } else {
        // The new section follows "Prod" in the store, and its server proves it holds the form's
        // values.
        QCOMPARE(store->ReadSections(), (QStringList{"Prod", storedAs}));
        QCOMPARE(store->ReadString(storedAs, "db_server", ""), QString("test.example"));
    }
    // Loading "Prod" with the same key must still give its own server, its decrypted password and
    // its provider, so a refused or declined save never touched it.
    if (prodKept) {
        const ConnectionProfile prod = ConnectionProfile::load(*store, "Prod", h.dm->encrypt_key);
        QCOMPARE(prod.server, QString("prod.example"));
        QCOMPARE(prod.password, QString("prod secret"));
        QCOMPARE(prod.provider, QString("PostgreSQL"));
    }
}

// Ticking the key box, typing a path and then unticking it must save no key. Both the stored value
// and a reopened edit form show password login.
void SessionFormTest::untickedKeyMeansPasswordLogin()
{
    StoreFixture h;
    TsessionForm form(*h.dm);
    form.show();
    form.edSessionName->setText("Jump");
    selectText(form.cbSessionType, "Connection over SSH Tunnel");
    form.cboxKey->setChecked(true);
    form.edSshKey->setText("/keys/id_ed25519");
    // A real mouse click near the left edge, at half the box's height, unticks the box the way a
    // user would, and the next line confirms it took effect.
    QTest::mouseClick(form.cboxKey, Qt::LeftButton, {}, QPoint(4, form.cboxKey->height() / 2)); // unticked again
    QVERIFY(!form.cboxKey->isChecked());
    selectText(form.cbProvider, "SQLite");
    h.prompts.expect("saved");
    form.buSave->click();
    QCOMPARE(h.prompts.askedIds(), QStringList{"saved"});
    auto store = h.dm->GetSessionIniFile();
    // With "x" as the default, a missing key fails the check; only a key stored with an empty
    // value passes.
    QCOMPARE(store->ReadString("Jump", "ssh_key", "x"), QString());

    // Setting connection_name before building the form opens that section in edit mode.
    h.dm->connection_name = "Jump";
    TsessionForm edit(*h.dm);
    QVERIFY(!edit.cboxKey->isChecked());
    QVERIFY(edit.edSshKey->text().isEmpty());
}

// The SSH group is enabled only while the method is the SSH tunnel. Inside it the key path and its
// button stay enabled whatever the key box says, and the box only renames the password field.
void SessionFormTest::sshGroupFollowsTheMethodAndKeyBoxTheLabel()
{
    StoreFixture h;
    TsessionForm form(*h.dm);
    selectText(form.cbSessionType, "Connection over SSH Tunnel");
    QVERIFY(form.gbSsh->isEnabled());
    // The key path and its button follow the group even with the box clear.
    QVERIFY(!form.cboxKey->isChecked());
    QVERIFY(form.edSshKey->isEnabled());
    QVERIFY(form.buKey->isEnabled());

    // An empty listen port lets the tunnel pick one, and the field says so.
    QCOMPARE(form.edSshListenPort->placeholderText(), QString("any free port"));

    // Each click toggles the box. Ticked, both the label and the field's accessible name read "Key
    // Password", and unticking restores "SSH Password".
    form.cboxKey->click();
    QCOMPARE(form.laSshPassword->text(), QString("Key Password"));
    QCOMPARE(form.edSshPassword->accessibleName(), QString("Key Password"));
    form.cboxKey->click();
    QCOMPARE(form.laSshPassword->text(), QString("SSH Password"));

    // A typed method that names no item counts as direct.
    form.cbSessionType->setEditText("Carrier pigeon");
    // Edit text that names no item gives index -1, which disables the SSH group just as the direct
    // method does. Choosing "Direct Connection" afterwards keeps it disabled.
    QCOMPARE(form.sessionTypeIndex(), -1);
    QVERIFY(!form.gbSsh->isEnabled());
    QVERIFY(!form.edSshKey->isEnabled());
    selectText(form.cbSessionType, "Direct Connection");
    QVERIFY(!form.gbSsh->isEnabled());
}

// Seeds a raw section and opens it for editing. Every stored key must reach its field, the
// scrambled values must come back in clear, and the name field is locked.
void SessionFormTest::editShowsAStoredSshConnectionWithAKey()
{
    StoreFixture h;
    // The fixture's key scrambles the secrets here the same way the form will unscramble them on
    // load.
    const quint16 key = h.dm->encrypt_key;
    {
        // Written the way another build of the program would have written it.
        auto store = h.dm->GetSessionIniFile();
        // The keys are written one by one with WriteString rather than through ConnectionProfile,
        // so the form's reader is checked against the stored key names themselves. Only the
        // passwords and the key path are scrambled.
        const QList<QPair<QString, QString>> values = {{"session_type", "1"},
                                                       {"ssh_hostname", "bastion.example"},
                                                       {"ssh_port", "2222"},
                                                       {"ssh_username", "jump"},
                                                       {"ssh_password", ScrambleText("phrase", key)},
                                                       {"ssh_key", ScrambleText("/keys/id_ed25519", key)},
                                                       {"ssh_listen_port", "15432"},
                                                       {"db_provider", "PostgreSQL"},
                                                       {"db_server", "localhost"},
                                                       {"db_user", "app"},
                                                       {"db_pass", ScrambleText("s3cret", key)},
                                                       {"db_port", "5432"},
                                                       {"db_database", "sales"},
                                                       {"db_environment", "2"},
                                                       {"db_auto_commit", "1"},
                                                       {"db_use_unicode", "0"}};
        // Every value goes into the single section "Prod Sales", so the name containing a space is
        // also exercised.
        for (const auto& [k, v] : values)
            store->WriteString("Prod Sales", k, v);
    }
    h.dm->connection_name = "Prod Sales";
    TsessionForm form(*h.dm);
    QVERIFY(form.editMode());
    QCOMPARE(form.windowTitle(), QString("Edit Database Connection"));
    QCOMPARE(form.edSessionName->text(), QString("Prod Sales"));
    // In edit mode the name field is disabled, so the name cannot be changed here.
    QVERIFY(!form.edSessionName->isEnabled());
    QCOMPARE(form.cbSessionType->currentText(), QString("Connection over SSH Tunnel"));
    QVERIFY(form.gbSsh->isEnabled());
    QCOMPARE(form.edSshHost->text(), QString("bastion.example"));
    QCOMPARE(form.edSshPort->text(), QString("2222"));
    QCOMPARE(form.edSshUsername->text(), QString("jump"));
    QCOMPARE(form.edSshPassword->text(), QString("phrase"));
    QCOMPARE(form.edSshKey->text(), QString("/keys/id_ed25519"));
    QVERIFY(form.cboxKey->isChecked());
    // A stored key ticks the box, which in turn renames the password label.
    QCOMPARE(form.laSshPassword->text(), QString("Key Password"));
    QCOMPARE(form.edSshListenPort->text(), QString("15432"));
    QCOMPARE(form.cbProvider->currentText(), QString("PostgreSQL"));
    QCOMPARE(form.edServer->text(), QString("localhost"));
    QCOMPARE(form.edUser->text(), QString("app"));
    QCOMPARE(form.edPass->text(), QString("s3cret"));
    QVERIFY(form.edPort->isEnabled());
    QCOMPARE(form.edPort->text(), QString("5432"));
    QCOMPARE(form.edDatabase->text(), QString("sales"));
    // The stored environment "2" is shown as Production.
    QCOMPARE(form.cbEnvironment->currentText(), QString("Production"));
    QVERIFY(form.cbAutoCommit->isChecked());
    QVERIFY(!form.cbUseUnicode->isChecked());
    QVERIFY(h.prompts.asked().isEmpty());

    // Escape cancels; closing clears the name in either way.
    form.show();
    // Escape rejects the dialog and hides it, and closing also empties the fixture's
    // connection_name.
    QTest::keyClick(&form, Qt::Key_Escape);
    QCOMPARE(form.result(), int(QDialog::Rejected));
    QVERIFY(form.isHidden());
    QVERIFY(h.dm->connection_name.isEmpty());
}

void SessionFormTest::keyChooserFillsThePath()
{
    // Called before the Tdm is built. This test uses its own ChooserPrompts and Tdm instead of a
    // StoreFixture so the file request can be recorded.
    isolateHome();
    ChooserPrompts prompts;
    Tdm dm(prompts);
    TsessionForm form(dm);
    selectText(form.cbSessionType, "Connection over SSH Tunnel");

    // Scripts the answer of the open-file prompt with id "odKey".
    prompts.expectFile("odKey", "/keys/bastion.ppk");
    form.buKey->click();
    QCOMPARE(form.edSshKey->text(), QString("/keys/bastion.ppk"));
    QCOMPARE(prompts.last.title, QString("Open Private SSH Key"));
    // The filter is one string in Qt's format, with the file types separated by ";;".
    QCOMPARE(prompts.last.filter, QString("Putty Private Key (*.ppk);;OpenSSH Private key (*.pem);;All Files (*)"));
    QCOMPARE(prompts.last.defaultSuffix, QString("ppk"));

    // An empty answer stands for a cancelled chooser, and the path already in the field must stay.
    prompts.expectFile("odKey", QString()); // cancelled: the path stays
    form.buKey->click();
    QCOMPARE(form.edSshKey->text(), QString("/keys/bastion.ppk"));
    // No prompt arrived that the script did not expect.
    QVERIFY(prompts.unexpected().isEmpty());
}

// Test converts the port text to an integer before connecting. An empty or non-numeric value
// raises one error naming the text, moves focus to the offending field and leaves the session
// unconnected.
void SessionFormTest::testWithAnEmptyPortStopsAtTheConversion()
{
    StoreFixture h;
    TsessionForm form(*h.dm);
    form.show();
    selectText(form.cbProvider, "PostgreSQL");
    form.edServer->setText("127.0.0.1");
    // Focus is first put on the server field, so focus landing on the port field afterwards shows
    // the form moved it.
    form.edServer->setFocus();
    h.prompts.expect("error");
    form.buTest->click();
    QCOMPARE(h.prompts.askedIds(), QStringList{"error"});
    QCOMPARE(h.prompts.asked().first().text, QString("'' is not a valid integer value"));
    QCOMPARE(form.focusWidget(), form.edPort);
    QVERIFY(!form.Session->connected());

    // Over SSH the listen port is the one the client connects to.
    selectText(form.cbSessionType, "Connection over SSH Tunnel");
    // The port is now valid, so the conversion failure comes from "x1" in the listen port field,
    // the port used over the tunnel.
    form.edPort->setText("5432");
    form.edSshListenPort->setText("x1");
    h.prompts.expect("error");
    form.buTest->click();
    // last() is used because askedIds keeps the error from the first click as well.
    QCOMPARE(h.prompts.asked().last().text, QString("'x1' is not a valid integer value"));
    QCOMPARE(form.focusWidget(), form.edSshListenPort);
}

// A key file that does not exist stops Test with exactly one "sshError", before any connection is
// tried.
void SessionFormTest::testWithAMissingKeyFileShowsTheKeysError()
{
    StoreFixture h;
    TsessionForm form(*h.dm);
    selectText(form.cbProvider, "PostgreSQL");
    form.edServer->setText("127.0.0.1");
    form.edPort->setText("5432");
    selectText(form.cbSessionType, "Connection over SSH Tunnel");
    form.edSshHost->setText("127.0.0.1");
    // A number from freePort passes the listen port conversion, so the key file check is the step
    // that fails.
    form.edSshListenPort->setText(QString::number(freePort()));
    form.cboxKey->setChecked(true);
    form.edSshKey->setText(h.dataHome + "/no-such-key.ppk");
    h.prompts.expect("sshError");
    form.buTest->click();
    QCOMPARE(h.prompts.askedIds(), QStringList{"sshError"}); // no connect attempt, no second report
    // Only a non-empty message is required; its wording is left open.
    QVERIFY(!h.prompts.asked().first().text.isEmpty());
    QVERIFY(!form.Session->connected());
}

// QTEST_MAIN supplies main and runs each private slot in turn. The .moc include is needed because
// the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(SessionFormTest)
#include "tst_session_form.moc"
