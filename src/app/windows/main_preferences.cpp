// Preferences and the styling of editors and grids.
#include "app/dm.h"
#include "app/windows/editor_tab.h"
#include "app/windows/main_window.h"
#include "app/windows/session_tab.h"

namespace pelmar {

void Tmain::buPreferencesClick() { notAvailableYet(QStringLiteral("Preferences")); }

} // namespace pelmar
