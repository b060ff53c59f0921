#pragma once
// The texts the connection dialog shows and its strict port conversion; the
// values it edits are a ConnectionProfile.

#include "core/connection_profile.h"

#include <QString>
#include <cstdint>

namespace pelmar
{

// A whole number, or an EConvertError naming the text (ports used for a test).
int strictPort(const QString& text);

namespace sessionText
{
QString emptyName();
QString overwriteQuestion(const QString& name);
QString saved(const QString& name);
QString testSucceeded();
QString unknownProvider(const QString& name);
QString deleteQuestion(const QString& name);
} // namespace sessionText

} // namespace pelmar
