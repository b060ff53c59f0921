#pragma once
// The client libraries the data-access layer is built on, with the versions
// in use, for the About page.

#include <QList>
#include <QString>

namespace pelmar::db
{

struct LibraryVersion {
    QString name;
    QString version;
};

// libpq, MariaDB Connector/C, SQLite and unixODBC.
QList<LibraryVersion> clientLibraries();

} // namespace pelmar::db
