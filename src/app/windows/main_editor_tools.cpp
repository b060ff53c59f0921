// Editor tools: the editor's context menu, quote replacement, editing the
// result grid, and the find dialog.
#include "app/dm.h"
#include "app/windows/editor_tab.h"
#include "app/windows/main_window.h"
#include "app/windows/session_tab.h"
#include "platform/ui/sql_editor.h"

#include <QMenu>

namespace pelmar {

void Tmain::showFindDialog(SqlEditor*) {}

void Tmain::showEditorMenu(SqlEditor* editor, const QPoint& pos)
{
    std::unique_ptr<QMenu> menu(editor->createStandardContextMenu());
    if (menu)
        menu->exec(editor->mapToGlobal(pos));
}

} // namespace pelmar
