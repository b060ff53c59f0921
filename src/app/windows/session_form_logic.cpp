/*
 * Holds the connection dialog's fixed message texts and the strict port conversion that Test uses
 * to stop on a malformed port before any connection is tried.
 */
#include "app/windows/session_form_logic.h"

#include "core/error.h"
#include "core/ini_file.h"

namespace pelmar
{

// Any text IniFile::parseInteger rejects raises an EConvertError that quotes the text. The dialog
// focuses the faulty field before calling this, so the error points at the right control.
int strictPort(const QString& text)
{
    int v = 0;
    if (!IniFile::parseInteger(text, v))
        throw Error(QStringLiteral("'%1' is not a valid integer value").arg(text), QStringLiteral("EConvertError"));
    return v;
}

namespace sessionText
{

QString emptyName()
{
    return QStringLiteral("Connection Name can not be empty!");
}

QString overwriteQuestion(const QString& name)
{
    return QStringLiteral("Database connection with name \"%1\" already exists. Overwrite?").arg(name);
}

QString saved(const QString& name)
{
    return QStringLiteral("Connection \"%1\" saved!").arg(name);
}

QString testSucceeded()
{
    return QStringLiteral("Successfully connected to Database!");
}

QString unknownProvider(const QString& name)
{
    return QStringLiteral("\"%1\" is not a database provider. Choose one from the Provider list.").arg(name);
}

// Used by the connection manager's Delete, not by the dialog itself.
QString deleteQuestion(const QString& name)
{
    return QStringLiteral("Are you sure you want to delete database connection \"%1\"?").arg(name);
}

} // namespace sessionText

} // namespace pelmar
