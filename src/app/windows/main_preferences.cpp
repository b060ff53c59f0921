// Preferences and the styling of editors and grids.
#include "app/dm.h"
#include "app/windows/editor_tab.h"
#include "app/windows/main_window.h"
#include "app/windows/preferences_form.h"
#include "app/windows/session_tab.h"
#include "platform/ui/sql_editor.h"
#include "platform/ui/sql_lexer.h"

namespace pelmar
{

void Tmain::buPreferencesClick()
{
    int result = QDialog::Rejected;
    {
        TPreferences dialog(dm_, this);
        if (preferencesHook) {
            preferencesHook(dialog);
            result = dialog.result();
        } else {
            result = dialog.exec();
        }
    }
    if (result != QDialog::Accepted)
        return;
    RestyleComponents(this);   // every editor and highlighter of every connection tab
    dm_.LoadGridPreferences(); // grids, NULL text, line ending, SQL folder
}

void Tmain::RestyleComponents(QObject* root)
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
