/*
 * Gives each main-window controller direct access to the window, its data module, tabs and
 * prompts, and the window's guarded handler runner.
 */
#include "app/windows/window_part.h"

#include "app/dm.h"
#include "app/windows/main_window.h"

namespace pelmar
{

WindowPart::WindowPart(Tmain& window) : QObject(&window), window_(window), dm_(window.dm()), tabs_(window.tabs()) {}

Prompts& WindowPart::prompts() const
{
    return dm_.prompts();
}

void WindowPart::runGuarded(const std::function<void()>& fn) const
{
    window_.runGuarded(fn);
}

} // namespace pelmar
