#pragma once
// Shared set-up for window tests: an isolated home, scripted prompts, the data
// module and a main window whose toolbar handlers can be watched.

#include "app/dm.h"
#include "app/windows/main_window.h"
#include "platform/ui/prompts.h"
#include "support/test_env.h"

#include <QStringList>
#include <QTest>
#include <memory>

namespace pelmar::test
{

// A main window that records which toolbar handlers ran instead of opening
// the dialogs behind them.
class RecordingMain : public Tmain
{
public:
    using Tmain::Tmain;
    QStringList calls;
    void acSessionManagerExecute() override { calls << "acSessionManager"; }
    void acNewSessionExecute() override { calls << "acNewSession"; }
    void acNewEditorExecute() override { calls << "acNewEditor"; }
    void buHistoryClick() override { calls << "buHistory"; }
};

struct Harness {
    QString dataHome = isolateHome();
    ScriptedPrompts prompts;
    std::unique_ptr<Tdm> dm = std::make_unique<Tdm>(prompts);
    template <typename Window = Tmain> std::unique_ptr<Window> makeMain() { return std::make_unique<Window>(*dm); }
};

} // namespace pelmar::test
