#pragma once
// Helpers for window tests that open connections and run statements.

#include "app/windows/editor_tab.h"
#include "app/windows/session_tab.h"
#include "app/windows/window_tabs.h"
#include "core/connection_profile.h"
#include "core/ini_file.h"
#include "core/scrambler.h"
#include "gui_harness.h"
#include "platform/db/command.h"
#include "platform/db/connection.h"
#include "platform/ui/result_grid.h"
#include "platform/ui/result_model.h"
#include "platform/ui/sql_editor.h"
#include "platform/ui/status_model.h"

#include <QElapsedTimer>
#include <QTabWidget>
#include <functional>

namespace pelmar::test
{

// A main window whose connection manager only hands over dm.new_session.
class TestMain : public Tmain
{
public:
    using Tmain::Tmain;
    void ShowSessionManager() override {}
};

struct StoredConnection {
    QString provider;
    QString server;
    QString port;
    QString user;
    QString password;
    QString database;
    bool autoCommit = true;
    int environment = 0;
    bool driverProcess = false; // ODBC: the driver in a helper process
};

// The stored connection as the program keeps it.
inline ConnectionProfile profileOf(const QString& name, const StoredConnection& c)
{
    ConnectionProfile p;
    p.name = name;
    p.sessionType = 0;
    p.provider = c.provider;
    p.server = c.server;
    p.user = c.user;
    p.password = c.password;
    p.port = c.port;
    p.database = c.database;
    p.environment = c.environment;
    p.autoCommit = c.autoCommit;
    p.useUnicode = true;
    p.driverProcess = c.driverProcess;
    return p;
}

inline void storeProfile(Tdm& dm, const ConnectionProfile& p)
{
    IniFile ini(dm.AppDataFolder + "ConnectionManager.ini");
    p.save(ini, dm.encrypt_key);
}

inline void storeConnection(Tdm& dm, const QString& name, const StoredConnection& c)
{
    storeProfile(dm, profileOf(name, c));
}

// `c` reached through an SSH server logging in with a key file of the test
// keys (passPhrase for those that have one); an empty listen port lets the
// tunnel choose.
inline ConnectionProfile sshProfile(const QString& name, const StoredConnection& c, const QString& sshHost, int sshPort,
                                    const QString& keyFile, const QString& passPhrase = {},
                                    const QString& listenPort = {})
{
    ConnectionProfile p = profileOf(name, c);
    p.sessionType = 1;
    p.sshHost = sshHost;
    p.sshPort = QString::number(sshPort);
    p.sshUser = serverEnv("PELMAR_SSH_USER");
    p.sshKey = keyFile;
    p.sshPassword = passPhrase;
    p.sshListenPort = listenPort;
    return p;
}

inline StoredConnection sqliteConnection(const QString& file, bool autoCommit = true)
{
    StoredConnection c;
    c.provider = "SQLite";
    c.database = file;
    c.autoCommit = autoCommit;
    return c;
}

inline StoredConnection postgresConnection(bool autoCommit = true)
{
    StoredConnection c;
    c.provider = "PostgreSQL";
    c.server = serverEnv("PELMAR_PG_HOST");
    c.port = serverEnv("PELMAR_PG_PORT");
    c.user = serverEnv("PELMAR_PG_USER");
    c.password = serverEnv("PELMAR_PG_PASSWORD");
    c.database = serverEnv("PELMAR_PG_DB");
    c.autoCommit = autoCommit;
    return c;
}

inline StoredConnection mysqlConnection()
{
    StoredConnection c;
    c.provider = "MySQL";
    c.server = serverEnv("PELMAR_MYSQL_HOST");
    c.port = serverEnv("PELMAR_MYSQL_PORT");
    c.user = serverEnv("PELMAR_MYSQL_USER");
    c.password = serverEnv("PELMAR_MYSQL_PASSWORD");
    c.database = serverEnv("PELMAR_MYSQL_DB");
    return c;
}

// The stored form of the PostgreSQL or MariaDB ("MySQL") test server.
inline StoredConnection serverConnection(const QString& provider)
{
    return provider == "PostgreSQL" ? postgresConnection() : mysqlConnection();
}

// A connection of the test's own to a test server, beside the window's.
inline std::unique_ptr<db::Connection> sideConnection(const QString& provider = "PostgreSQL")
{
    const StoredConnection s = serverConnection(provider);
    auto c = std::make_unique<db::Connection>();
    c->setProviderName(s.provider);
    c->setServer(s.server);
    c->setPort(s.port.toInt());
    c->setUserName(s.user);
    c->setPassword(s.password);
    c->setDatabase(s.database);
    c->setAutoCommit(true);
    c->connect();
    return c;
}

// The first cell of a query's result, as text.
inline QString scalar(db::Connection& c, const QString& sql)
{
    db::Query q(&c);
    q.setSql(sql);
    q.execute();
    return q.result() && q.result()->rowCount() > 0 ? q.result()->text(0, 0) : QString();
}

// Opens a stored connection the way the manager's Connect does.
inline SessionTab* openConnection(Tmain& main, const QString& name)
{
    main.dm().new_session = name;
    main.acSessionManagerExecute();
    return WindowTabs::sessionTab(main.GetSessionTab(name));
}

inline EditorTab* activeEditor(Tmain& main)
{
    return main.activeEditorTab();
}

inline int statusLines(EditorTab* tab)
{
    return tab->cxStatusGrid->statusModel()->rowCount();
}

inline const StatusLine& lastStatus(EditorTab* tab)
{
    return tab->cxStatusGrid->statusModel()->line(statusLines(tab) - 1);
}

inline QString statusCaption(EditorTab* tab)
{
    return tab->pcResults->tabText(tab->pcResults->indexOf(tab->statusPage));
}

// Puts the text in the editor, the caret at the start of `line`, and presses
// F9 in the editor.
inline void pressRun(EditorTab* tab, const QString& text, int line = 0)
{
    tab->seSQL->setText(text);
    tab->seSQL->setCursorPosition(line, 0);
    tab->seSQL->setFocus();
    QTest::keyClick(tab->seSQL, Qt::Key_F9);
}

// Runs and waits for the status line of the run; false on time-out.
inline bool run(EditorTab* tab, const QString& text, int line = 0, int timeoutMs = 20000)
{
    const int before = statusLines(tab);
    pressRun(tab, text, line);
    QElapsedTimer t;
    t.start();
    while (statusLines(tab) == before && t.elapsed() < timeoutMs)
        QTest::qWait(10);
    if (statusLines(tab) == before)
        qWarning("run timed out: %s (query executing %d fetching %d, statement executing %d, last line: %s)",
                 qPrintable(text), tab->qSQL->executing(), tab->qSQL->fetching(), tab->sSQL->executing(),
                 before > 0 ? qPrintable(lastStatus(tab).message) : "none");
    return statusLines(tab) > before;
}

// Waits (serving the event loop) until done() holds; false on time-out.
inline bool waitUntil(const std::function<bool()>& done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QTest::qWait(10);
    return done();
}

// A window test's own harness and shown main window, its opening timer off;
// edited editors close unsaved.
inline void openWindow(std::unique_ptr<Harness>& h, std::unique_ptr<TestMain>& main)
{
    h = std::make_unique<Harness>();
    h->prompts.setDefaultAnswer("saveChanges", Answer::No);
    main = h->makeMain<TestMain>();
    tiOpenOf(*main)->stop();
    main->show();
    QVERIFY(QTest::qWaitForWindowActive(main.get()));
    tiOpenOf(*main)->stop();
}

// Closes the window's tabs and fails the test on a question nobody expected.
inline void closeWindow(std::unique_ptr<Harness>& h, std::unique_ptr<TestMain>& main)
{
    if (main)
        main->FormClose();
    const QString unexpected = h && !h->prompts.unexpected().isEmpty()
                                   ? h->prompts.unexpected().first().id + ": " + h->prompts.unexpected().first().text
                                   : QString();
    main.reset();
    h.reset();
    QVERIFY2(unexpected.isEmpty(), qPrintable(unexpected));
}

inline QString cell(EditorTab* tab, int row, int column)
{
    auto* model = tab->cxDataGrid->model();
    return model->data(model->index(row, column)).toString();
}

} // namespace pelmar::test
