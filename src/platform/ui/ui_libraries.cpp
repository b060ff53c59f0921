/*
 * Lists the UI-side libraries with their versions: Qt's as reported by the running library,
 * QScintilla's and libxlsxwriter's from their headers.
 */
#include "platform/ui/ui_libraries.h"

#include <Qsci/qsciglobal.h>
#include <QtGlobal>
#include <xlsxwriter.h>

namespace pelmar
{

QList<db::LibraryVersion> uiLibraries()
{
    return {
        {QStringLiteral("Qt"), QString::fromLatin1(qVersion())},
        {QStringLiteral("QScintilla"), QStringLiteral(QSCINTILLA_VERSION_STR)},
        {QStringLiteral("libxlsxwriter"), QStringLiteral(LXW_VERSION)},
    };
}

} // namespace pelmar
