#pragma once
// Tdm, the shared data module: created before any window and alive until the
// process ends. It holds the image lists, the per-user folder, access to the
// two INI files and the table of connection-tab workers.

#include "core/ini_file.h"
#include "platform/ui/grid_styles.h"
#include "platform/ui/image_list.h"
#include "platform/ui/prompts.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

class QWidget;

namespace pelmar
{

class SqlEditor;
class SqlLexer;
class Tmain;
class TWorker;
class SessionTab;
class ConnectionOpener;
class SshTunnel;
class SecretKeeper;
class SecretService;
class WorkerHost;

namespace db
{
class Connection;
}

struct TTabWorker {
    QWidget* Tab = nullptr;
    TWorker* Worker = nullptr;
};

class Tdm : public QObject
{
    Q_OBJECT
public:
    explicit Tdm(Prompts& prompts, QObject* parent = nullptr);
    ~Tdm() override;

    void DataModuleCreate();
    void DataModuleDestroy();

    // A fresh INI object on the connection store / the preferences. The caller
    // owns it; nothing is cached, so every reader sees the last write.
    std::unique_ptr<IniFile> GetSessionIniFile() const;
    std::unique_ptr<IniFile> GetConfigIniFile() const;

    // ---- styles (dm_styles.cpp) ----
    // Styles one component from Config.ini (read afresh on every call): an
    // SQL editor of an editor tab takes the editor font and colours (its
    // zoom goes back to the font size), a highlighter the seven token
    // classes. Anything else, read-only viewers included, is left alone.
    void Style(QObject* Sender);
    void Style(SqlEditor* editor);
    void Style(SqlLexer* lexer);
    // Initial folder of the SQL save dialog, loaded with the grid styles.
    QString SqlDirectory;

    // ---- export (GetWineAvail and the like) ----
    // True when the program runs under Wine (only possible on Windows builds).
    static bool GetWineAvail();

    // Pictures, built on first use (they need the GUI application).
    const ImageList& imList();
    const ImageList& imListSmall();

    Prompts& prompts() const { return prompts_; }

    // The grid styles shared by every data and status grid.
    SharedGridStyles* gridStyles() const { return gridStyles_; }

    // Opens stored connections (and their tunnels); keys it reads live
    // until the program ends.
    ConnectionOpener opener();
    // The desktop's secret store: stored secrets marked as kept there are
    // read from it; saving puts them there only while the preferences allow
    // it and the store answers (null otherwise: the scrambled form).
    SecretKeeper* secrets();
    SecretKeeper* secretsForSaving();
    // Environment index to picture of imListSmall (-1: none).
    static int getConnectionImage(int environment);
    // A new worker for a connection tab, listed in TabWorkers (the tab owns it).
    TWorker* NewTabWorker(QWidget* tab, db::Connection* session, WorkerHost& host);
    TWorker* GetTabWorker(QWidget* tab) const;

    // Applies the grid preferences of Config.ini to the shared grid styles.
    void LoadGridPreferences();

    QList<TTabWorker> TabWorkers;
    QString application_name;
    QString AppDataFolder; // always ends with "/"
    quint16 encrypt_key = 0;
    int LineEnding = 0;
    QString connection_name;
    QString new_session;
    Tmain* Main = nullptr;

private:
    Prompts& prompts_;
    std::unique_ptr<ImageList> imList_;
    std::unique_ptr<ImageList> imListSmall_;
    bool destroyed_ = false;
    SharedGridStyles* gridStyles_;
    std::unique_ptr<SecretService> secretService_;
};

} // namespace pelmar
