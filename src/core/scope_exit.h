#pragma once
// Runs a piece of code when the scope ends, however it ends (return or
// exception):
//     const auto restore = onScopeExit([&] { QApplication::restoreOverrideCursor(); });

#include <utility>

namespace pelmar
{

template <typename Fn> class [[nodiscard]] ScopeExit
{
public:
    explicit ScopeExit(Fn fn) : fn_(std::move(fn)) {}
    ~ScopeExit() { fn_(); }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

private:
    Fn fn_;
};

template <typename Fn> ScopeExit<Fn> onScopeExit(Fn fn)
{
    return ScopeExit<Fn>(std::move(fn));
}

} // namespace pelmar
