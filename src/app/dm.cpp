/*
 * Implements the data module's lifetime, lookups and lazy resources. Construction resets state
 * through DataModuleCreate, and destruction asks each tab worker to terminate. INI objects are
 * created fresh on each call. The image lists and the secret service are built on first request.
 */
#include "app/dm.h"

#include "app/connection_opener.h"
#include "app/images.h"
#include "app/worker.h"
#include "core/ini_file.h"
#include "core/preference_keys.h"
#include "core/scrambler.h"
#include "platform/secrets/secret_service.h"
#include "platform/ssh/ssh_key.h"

namespace pelmar
{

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
    // The scramble key used for stored passwords comes from scrambleStartKey.
    encrypt_key = scrambleStartKey();
    TabWorkers.clear();
}

void Tdm::DataModuleDestroy()
{
    // destroyed_ makes a second call, such as an explicit one before the destructor, do nothing.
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

SecretKeeper* Tdm::secrets()
{
    if (!secretService_)
        secretService_ = std::make_unique<SecretService>();
    return secretService_.get();
}

SecretKeeper* Tdm::secretsForSaving()
{
    // The preference is checked first, so a disabled store is never created here.
    if (!prefs::readUseSecretStore(*GetConfigIniFile()))
        return nullptr;
    secrets();
    // An unavailable store yields null, and callers fall back to the scrambled form.
    return secretService_->available() ? secretService_.get() : nullptr;
}

std::unique_ptr<IniFile> Tdm::GetSessionIniFile() const
{
    return std::make_unique<IniFile>(AppDataFolder + QStringLiteral("ConnectionManager.ini"));
}

std::unique_ptr<IniFile> Tdm::GetConfigIniFile() const
{
    return std::make_unique<IniFile>(AppDataFolder + QStringLiteral("Config.ini"));
}

ConnectionOpener Tdm::opener()
{
    return ConnectionOpener(prompts_);
}

// Maps to the coloured dots at indexes 5 to 7 of imListSmall: environment 2 gives 7, and 3 gives
// -1.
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
    // The first matching tab wins; an unknown tab yields null.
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
