#pragma once
// The version of libssh in use, for the About page.

#include <QString>

namespace pelmar
{

QString sshLibraryVersion();

} // namespace pelmar
