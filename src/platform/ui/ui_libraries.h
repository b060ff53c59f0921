#pragma once
// The libraries of the windows and exports, with their versions, for the
// About page.

#include "platform/db/client_libraries.h"

namespace pelmar
{

// Qt, QScintilla and libxlsxwriter.
QList<db::LibraryVersion> uiLibraries();

} // namespace pelmar
