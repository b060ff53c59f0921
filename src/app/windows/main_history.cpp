// The statement history: its database, logging each run, the history window.
#include "app/dm.h"
#include "app/windows/editor_tab.h"
#include "app/windows/history_form.h"
#include "app/windows/main_window.h"
#include "app/windows/session_tab.h"
#include "platform/ui/sql_editor.h"

namespace pelmar
{

void Tmain::OpenLogDB()
{
    const QString path = dm_.AppDataFolder + QStringLiteral("LogDB.sqlite3");
    try {
        SQLiteLogCon.open(path);
    } catch (const HistoryError& e) {
        // A damaged history must not stop the program: it only stays empty.
        prompts().message(QStringLiteral("logDbError"), QStringLiteral("Exception raised with message") + e.message(),
                          MessageKind::Error);
    }
}

qint64 Tmain::LogStatement(const QString& connectionName, const QString& sql)
{
    return SQLiteLogCon.logStatement(connectionName, sql);
}

Thistory* Tmain::history()
{
    if (!history_) {
        history_ = new Thistory(SQLiteLogCon, prompts(), this);
        RestyleHistoryWindow();
    }
    return history_;
}

void Tmain::RestyleHistoryWindow()
{
    // The highlighter takes the "SyntaxHighlight" look; the read-only
    // statement viewer keeps its fixed font.
    if (history_)
        RestyleComponents(history_);
}

void Tmain::buHistoryClick()
{
    TSessionTab* session = activeSessionTab();
    if (!session) {
        // F12 without a connection tab: there is no connection to list.
        if (history_)
            history_->iLookupId = 0;
        return;
    }
    Thistory* form = history();
    RestyleHistoryWindow();
    form->session = pcSessions->caption(pcSessions->indexOf(session));
    if (form->exec() != QDialog::Accepted)
        return;
    const QString statement = form->currentStatement();

    TEditorTab* tab = activeEditorTab();
    if (!tab) {
        // No editor to receive it: the entry gets an editor of its own.
        tab = NewEditorTab(GetEditorPageControl(), QString());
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

void Tmain::StatusViewCellDblClick(std::int64_t historyId)
{
    history()->iLookupId = historyId;
    if (historyId != 0)
        performClick(buHistory);
}

} // namespace pelmar
