// The statement history (its database, logging each run, the history
// window) and the preferences with the styling of editors and highlighters.
#include "app/windows/history_controller.h"
#include "app/dm.h"
#include "app/windows/editor_tab.h"
#include "app/windows/history_form.h"
#include "app/windows/main_window.h"
#include "app/windows/preferences_form.h"
#include "app/windows/session_tab.h"
#include "app/windows/window_tabs.h"
#include "platform/ui/prompts.h"
#include "platform/ui/sql_editor.h"
#include "platform/ui/sql_lexer.h"

namespace pelmar
{

void HistoryController::OpenLogDB()
{
    const QString path = dm_.AppDataFolder + QStringLiteral("LogDB.sqlite3");
    try {
        SQLiteLogCon_.open(path);
    } catch (const HistoryError& e) {
        // A damaged history must not stop the program: it only stays empty.
        prompts().message(QStringLiteral("logDbError"), QStringLiteral("Exception raised with message") + e.message(),
                          MessageKind::Error);
    }
}

qint64 HistoryController::logStatement(const QString& connectionName, const QString& sql)
{
    return SQLiteLogCon_.logStatement(connectionName, sql);
}

Thistory* HistoryController::history()
{
    if (!history_) {
        history_ = new Thistory(SQLiteLogCon_, prompts(), &window_);
        RestyleHistoryWindow();
    }
    return history_;
}

void HistoryController::RestyleHistoryWindow()
{
    // The highlighter takes the "SyntaxHighlight" look; the read-only
    // statement viewer keeps its fixed font.
    if (history_)
        RestyleComponents(history_);
}

void HistoryController::showHistory()
{
    SessionTab* session = tabs_.activeSessionTab();
    if (!session) {
        // F12 without a connection tab: there is no connection to list.
        if (history_)
            history_->iLookupId = 0;
        return;
    }
    Thistory* form = history();
    RestyleHistoryWindow();
    form->session = tabs_.nameOf(session);
    if (form->exec() != QDialog::Accepted)
        return;
    const QString statement = form->currentStatement();

    EditorTab* tab = tabs_.activeEditorTab();
    if (!tab) {
        // No editor to receive it: the entry gets an editor of its own.
        tab = window_.NewEditorTab(tabs_.activeEditors(), QString());
        if (!tab)
            return;
    }
    SqlEditor* editor = tab->seSQL;
    const QString old = editor->text();
    const int oldLines = old.isEmpty() ? 0 : editor->lines();
    editor->setText(old.isEmpty() ? statement : old + QStringLiteral("\r\n\r\n") + statement);
    // The caret goes to the first character of the statement.
    const QStringList lines = editor->textLines();
    int offset = 0;
    const int startLine = old.isEmpty() ? 0 : oldLines + 1;
    for (int l = 0; l < startLine && l < lines.size(); ++l)
        offset += int(lines[l].size()) + 2;
    editor->setCaretOffsetCrLf(offset);
    editor->setFocus();
}

void HistoryController::showEntry(std::int64_t historyId)
{
    history()->iLookupId = historyId;
    if (historyId != 0)
        window_.performClick(QStringLiteral("buHistory"));
}

void HistoryController::showPreferences()
{
    int result = QDialog::Rejected;
    {
        TPreferences dialog(dm_, &window_);
        result = prompts().showDialog(dialog);
    }
    if (result != QDialog::Accepted)
        return;
    RestyleComponents(&window_); // every editor and highlighter of every connection tab
    dm_.LoadGridPreferences();   // grids, NULL text, line ending, SQL folder
}

void HistoryController::RestyleComponents(QObject* root)
{
    // Depth first along ownership; only editors and highlighters change
    // (grids follow the shared styles by themselves).
    for (QObject* child : root->children()) {
        if (qobject_cast<SqlEditor*>(child) || qobject_cast<SqlLexer*>(child))
            dm_.Style(child);
        RestyleComponents(child);
    }
}

} // namespace pelmar
