#pragma once
// Shared set-up for window tests: an isolated home, scripted prompts, the data
// module and a main window whose toolbar handlers can be watched.

#include "app/dm.h"
#include "app/windows/main_window.h"
#include "platform/ui/prompts.h"
#include "support/test_env.h"

#include "platform/ui/page_control.h"

#include <QAction>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QToolButton>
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

// The window's parts by their object names, as a user's trace names them.
inline PageControl* pcSessionsOf(QWidget& w)
{
    return w.findChild<PageControl*>(QStringLiteral("pcSessions"));
}
inline QTimer* tiOpenOf(QWidget& w)
{
    return w.findChild<QTimer*>(QStringLiteral("tiOpen"));
}
inline QTimer* tiSearchOf(QWidget& w)
{
    return w.findChild<QTimer*>(QStringLiteral("tiSearch"));
}
inline QWidget* paTopOf(QWidget& w)
{
    return w.findChild<QWidget*>(QStringLiteral("paTop"));
}
inline QToolButton* buttonOf(QWidget& w, const char* name)
{
    return paTopOf(w)->findChild<QToolButton*>(QLatin1String(name));
}
inline QAction* actionOf(QWidget& w, const char* name)
{
    return w.findChild<QAction*>(QLatin1String(name));
}

// The scripted prompts of a window made by a test.
inline ScriptedPrompts& scriptedPrompts(Tmain& w)
{
    return static_cast<ScriptedPrompts&>(w.dm().prompts());
}

struct Harness {
    QString dataHome = isolateHome();
    ScriptedPrompts prompts;
    std::unique_ptr<Tdm> dm = std::make_unique<Tdm>(prompts);
    template <typename Window = Tmain> std::unique_ptr<Window> makeMain() { return std::make_unique<Window>(*dm); }
};

} // namespace pelmar::test
