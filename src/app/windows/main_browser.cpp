// The object browser: object tree, search and inspector.
#include "app/dm.h"
#include "app/windows/editor_tab.h"
#include "app/windows/main_window.h"
#include "app/windows/session_tab.h"

namespace pelmar {

void Tmain::LoadObjectTree(TSessionTab*, db::Connection*)
{
    // The object tree is filled by the object browser.
}

void Tmain::connectObjectBrowser(TSessionTab*) {}

} // namespace pelmar
