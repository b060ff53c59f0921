#include "platform/ssh/ssh_library.h"

#include <libssh/libssh.h>

namespace pelmar
{

QString sshLibraryVersion()
{
    // "0.10.4/openssl/zlib": the version, then the parts it was built with.
    const char* v = ssh_version(0);
    return v ? QString::fromLatin1(v).section(QLatin1Char('/'), 0, 0) : QStringLiteral("unknown");
}

} // namespace pelmar
