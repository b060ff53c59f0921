#pragma once
// SessionController: connection tabs. Opening them (the manager's choice,
// the add and edit dialogs), connecting and reconnecting, auto-commit, commit
// and rollback, the question about an open transaction, tunnels, closing.

#include "app/windows/window_part.h"

#include <QString>

class QWidget;

namespace pelmar
{

namespace db
{
class Connection;
}

class SessionTab;

class SessionController : public WindowPart
{
public:
    explicit SessionController(Tmain& window) : WindowPart(window) {}

    // The connection manager, then what the user chose there.
    void openFromManager();
    // The add dialog; the manager follows when a connection was saved.
    void addConnection();
    void showManager();
    bool showForm(); // edit mode for the connection the manager named

    SessionTab* NewSessionTab(const QString& name);
    db::Connection* ConnectSession(const QString& name);
    bool pcSessionsCanCloseEx(int index);
    void StopSSHTunnels(QWidget* only); // null: every connection tab
    void AutoCommitChange(SessionTab* tab);
    // Asks what to do with a tab's open transaction before it closes, and
    // does it; false when the tab is to stay.
    bool endOpenTransaction(SessionTab* tab);
    // Commit (true) or rollback of the active connection tab.
    void endTransaction(bool commit);

    // Takes a tab that did not open away again, tunnels stopped.
    void removeSessionTab(QWidget* tab);

private:
    int closeWaitMs_ = 10000; // the longest a closing tab waits for its commit or rollback
};

} // namespace pelmar
