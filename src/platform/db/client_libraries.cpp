/*
 * Collects each linked client library's name and version text, in a fixed order, for display.
 * libpq and unixODBC are asked for their versions at run time, MariaDB's version comes from its
 * header when the code is built, and SQLite's comes from the library's own string.
 */
#include "platform/db/client_libraries.h"

#include <libpq-fe.h>
#include <mariadb_version.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlite3.h>

namespace pelmar::db
{

namespace
{

// libpq reports major * 10000 + minor.
QString libpqVersion()
{
    const int v = PQlibVersion();
    // For example 160004 gives "16.4".
    return QStringLiteral("%1.%2").arg(v / 10000).arg(v % 10000);
}

// The driver manager answers "ODBC.ODBC.major.minor" on a connection handle
// that is not connected yet.
QString unixOdbcVersion()
{
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    QString version;
    if (SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) {
        // ODBC 3 behaviour is declared on the environment before a connection handle is allocated
        // from it.
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        if (SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc))) {
            SQLCHAR text[64] = {};
            SQLSMALLINT length = 0;
            if (SQL_SUCCEEDED(SQLGetInfo(dbc, SQL_DM_VER, text, sizeof text, &length))) {
                // For example "03.52.0016.0000" splits into four parts and becomes "16.0 (ODBC
                // 3.52)", because toInt drops the leading zeros.
                const QStringList parts = QString::fromLatin1(reinterpret_cast<const char*>(text)).split(u'.');
                if (parts.size() == 4)
                    version = QStringLiteral("%1.%2 (ODBC %3.%4)")
                                  .arg(parts[2].toInt())
                                  .arg(parts[3].toInt())
                                  .arg(parts[0].toInt())
                                  .arg(parts[1].toInt());
            }
            // The connection handle is freed before the environment it was allocated from.
            SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        }
        SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
    // Any failed call or any answer not made of four dot-separated parts leaves version empty, so
    // "unknown" is shown.
    return version.isEmpty() ? QStringLiteral("unknown") : version;
}

} // namespace

QList<LibraryVersion> clientLibraries()
{
    return {
        {QStringLiteral("libpq"), libpqVersion()},
        {QStringLiteral("MariaDB Connector/C"), QStringLiteral(MARIADB_PACKAGE_VERSION)},
        {QStringLiteral("SQLite"), QString::fromLatin1(sqlite3_libversion())},
        {QStringLiteral("unixODBC"), unixOdbcVersion()},
    };
}

} // namespace pelmar::db
