// The connection dialog's behaviour: loading a stored connection, the
// fields that follow the method and the provider, choosing a key file,
// testing the entered values and saving them.
#include "app/windows/session_form.h"

#include "app/connection_opener.h"
#include "app/dm.h"
#include "core/error.h"
#include "core/ini_file.h"
#include "platform/db/connection.h"
#include "platform/ssh/ssh_key.h"
#include "platform/ssh/ssh_tunnel.h"
#include "platform/ui/wait_cursor.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

namespace pelmar
{

namespace
{

// Connecting (and each SSH login step) gives up after this many seconds, so
// a test against an unreachable host never freezes the dialog for long.
constexpr int kTestConnectTimeoutSeconds = 5;

void setComboText(QComboBox* box, const QString& text)
{
    const int index = box->findText(text, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    if (index >= 0)
        box->setCurrentIndex(index);
    box->setEditText(text);
}

} // namespace

void TsessionForm::FormCreate()
{
    cbProvider->clear();
    cbProvider->addItems(db::providerNames());
    cbProvider->setCurrentIndex(0);

    editMode_ = !dm_.connection_name.isEmpty();
    if (editMode_) {
        setWindowTitle(QStringLiteral("Edit Database Connection"));
        setAccessibleName(windowTitle());
        edSessionName->setEnabled(false);
        const auto store = dm_.GetSessionIniFile();
        const ConnectionProfile f =
            ConnectionProfile::load(*store, dm_.connection_name, dm_.encrypt_key, dm_.secrets());
        edSessionName->setText(f.name);
        if (f.sessionType == 0 || f.sessionType == 1)
            cbSessionType->setCurrentIndex(f.sessionType);
        else
            cbSessionType->setEditText(QString()); // nothing chosen: direct
        if (f.sessionType == 1) {
            edSshHost->setText(f.sshHost);
            edSshPort->setText(f.sshPort);
            edSshUsername->setText(f.sshUser);
            edSshPassword->setText(f.sshPassword);
            edSshKey->setText(f.sshKey);
            edSshListenPort->setText(f.sshListenPort);
            if (!f.sshKey.isEmpty())
                cboxKey->setChecked(true);
        }
        setComboText(cbProvider, f.provider);
        edServer->setText(f.server);
        edUser->setText(f.user);
        edPass->setText(f.password);
        edPort->setText(f.port);
        edDatabase->setText(f.database);
        cbEnvironment->setCurrentIndex(f.environment >= 0 && f.environment < cbEnvironment->count() ? f.environment
                                                                                                    : -1);
        cbAutoCommit->setChecked(f.autoCommit);
        cbUseUnicode->setChecked(f.useUnicode);
        cbDriverProcess->setChecked(f.driverProcess);
        cbReadOnly->setChecked(f.readOnly);
    }

    cbSessionTypeChange();
    cbProviderChange(); // a stored name no provider answers to is reported at Test or Save
    cboxKeyClick();
}

int TsessionForm::sessionTypeIndex() const
{
    return cbSessionType->findText(cbSessionType->currentText(), Qt::MatchFixedString | Qt::MatchCaseSensitive);
}

void TsessionForm::cbSessionTypeChange()
{
    const bool ssh = sessionTypeIndex() == 1;
    // Every control of the group follows the method, the key path and its
    // button included, whatever the key box says.
    for (QWidget* w : gbSsh->findChildren<QWidget*>())
        w->setEnabled(ssh);
    gbSsh->setEnabled(ssh);
    acLoadKey->setEnabled(ssh);
}

void TsessionForm::cboxKeyClick()
{
    const QString caption = cboxKey->isChecked() ? QStringLiteral("Key Password") : QStringLiteral("SSH Password");
    laSshPassword->setText(caption);
    edSshPassword->setAccessibleName(caption);
}

void TsessionForm::cbProviderChange()
{
    // The box is editable: while a name is typed ("M", "My", ...) its text
    // names no provider yet, and the fields keep their state.
    if (!db::providerNames().contains(cbProvider->currentText()))
        return;
    Session->disconnect();
    Session->setProviderName(cbProvider->currentText());
    const db::ProviderInfo& provider = Session->provider();

    edDatabase->setEnabled(provider.hasDatabase);
    laDatabase->setEnabled(provider.hasDatabase);
    if (!provider.hasDatabase)
        edDatabase->clear();
    edPort->setEnabled(provider.hasPort);
    laPort->setEnabled(provider.hasPort);
    if (!provider.hasPort)
        edPort->clear();
    cbDriverProcess->setEnabled(provider.kind == db::ProviderKind::ODBC);
}

void TsessionForm::acLoadKeyExecute()
{
    FileRequest request;
    request.title = QStringLiteral("Open Private SSH Key");
    request.filter = QStringLiteral("Putty Private Key (*.ppk);;OpenSSH Private key (*.pem);;All Files (*)");
    request.defaultSuffix = QStringLiteral("ppk");
    if (!edSshKey->text().isEmpty())
        request.directory = QFileInfo(edSshKey->text()).absolutePath();
    const auto chosen = dm_.prompts().openFile(QStringLiteral("odKey"), request);
    if (chosen)
        edSshKey->setText(QFileInfo(*chosen).absoluteFilePath());
}

void TsessionForm::acTestExecute()
{
    const ConnectionProfile p = fields();
    const bool ssh = p.overSsh();
    if (edPort->isEnabled()) {
        // Checked here so that the field at fault gets the focus; an empty
        // listen port lets the tunnel pick a free one.
        QLineEdit* field = ssh ? edSshListenPort : edPort;
        int port = 0;
        if (!(ssh && field->text().trimmed().isEmpty()) && !IniFile::parseInteger(field->text(), port)) {
            field->setFocus();
            strictPort(field->text()); // throws the conversion error
        }
    }

    db::Connection& session = *Session;
    ConnectionOpener opener(dm_.prompts());
    opener.configure(session, p);
    session.setConnectTimeout(kTestConnectTimeoutSeconds);

    // From here on the connection is closed and the tunnel stopped however
    // the test ends; an error is reported after that.
    const size_t tunnelsBefore = tunnels_.size();
    auto tunnel = [&]() -> SshTunnel* { return tunnels_.size() > tunnelsBefore ? tunnels_.back().get() : nullptr; };
    try {
        try {
            opener.startTunnel(session, p, tunnels_, kTestConnectTimeoutSeconds);
        } catch (const Error& e) {
            if (e.kind() != QLatin1String("ESshError"))
                throw;
            stopTestTunnel(tunnel());
            dm_.prompts().message(QStringLiteral("sshError"), e.message(), MessageKind::Error);
            return;
        }
        {
            WaitCursor wait;
            session.connect();
        }
        dm_.prompts().message(QStringLiteral("testSucceeded"), sessionText::testSucceeded());
    } catch (...) {
        stopTestTunnel(tunnel());
        throw;
    }
    stopTestTunnel(tunnel());
}

void TsessionForm::stopTestTunnel(SshTunnel* tunnel)
{
    Session->disconnect();
    ConnectionOpener::detachTunnel(*Session);
    if (!tunnel)
        return;
    Prompts& prompts = dm_.prompts();
    if (tunnel->StopAccepting() != 1)
        prompts.message(QStringLiteral("sshStop"), tunnel->LastErrorText, MessageKind::Error);
    if (tunnel->StopAllTunnels(1000) != 1)
        prompts.message(QStringLiteral("sshStop"), tunnel->LastErrorText, MessageKind::Error);
}

ConnectionProfile TsessionForm::fields() const
{
    ConnectionProfile f;
    f.name = connectionName::normalized(edSessionName->text());
    f.sessionType = sessionTypeIndex();
    f.sshHost = edSshHost->text();
    f.sshPort = edSshPort->text();
    f.sshUser = edSshUsername->text();
    f.sshPassword = edSshPassword->text();
    // Unticked means password login, whatever path the field still shows.
    f.sshKey = cboxKey->isChecked() ? edSshKey->text() : QString();
    f.sshListenPort = edSshListenPort->text();
    f.provider = cbProvider->currentText();
    f.server = edServer->text();
    f.user = edUser->text();
    f.password = edPass->text();
    f.port = edPort->text();
    f.database = edDatabase->text();
    f.environment = cbEnvironment->currentIndex();
    f.autoCommit = cbAutoCommit->isChecked();
    f.useUnicode = cbUseUnicode->isChecked();
    f.driverProcess = cbDriverProcess->isChecked();
    f.readOnly = cbReadOnly->isChecked();
    return f;
}

void TsessionForm::acSaveExecute()
{
    const ConnectionProfile f = fields();
    Prompts& prompts = dm_.prompts();
    if (f.name.isEmpty()) { // spaces only count as empty
        prompts.message(QStringLiteral("emptyName"), sessionText::emptyName(), MessageKind::Warning);
        edSessionName->setFocus();
        return;
    }
    if (const QString problem = connectionName::problem(f.name); !problem.isEmpty()) {
        prompts.message(QStringLiteral("badName"), problem, MessageKind::Warning);
        edSessionName->setFocus();
        return;
    }
    if (!db::providerNames().contains(f.provider)) {
        prompts.message(QStringLiteral("unknownProvider"), sessionText::unknownProvider(f.provider),
                        MessageKind::Warning);
        cbProvider->setFocus();
        return;
    }
    const auto store = dm_.GetSessionIniFile();
    if (store->SectionExists(f.name) &&
        prompts.question(QStringLiteral("overwrite"), sessionText::overwriteQuestion(f.name)) != Answer::Yes)
        return;
    f.save(*store, dm_.encrypt_key, dm_.secretsForSaving());
    prompts.message(QStringLiteral("saved"), sessionText::saved(f.name));
    done(QDialog::Accepted);
}

void TsessionForm::acCancelExecute()
{
    done(QDialog::Rejected);
}

void TsessionForm::FormClose()
{
    dm_.connection_name.clear();
}

} // namespace pelmar
