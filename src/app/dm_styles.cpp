// The data module's styles: the look of SQL editors, highlighters and grids
// from the preferences.
#include "app/dm.h"

namespace pelmar {

void Tdm::LoadGridPreferences()
{
    // The shared grid styles arrive with the preferences; until then the
    // grids keep their built-in look.
}

} // namespace pelmar
