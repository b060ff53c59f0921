#pragma once
// The helper process's side of an out-of-process driver: serves one
// connection's requests (wire.h) on a socket with an ordinary in-process
// driver, until the socket closes or a Disconnect arrives.

#include "platform/db/driver.h"

#include <QString>
#include <functional>
#include <memory>

namespace pelmar::db
{

struct HostedDriver {
    std::unique_ptr<Driver> driver;
    // The library's own name for messages, read once connected (may be empty).
    std::function<QString(Driver&)> name;
};
using HostedDriverFactory = std::function<HostedDriver(const QString& provider)>;

// Returns the process exit code. Blocks SIGUSR1 in the calling thread: call
// it before any other thread starts.
int runDriverHost(int fd, const HostedDriverFactory& factory);

} // namespace pelmar::db
