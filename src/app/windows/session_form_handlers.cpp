// The connection dialog's behaviour: loading a stored connection, the
// fields that follow the method and the provider, choosing a key file,
// testing the entered values and saving them.
#include "app/windows/session_form.h"

#include "app/dm.h"
#include "core/ini_file.h"
#include "platform/db/connection.h"
#include "platform/ssh/ssh_key.h"
#include "platform/ssh/ssh_tunnel.h"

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

// The hourglass while the dialog waits on the network.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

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
        const SessionFields f = readSessionFields(*store, dm_.connection_name, dm_.encrypt_key);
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
    }

    cbSessionTypeChange();
    // A stored provider name that no provider answers to is reported, and the
    // key box still sets its label.
    runGuarded(&TsessionForm::cbProviderChange);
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
    Session->disconnect();
    Session->setProviderName(cbProvider->currentText());
    const db::ProviderInfo& provider = Session->provider(); // an unknown name ends the change here

    edDatabase->setEnabled(provider.hasDatabase);
    laDatabase->setEnabled(provider.hasDatabase);
    if (!provider.hasDatabase)
        edDatabase->clear();
    edPort->setEnabled(provider.hasPort);
    laPort->setEnabled(provider.hasPort);
    if (!provider.hasPort)
        edPort->clear();
    cbDriverProcess->setEnabled(provider.name == QLatin1String("ODBC"));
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
    const QString keyPath = cboxKey->isChecked() ? edSshKey->text() : QString();
    const QString sshPassword = edSshPassword->text();
    const bool ssh = sessionTypeIndex() == 1;

    db::Connection& session = *Session;
    session.setProviderName(cbProvider->currentText());
    session.setServer(edServer->text());
    session.setUserName(edUser->text());
    session.setPassword(edPass->text());
    session.setConnectTimeout(kTestConnectTimeoutSeconds);
    if (edPort->isEnabled()) {
        QLineEdit* field = ssh ? edSshListenPort : edPort;
        int port = 0;
        if (!IniFile::parseInteger(field->text(), port)) {
            field->setFocus();
            strictPort(field->text()); // throws the conversion error
        }
        session.setPort(port);
    }
    if (edDatabase->isEnabled())
        session.setDatabase(edDatabase->text());
    if (cbDriverProcess->isEnabled())
        session.setOption(QStringLiteral("SeparateProcess"),
                          cbDriverProcess->isChecked() ? QStringLiteral("True") : QStringLiteral("False"));

    // From here on the connection is closed and the tunnel stopped however
    // the test ends; an error is reported after that.
    SshTunnel* tunnel = nullptr;
    try {
        if (ssh) {
            tunnels_.push_back(std::make_unique<SshTunnel>());
            tunnel = tunnels_.back().get();
            if (!startTestTunnel(*tunnel, keyPath, sshPassword)) {
                stopTestTunnel(tunnel);
                return;
            }
        }
        {
            WaitCursor wait;
            session.connect();
        }
        dm_.prompts().message(QStringLiteral("testSucceeded"), sessionText::testSucceeded());
    } catch (...) {
        stopTestTunnel(tunnel);
        throw;
    }
    stopTestTunnel(tunnel);
}

bool TsessionForm::startTestTunnel(SshTunnel& t, const QString& keyPath, const QString& sshPassword)
{
    Prompts& prompts = dm_.prompts();
    t.DestPort = strictPort(edPort->text());
    t.DestHostname = edServer->text();
    t.SshHostname = edSshHost->text();
    int sshPort = 22;
    if (!IniFile::parseInteger(edSshPort->text(), sshPort))
        sshPort = 22;
    t.SshPort = sshPort;
    t.SshLogin = edSshUsername->text();
    t.ConnectTimeoutSeconds = kTestConnectTimeoutSeconds;
    // An unknown host key is put to the user, as when a connection opens.
    t.setHostKeyQuestion([&prompts](const QString& host, int port, const QString& fingerprint) {
        const QString text = QStringLiteral("The authenticity of host \"%1:%2\" can't be established.\n"
                                            "Its key fingerprint is %3.\n"
                                            "Do you trust this host and want to connect?")
                                 .arg(host)
                                 .arg(port)
                                 .arg(fingerprint);
        return prompts.question(QStringLiteral("sshUnknownHost"), text) == Answer::Yes;
    });

    if (!keyPath.isEmpty()) {
        keys_.push_back(std::make_unique<SshKey>());
        SshKey& key = *keys_.back();
        const QString text = key.LoadText(keyPath);
        key.Password = sshPassword;
        if (text.isEmpty()) {
            prompts.message(QStringLiteral("sshError"), key.LastErrorText, MessageKind::Error);
            return false;
        }
        if (text.startsWith(QLatin1String("---")))
            key.FromOpenSshPrivateKey(text);
        else
            key.FromPuttyPrivateKey(text);
        if (t.SetSshAuthenticationKey(key) != 1) { // its text carries the key's reason
            prompts.message(QStringLiteral("sshError"), t.LastErrorText, MessageKind::Error);
            return false;
        }
    } else {
        t.SshPassword = sshPassword;
    }

    const int listenPort = strictPort(edSshListenPort->text());
    int started = 0;
    {
        WaitCursor wait;
        started = t.BeginAccepting(listenPort);
    }
    if (started != 1) {
        prompts.message(QStringLiteral("sshError"), t.LastErrorText, MessageKind::Error);
        return false;
    }
    return true;
}

void TsessionForm::stopTestTunnel(SshTunnel* tunnel)
{
    Session->disconnect();
    if (!tunnel)
        return;
    Prompts& prompts = dm_.prompts();
    if (tunnel->StopAccepting() != 1)
        prompts.message(QStringLiteral("sshStop"), tunnel->LastErrorText, MessageKind::Error);
    if (tunnel->StopAllTunnels(1000) != 1)
        prompts.message(QStringLiteral("sshStop"), tunnel->LastErrorText, MessageKind::Error);
}

SessionFields TsessionForm::fields() const
{
    SessionFields f;
    f.name = edSessionName->text();
    f.sessionType = sessionTypeIndex();
    f.sshHost = edSshHost->text();
    f.sshPort = edSshPort->text();
    f.sshUser = edSshUsername->text();
    f.sshPassword = edSshPassword->text();
    f.sshKey = edSshKey->text(); // kept whether or not the key box is checked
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
    return f;
}

void TsessionForm::acSaveExecute()
{
    const SessionFields f = fields();
    Prompts& prompts = dm_.prompts();
    if (f.name.isEmpty()) {
        prompts.message(QStringLiteral("emptyName"), sessionText::emptyName(), MessageKind::Warning);
        edSessionName->setFocus();
        return;
    }
    const auto store = dm_.GetSessionIniFile();
    if (store->SectionExists(f.name) &&
        prompts.question(QStringLiteral("overwrite"), sessionText::overwriteQuestion(f.name)) != Answer::Yes)
        return;
    writeSessionFields(*store, f, dm_.encrypt_key);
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
