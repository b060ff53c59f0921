#pragma once
// Every test process runs in its own temporary home, so no test ever reads or
// writes the real user's files (connection store, preferences, known_hosts).

#include <QString>

namespace pelmar::test
{

// Points HOME and XDG_DATA_HOME at fresh temporary folders and returns the
// data home. Safe to call more than once; each call gives new folders.
QString isolateHome();

// The value of an environment variable the test script sets (server ports and
// the like), or an empty string.
QString serverEnv(const char* name);

} // namespace pelmar::test
