// SQL files: opening into a new editor and saving an editor's text.
#include "app/dm.h"
#include "app/windows/editor_tab.h"
#include "app/windows/main_window.h"
#include "app/windows/session_tab.h"
#include "core/atomic_file.h"
#include "core/codepage.h"
#include "platform/ui/sql_editor.h"

#include <QFileInfo>

namespace pelmar {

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

bool Tmain::SaveSQLFile(TEditorTab* tab)
{
    // Plain saving: the file the editor is bound to, else a chosen one, as
    // UTF-8. Line-ending and encoding preferences come with the SQL files.
    QString path = EditorParams.GetEditorFileName(tab->seSQL);
    if (path.isEmpty()) {
        FileRequest r;
        r.title = QStringLiteral("Save SQL file");
        r.filter = QStringLiteral("SQL Files (*.sql);;All Files (*)");
        r.defaultSuffix = QStringLiteral("sql");
        const auto chosen = prompts().saveFile(QStringLiteral("sdSQL"), r);
        if (!chosen)
            return false;
        path = *chosen;
    }
    writeFileAtomically(path, tab->seSQL->text().toUtf8(), 0600);
    EditorParams.SetEditorParams(tab->seSQL, path, EditorParams.GetEditorParams(tab->seSQL));
    tab->Tag = 1;
    for (QWidget* w = tab->parentWidget(); w; w = w->parentWidget()) {
        if (auto* pc = qobject_cast<PageControl*>(w)) {
            pc->setCaption(pc->indexOf(tab), QFileInfo(path).fileName());
            break;
        }
    }
    UpdateCommitButtons();
    return true;
}

void Tmain::pmSaveAsClick()
{
    performClick(buSaveSQL);
}

} // namespace pelmar
