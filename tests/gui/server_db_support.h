#pragma once
// A window test's own connection to the database a provider row of a test
// uses: the PostgreSQL or MariaDB test server, or a SQLite file of the test.

#include "editor_tools_support.h"

#include <QFile>
#include <QTemporaryDir>

namespace pelmar::test
{

inline void serverProviders()
{
    QTest::addColumn<QString>("provider");
    for (const char* p : {"PostgreSQL", "MySQL", "SQLite"})
        QTest::newRow(p) << QString(p);
}

// For SQLite the file of that name in `dir`, made as an empty database when missing.
inline std::unique_ptr<db::Connection> sideOf(const QString& provider, const QTemporaryDir& dir,
                                              const QString& sqliteFile = "test.sqlite3")
{
    if (provider != "SQLite")
        return sideConnection(provider);
    const QString file = dir.filePath(sqliteFile);
    if (!QFile::exists(file))
        QFile(file).open(QIODevice::WriteOnly); // an empty file is an empty database
    auto c = std::make_unique<db::Connection>();
    c->setProviderName("SQLite");
    c->setDatabase(file);
    c->setAutoCommit(true);
    c->connect();
    return c;
}

// Opens the provider's database in the window; the active editor tab.
inline EditorTab* openProvider(Tmain& main, Harness& h, const QString& provider, const QTemporaryDir& dir)
{
    const StoredConnection s =
        provider == "SQLite" ? sqliteConnection(dir.filePath("test.sqlite3")) : serverConnection(provider);
    storeConnection(*h.dm, provider, s);
    if (!openConnection(main, provider))
        return nullptr;
    return main.activeEditorTab();
}

// Drops the tables on the servers (other tests list the servers' tables).
inline void dropOnServers(const QStringList& statements)
{
    for (const char* provider : {"PostgreSQL", "MySQL"}) {
        try {
            auto c = sideConnection(provider);
            for (const QString& s : statements)
                execOn(*c, s);
        } catch (const std::exception&) {
        }
    }
}

} // namespace pelmar::test
