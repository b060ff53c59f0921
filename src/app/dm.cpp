#include "app/dm.h"

#include "app/images.h"
#include "app/worker.h"
#include "app/windows/session_tab.h"
#include "core/error.h"
#include "core/ini_file.h"
#include "core/scrambler.h"
#include "platform/ssh/ssh_key.h"
#include "platform/ssh/ssh_tunnel.h"

namespace pelmar {

Tdm::Tdm(Prompts& prompts, QObject* parent)
    : QObject(parent), prompts_(prompts), gridStyles_(new SharedGridStyles(this))
{
    setObjectName(QStringLiteral("dm"));
    DataModuleCreate();
}

Tdm::~Tdm()
{
    DataModuleDestroy();
}

void Tdm::DataModuleCreate()
{
    connection_name.clear();
    application_name.clear();
    new_session.clear();
    encrypt_key = scrambleStartKey();
    TabWorkers.clear();
}

void Tdm::DataModuleDestroy()
{
    if (destroyed_)
        return;
    destroyed_ = true;
    // Ask every remaining worker to end, last first, without waiting.
    for (qsizetype i = TabWorkers.size() - 1; i >= 0; --i) {
        if (TabWorkers[i].Worker)
            TabWorkers[i].Worker->Terminate();
        TabWorkers.removeAt(i);
    }
}

std::unique_ptr<IniFile> Tdm::GetSessionIniFile() const
{
    return std::make_unique<IniFile>(AppDataFolder + QStringLiteral("ConnectionManager.ini"));
}

std::unique_ptr<IniFile> Tdm::GetConfigIniFile() const
{
    return std::make_unique<IniFile>(AppDataFolder + QStringLiteral("Config.ini"));
}

SshTunnel* Tdm::ConnectSSH(TSessionTab* owner, const QString& ssh_hostname, const QString& ssh_port,
                           const QString& ssh_user, const QString& ssh_pass, const QString& ssh_key,
                           const QString& ssh_listen_port, const QString& dest_host, const QString& dest_port)
{
    auto tunnel = std::make_unique<SshTunnel>();
    SshTunnel* t = tunnel.get();
    owner->tunnels.push_back(std::move(tunnel));

    int destPort = 0;
    if (!IniFile::parseInteger(dest_port, destPort))
        throw Error(QStringLiteral("'%1' is not a valid integer value").arg(dest_port), QStringLiteral("EConvertError"));
    t->DestPort = destPort;
    t->DestHostname = dest_host;
    t->SshHostname = ssh_hostname;
    int sshPort = 22;
    if (!IniFile::parseInteger(ssh_port, sshPort))
        sshPort = 22;
    t->SshPort = sshPort;
    t->SshLogin = ssh_user;
    // Unknown host keys are put to the user; the answer is theirs.
    t->setHostKeyQuestion([this](const QString& host, int port, const QString& fingerprint) {
        const QString text = QStringLiteral("The authenticity of host \"%1:%2\" can't be established.\n"
                                            "Its key fingerprint is %3.\n"
                                            "Do you trust this host and want to connect?")
                                 .arg(host)
                                 .arg(port)
                                 .arg(fingerprint);
        return prompts_.question(QStringLiteral("sshUnknownHost"), text) == Answer::Yes;
    });

    if (!ssh_key.isEmpty()) {
        sshKeys_.push_back(std::make_unique<SshKey>());
        SshKey& key = *sshKeys_.back();
        const QString text = key.LoadText(ssh_key);
        key.Password = ssh_pass;
        if (text.isEmpty()) {
            t->LastErrorText = key.LastErrorText;
            return nullptr;
        }
        if (text.startsWith(QLatin1String("---")))
            key.FromOpenSshPrivateKey(text);
        else
            key.FromPuttyPrivateKey(text);
        if (t->SetSshAuthenticationKey(key) != 1) {
            if (t->LastErrorText.isEmpty())
                t->LastErrorText = key.LastErrorText;
            return nullptr;
        }
    } else {
        t->SshPassword = ssh_pass;
    }

    int listenPort = 0;
    if (!IniFile::parseInteger(ssh_listen_port, listenPort))
        throw Error(QStringLiteral("'%1' is not a valid integer value").arg(ssh_listen_port),
                    QStringLiteral("EConvertError"));
    return t->BeginAccepting(listenPort) == 1 ? t : nullptr;
}

int Tdm::getConnectionImage(int environment)
{
    switch (environment) {
    case 0:
        return 5;
    case 1:
        return 6;
    case 2:
        return 7;
    default:
        return -1;
    }
}

TWorker* Tdm::NewTabWorker(QWidget* tab, db::Connection* session, WorkerHost& host)
{
    auto* worker = new TWorker(session, host);
    TabWorkers.append({tab, worker});
    return worker;
}

TWorker* Tdm::GetTabWorker(QWidget* tab) const
{
    for (const TTabWorker& r : TabWorkers)
        if (r.Tab == tab)
            return r.Worker;
    return nullptr;
}


const ImageList& Tdm::imList()
{
    if (!imList_)
        imList_ = std::make_unique<ImageList>(makeLargeImages());
    return *imList_;
}

const ImageList& Tdm::imListSmall()
{
    if (!imListSmall_)
        imListSmall_ = std::make_unique<ImageList>(makeSmallImages());
    return *imListSmall_;
}

} // namespace pelmar
