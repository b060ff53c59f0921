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
    } catch (const Error& e) {
        showHandlerError(prompts, e.message());
    } catch (const std::bad_alloc&) {
        showHandlerError(prompts, QStringLiteral("Out of memory"));
    } catch (const std::exception& e) {
        showHandlerError(prompts, QString::fromUtf8(e.what()));
    } catch (...) {
        showHandlerError(prompts, QStringLiteral("Unknown error"));
    }
    return false;
}

} // namespace pelmar
