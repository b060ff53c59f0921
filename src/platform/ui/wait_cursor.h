#pragma once
// The wait cursor while the window waits (a catalog read, a connection
// test); restored however the wait ends.

#include <QApplication>

namespace pelmar
{

class WaitCursor
{
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

} // namespace pelmar
