// Small handlers of the main window.
#include "app/dm.h"
#include "app/windows/main_window.h"

namespace pelmar {

void Tmain::notAvailableYet(const QString& what)
{
    prompts().message(QStringLiteral("notAvailable"), what + QStringLiteral(" is not available in this build yet."));
}

void Tmain::buExitClick()
{
    close();
}

} // namespace pelmar
