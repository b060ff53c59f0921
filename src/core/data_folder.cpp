#include "core/data_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace pelmar
{

namespace
{

// ".<store>." followed by the six characters mkstemp filled in.
bool isLeftoverCopy(const QString& fileName)
{
    for (const char* store : {"ConnectionManager.ini", "Config.ini"}) {
        const QString prefix = QStringLiteral(".%1.").arg(QLatin1String(store));
        if (fileName.size() == prefix.size() + 6 && fileName.startsWith(prefix))
            return true;
    }
    return false;
}

} // namespace

void prepareDataFolder(const QString& folder)
{
    const QString dir = QDir::cleanPath(folder); // without a trailing "/"
    const QByteArray path = QFile::encodeName(dir);
    QDir().mkpath(QFileInfo(dir).absolutePath()); // the parent, made as usual
    if (::mkdir(path.constData(), 0700) != 0) {
        struct stat st {
        };
        // An existing folder of ours (not a link to one) is made owner-only.
        if (::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
            (st.st_mode & 077) != 0)
            ::chmod(path.constData(), st.st_mode & 0700);
    }
    const QDir data(dir);
    for (const QString& name : data.entryList(QDir::Files | QDir::Hidden | QDir::System))
        if (isLeftoverCopy(name))
            QFile::remove(data.filePath(name));
}

void ignoreFileSizeSignal()
{
    std::signal(SIGXFSZ, SIG_IGN);
}

} // namespace pelmar
