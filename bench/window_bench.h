#pragma once
// Set-up shared by the benchmarks that drive the real main window: a window
// whose connection manager only hands over dm.new_session, and the
// PostgreSQL test server (PELMAR_PG_*, exported by scripts/bench) stored and
// opened as a connection tab.

#include "app/dm.h"
#include "app/windows/main_window.h"
#include "core/ini_file.h"
#include "core/scrambler.h"

#include <QString>
#include <QTemporaryDir>
#include <cstdio>

namespace bench
{

class BenchMain : public pelmar::Tmain
{
public:
    using Tmain::Tmain;
    void ShowSessionManager() override {}
};

inline QString env(const char* name)
{
    return qEnvironmentVariable(name);
}

// Before the QApplication: no screen, and a data folder of the run's own.
inline void useOffscreenDataFolder(const QTemporaryDir& home)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("XDG_DATA_HOME", home.path().toLocal8Bit());
}

// Whether scripts/bench gave the PostgreSQL test server; says so when not.
inline bool postgresGiven(const char* benchmark)
{
    if (!env("PELMAR_PG_PORT").isEmpty())
        return true;
    std::fprintf(stderr, "%s: PELMAR_PG_* not set (run it as scripts/bench %s)\n", benchmark, benchmark);
    return false;
}

// Stores the PostgreSQL test server as connection `name` and opens its tab.
inline void openPostgres(BenchMain& main, pelmar::Tdm& dm, const QString& name)
{
    {
        pelmar::IniFile ini(dm.AppDataFolder + "ConnectionManager.ini");
        ini.WriteString(name, "db_provider", "PostgreSQL");
        ini.WriteString(name, "db_server", env("PELMAR_PG_HOST"));
        ini.WriteString(name, "db_port", env("PELMAR_PG_PORT"));
        ini.WriteString(name, "db_user", env("PELMAR_PG_USER"));
        ini.WriteString(name, "db_pass", pelmar::ScrambleText(env("PELMAR_PG_PASSWORD"), dm.encrypt_key));
        ini.WriteString(name, "db_database", env("PELMAR_PG_DB"));
        ini.WriteBool(name, "db_auto_commit", true);
    }
    dm.new_session = name;
    main.acSessionManagerExecute();
}

} // namespace bench
