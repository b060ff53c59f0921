#include "app/dm.h"

#include "app/images.h"
#include "app/worker.h"
#include "core/scrambler.h"

namespace pelmar {

Tdm::Tdm(Prompts& prompts, QObject* parent) : QObject(parent), prompts_(prompts)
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

void Tdm::LoadGridPreferences()
{
    // The shared grid styles arrive with the preferences; until then the
    // grids keep their built-in look.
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
