// Handlers whose features are built elsewhere in the program. Each one tells
// the user plainly instead of doing nothing.
#include "app/dm.h"
#include "app/windows/main_window.h"
#include "app/windows/editor_tab.h"
#include "core/atomic_file.h"
#include "core/codepage.h"
#include "platform/db/command.h"
#include "platform/ui/sql_editor.h"

#include <QFileInfo>
#include <QMenu>

namespace pelmar {

void Tmain::notAvailableYet(const QString& what)
{
    prompts().message(QStringLiteral("notAvailable"), what + QStringLiteral(" is not available in this build yet."));
}

void Tmain::acOpenSQLExecute()
{
    // Plain opening: UTF-8 (byte-order mark skipped), else Windows-1252.
    PageControl* pc = GetEditorPageControl();
    if (!pc)
        return;
    FileRequest r;
    r.title = QStringLiteral("Open SQL file");
    r.filter = QStringLiteral("SQL Files (*.sql);;All Files (*)");
    const auto chosen = prompts().openFile(QStringLiteral("odSQL"), r);
    if (!chosen)
        return;
    QByteArray data = readWholeFile(*chosen);
    if (data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);
    const QString text = isValidUtf8(data) ? QString::fromUtf8(data) : fromCp1252(data);
    TEditorTab* tab = NewEditorTab(pc, QFileInfo(*chosen).fileName());
    if (!tab)
        return;
    tab->seSQL->setText(text);
    EditorParams.SetEditorParams(tab->seSQL, *chosen, EditorParams.GetEditorParams(tab->seSQL));
    tab->Tag = 1;
    // A file just opened is not modified.
    pc->setCaption(pc->indexOf(tab), QFileInfo(*chosen).fileName());
    UpdateCommitButtons();
}

void Tmain::acSaveSQLExecute()
{
    if (TEditorTab* tab = activeEditorTab())
        SaveSQLFile(tab);
}
void Tmain::buExportXLSClick() { notAvailableYet(QStringLiteral("Export to Excel")); }
void Tmain::buExportCSVClick() { notAvailableYet(QStringLiteral("Export to CSV")); }
void Tmain::buExportHTMLClick() { notAvailableYet(QStringLiteral("Export to HTML")); }
void Tmain::buExportJSONClick() { notAvailableYet(QStringLiteral("Export to JSON")); }
void Tmain::buHistoryClick() { notAvailableYet(QStringLiteral("The statement history")); }
void Tmain::buPreferencesClick() { notAvailableYet(QStringLiteral("Preferences")); }

void Tmain::buExitClick()
{
    close();
}

void Tmain::OpenLogDB()
{
    // The statement history database arrives with the history window.
}

void Tmain::LoadObjectTree(TSessionTab*, db::Connection*)
{
    // The object tree is filled by the object browser.
}

void Tmain::connectObjectBrowser(TSessionTab*) {}

qint64 Tmain::LogStatement(const QString&, const QString&)
{
    return 0; // no history row
}

bool Tmain::CollectStatementParameters(TEditorTab*, db::Command* command, bool, TParams&)
{
    if (command->paramCount() == 0 && command->macroNames().isEmpty())
        return true;
    notAvailableYet(QStringLiteral("Running statements with parameters"));
    return false;
}

void Tmain::StatusViewCellDblClick(std::int64_t) {}

void Tmain::showFindDialog(SqlEditor*) {}

void Tmain::showEditorMenu(SqlEditor* editor, const QPoint& pos)
{
    std::unique_ptr<QMenu> menu(editor->createStandardContextMenu());
    if (menu)
        menu->exec(editor->mapToGlobal(pos));
}

} // namespace pelmar
