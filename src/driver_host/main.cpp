// pelmar-driver-host: runs one connection's database driver in a process of
// its own, so a driver that crashes or hangs cannot take the program down.
// Started by the program with one end of a socket pair as descriptor 3
// ("--socket-fd=3"); ends when that socket closes.

#include "platform/db/odbc/odbc_driver.h"
#include "platform/db/remote/driver_host.h"

#include <QString>
#include <cstdio>
#include <cstring>
#include <unistd.h>

using namespace pelmar::db;

int main(int argc, char** argv)
{
    int fd = -1;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--socket-fd=", 12) == 0)
            fd = std::atoi(argv[i] + 12);
    if (fd < 0) {
        std::fprintf(stderr, "pelmar-driver-host is started by Pelmar, not by hand\n");
        return 2;
    }
    // Descriptors the program left open (other connections' sockets) are
    // not the helper's business.
    close_range(4, ~0U, 0);
    // Some drivers print on standard output (the MDB Tools parser does):
    // keep that out of the way, on standard error.
    dup2(2, 1);
    return runDriverHost(fd, [](const QString& provider) {
        HostedDriver h;
        if (provider == QLatin1String("Access") || provider == QLatin1String("ODBC")) {
            h.driver = std::make_unique<OdbcDriver>(provider == QLatin1String("Access") ? OdbcDriver::Flavor::Access
                                                                                        : OdbcDriver::Flavor::Generic);
            h.name = [](Driver& d) { return static_cast<OdbcDriver&>(d).driverName(); };
        }
        return h;
    });
}
