#pragma once

#include <QApplication>

namespace pelmar
{

// The application object: a last guard in notify() shows an error that a
// handler let through instead of letting it cross the event loop.
class Application : public QApplication
{
public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// Program start: data module, main window, the reusable dialogs, the loop.
int runApplication(int argc, char** argv);

} // namespace pelmar
