#pragma once
// A connection tab: the object browser on the left (search box, object tree,
// object inspector with the auto-commit selector) and the page control of
// editor tabs on the right. The tab owns its connection, its tunnels and its
// worker; they end with it (worker first, then connection, then tunnels).

#include "platform/ui/page_control.h"

#include <QString>
#include <QWidget>
#include <memory>
#include <vector>

class QComboBox;
class QLineEdit;
class QSplitter;
class QTableView;
class QTreeView;

namespace pelmar
{

namespace db
{
class Connection;
class MetaData;
} // namespace db

class ObjectTreeModel;
class SshTunnel;
class SqlLexer;
class TWorker;
class Tdm;

// One record of the in-memory object table (mdsObject).
struct ObjectRecord {
    int ID = 0;
    int ICON = 0;
    int PARENT = 0; // 0: none (a group record)
    QString VALUE;  // at most 100 characters
};

class SessionTab : public QWidget
{
    Q_OBJECT
public:
    SessionTab(Tdm& dm, const QString& tabName, QWidget* parent = nullptr);
    ~SessionTab() override;

    const QString& tabName() const { return tabName_; }

    // Builds the browser panel, the editor page control and the highlighter.
    void buildComponents(bool showBrowser);
    // Stops the worker (breaking what runs), then closes the connection.
    void shutDown();

    QWidget* paBrowser = nullptr;
    QWidget* paSearch = nullptr;
    QLineEdit* edSearch = nullptr;
    std::vector<ObjectRecord> mdsObject;
    QWidget* paObjectInfo = nullptr;
    QWidget* paCommit = nullptr;
    std::unique_ptr<db::MetaData> mtInfo;
    QTableView* vgInfo = nullptr;
    QSplitter* spObject = nullptr;
    QTreeView* tvObject = nullptr;
    // tvObject's model (owned by the tree).
    ObjectTreeModel* objectTree = nullptr;
    QSplitter* spBrowser = nullptr;
    PageControl* pcEditors = nullptr;
    SqlLexer* sySQL = nullptr;
    QComboBox* cbAutoCommit = nullptr;
    // The auto-commit setting as the window shows it (main thread only).
    bool autoCommit = true;

    // "con" + tab name; null until ConnectSession made it.
    std::unique_ptr<db::Connection> con;
    QString conName;
    std::vector<std::unique_ptr<SshTunnel>> tunnels;
    // ---- object browser ----
    // The catalog reads' own connection, made from the settings of `con`:
    // browsing never waits behind, nor races, a statement on the worker.
    std::unique_ptr<db::Connection> catalogCon;
    // The server refused that second session (one session per user or
    // database): catalog reads use `con` while no statement runs on it.
    bool catalogOnOwnConnection = false;

    // The stored connection's name, environment (db_environment) and
    // read-only option, as they were when the tab was opened.
    QString connectionName;
    int environment = -1;
    bool readOnly = false;
    // The tab's worker; Tdm's TabWorkers lists it while the tab lives.
    std::unique_ptr<TWorker> worker;

private:
    Tdm& dm_;
    QString tabName_;
};

} // namespace pelmar
