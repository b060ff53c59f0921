#pragma once
// HistoryController: the statement history (its database `LogDB.sqlite3`,
// every run logged under its connection, the history window `buHistory`
// opens) and the preferences `buPreferences` opens, with the styling of every
// editor and highlighter after they are saved.

#include "app/windows/window_part.h"
#include "core/history_store.h"

#include <QString>
#include <cstdint>

namespace pelmar
{

class Thistory;

class HistoryController : public WindowPart
{
public:
    explicit HistoryController(Tmain& window) : WindowPart(window) {}

    // Opens the history database; a damaged one leaves the history empty.
    void OpenLogDB();
    qint64 logStatement(const QString& connectionName, const QString& sql);
    HistoryStore& store() { return SQLiteLogCon_; }
    // The history window: built once, on first use, and reused.
    Thistory* history();
    void showHistory();
    // The history window on one entry (a status line's double click).
    void showEntry(std::int64_t historyId);
    void showPreferences();
    // Styles every SQL editor and highlighter owned, directly or not, by root.
    void RestyleComponents(QObject* root);
    // The preferences' look for the history window, before each showing.
    void RestyleHistoryWindow();

private:
    HistoryStore SQLiteLogCon_;
    Thistory* history_ = nullptr;
};

} // namespace pelmar
