#pragma once
// WindowPart: what every controller of the main window starts from: the
// window (its handlers and the other controllers), the data module, the tabs
// and the prompts. A controller is a child of the window and goes with it.

#include <QObject>
#include <functional>

namespace pelmar
{

namespace db
{
class Connection;
class Command;
} // namespace db

class Tmain;
class Tdm;
class Prompts;
class PageControl;
class SessionTab;
class EditorTab;

// The controllers of the main window.
class WindowTabs;
class RunController;
class SessionController;
class EditorController;
class EditorTools;
class FilesController;
class ExportController;
class BrowserController;
class HistoryController;
class ScriptRunner;
class SqlCompletion;
class SessionJournal;

class WindowPart : public QObject
{
public:
    explicit WindowPart(Tmain& window);

protected:
    Prompts& prompts() const;
    // Runs a handler; an escaping error is shown with its own message.
    void runGuarded(const std::function<void()>& fn) const;

    Tmain& window_;
    Tdm& dm_;
    WindowTabs& tabs_;
};

} // namespace pelmar
