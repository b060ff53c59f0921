#pragma once
// The guard every event handler runs in: an error escaping a handler is shown
// with its own message through Prompts and never crosses the event loop.

#include "core/error.h"
#include "platform/ui/prompts.h"

#include <exception>
#include <new>
#include <utility>

namespace pelmar
{

void showHandlerError(Prompts& prompts, const QString& message);

template <typename Fn> bool guarded(Prompts& prompts, Fn&& fn) noexcept
{
    try {
        std::forward<Fn>(fn)();
        return true;
    } catch (...) {
        showHandlerError(prompts, errorMessage(std::current_exception()));
    }
    return false;
}

} // namespace pelmar
