// Small handlers of the main window.
#include "app/dm.h"
#include "app/windows/main_window.h"

namespace pelmar
{

void Tmain::buExitClick()
{
    close();
}

} // namespace pelmar
