/*
 * Starts the program and catches errors that escape event handlers. runApplication builds the
 * application, the prompts, the data module and the main window in that order, then runs the event
 * loop. While the window lives, g_errorPrompts points at the prompts, and notify() passes every
 * event through guarded() with them.
 */
#include "app/application.h"

#include "app/dm.h"
#include "app/windows/main_window.h"
#include "platform/ui/guard.h"

namespace pelmar
{
namespace
{
// Null outside the window's lifetime, so notify() then delivers events unguarded.
Prompts* g_errorPrompts = nullptr; // set while the main window lives
}

Application::Application(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Pelmar"));
    setApplicationDisplayName(QStringLiteral("Pelmar"));
    setApplicationVersion(QStringLiteral(PELMAR_VERSION));
    setQuitOnLastWindowClosed(true);
}

bool Application::notify(QObject* receiver, QEvent* event)
{
    bool result = false;
    // Without prompts, the comma expression delivers the event and counts it as ok.
    const bool ok = g_errorPrompts ? guarded(*g_errorPrompts, [&] { result = QApplication::notify(receiver, event); })
                                   : (result = QApplication::notify(receiver, event), true);
    // A guarded failure reports the event as unhandled.
    return ok ? result : false;
}

int runApplication(int argc, char** argv)
{
    Application app(argc, argv);
    ensureIconTheme();
    QtPrompts prompts;
    Tdm dm(prompts);
    int rc = 0;
    {
        Tmain main(dm);
        prompts.setParentWidget(&main);
        // Cleared at 109 before main and prompts are destroyed, so no event can reach a dangling
        // prompts object.
        g_errorPrompts = &prompts;
        main.showMaximized();
        rc = app.exec();
        g_errorPrompts = nullptr;
        prompts.setParentWidget(nullptr);
    }
    return rc;
}

} // namespace pelmar
