#pragma once
// The background worker of a connection tab. Each connection tab has one; it
// runs that tab's statements in queue order on its own thread.

#include <QThread>

namespace pelmar {

class TWorker : public QThread {
    Q_OBJECT
public:
    explicit TWorker(QObject* parent = nullptr) : QThread(parent) {}
    // Asks the worker to end after its current item; does not wait.
    virtual void Terminate() { requestInterruption(); }
};

} // namespace pelmar
