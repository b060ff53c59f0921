// Statement parameters: collecting names and values before a run.
#include "app/dm.h"
#include "app/windows/editor_tab.h"
#include "app/windows/main_window.h"
#include "app/windows/session_tab.h"
#include "platform/db/command.h"

namespace pelmar {

bool Tmain::CollectStatementParameters(TEditorTab*, db::Command* command, bool, TParams&)
{
    if (command->paramCount() == 0 && command->macroNames().isEmpty())
        return true;
    notAvailableYet(QStringLiteral("Running statements with parameters"));
    return false;
}

} // namespace pelmar
