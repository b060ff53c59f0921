#pragma once
// The per-user data folder at start-up: owner-only, and rid of the temporary
// copies an interrupted save left behind.

#include <QString>

namespace pelmar
{

// Creates `folder` (0700) when missing, tightens an existing one to 0700, and
// removes the temporary files of interrupted saves of the two stores
// (".ConnectionManager.ini.XXXXXX", ".Config.ini.XXXXXX"). Problems are
// not fatal: the program starts either way.
void prepareDataFolder(const QString& folder);

// A save that hits the file-size limit then fails with "File too large"
// instead of the signal ending the program.
void ignoreFileSizeSignal();

} // namespace pelmar
