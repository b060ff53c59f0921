/*
 * Manages one ODBC connection through an environment handle and a connection handle. connect()
 * allocates both and builds the connection string; for Access that means finding the MDB Tools
 * driver and checking the file. It then connects without prompting, records the driver's
 * capabilities, and applies the read-only and auto-commit settings. Every error goes through
 * fail(), which collects diagnostics, marks the connection lost when the driver signals it, and
 * throws. Transactions are emulated by switching auto-commit, with explicitTransaction_ and dirty_
 * tracking what inTransaction() reports. mutex_ guards the connection flags and handles against
 * cancel() and driverName() on other threads.
 */
#include "platform/db/odbc/odbc_driver.h"

#include "platform/db/errors.h"
#include "platform/db/odbc/odbc_util.h"

#include <QFileInfo>

#include <sqlext.h>

namespace pelmar::db
{

using namespace odbc;

namespace
{

// The MDB Tools driver as the driver manager knows it: an installed driver
// whose name or library mentions MDB, else its library by path.
QString findMdbDriver(SQLHENV env)
{
    // SQLDrivers writes each driver name here; the attribute buffer is filled on every call but
    // never inspected.
    SQLCHAR name[256];
    SQLCHAR attributes[1024];
    SQLSMALLINT nameLength = 0;
    SQLSMALLINT attributesLength = 0;
    // The first call must use SQL_FETCH_FIRST to restart the enumeration; each later call
    // continues with SQL_FETCH_NEXT until ok() rejects the return code.
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    while (ok(
        SQLDrivers(env, direction, name, sizeof name, &nameLength, attributes, sizeof attributes, &attributesLength))) {
        direction = SQL_FETCH_NEXT;
        const QString n = QString::fromUtf8(reinterpret_cast<const char*>(name));
        // Only the registered driver name is matched, case-insensitively, so "MDBTools" and
        // "mdbtools" both match and the first match wins.
        if (n.contains(QLatin1String("mdb"), Qt::CaseInsensitive))
            return n;
    }
    // No registered driver matched, so look for the driver library itself in common library
    // directories. It is returned as a path, so connectionString() writes it without braces.
    for (const char* dir : {"/usr/lib/x86_64-linux-gnu/odbc", "/usr/lib/aarch64-linux-gnu/odbc", "/usr/lib/odbc",
                            "/usr/local/lib/odbc", "/usr/lib64"}) {
        const QString path = QString::fromLatin1(dir) + QLatin1String("/libmdbodbc.so");
        if (QFileInfo::exists(path))
            return path;
    }
    // Empty means not found; connectionString() turns that into an error.
    return {};
}

// A SQLSTATE of class 08, e.g. "08S01", marks the connection as lost.
bool lostState(const QString& state)
{
    // Class 08: connection exceptions (link failure, connection gone).
    return state.startsWith(QLatin1String("08"));
}

} // namespace

bool OdbcDriver::Capabilities::has(unsigned short function) const
{
    // SQL_FUNC_EXISTS tests a bit in the array that connect() fills with SQLGetFunctions, and the
    // macro takes a non-const pointer. Before any connection the array is all zeros, so every
    // function reads as absent.
    return SQL_FUNC_EXISTS(const_cast<unsigned short*>(functions), function) == SQL_TRUE;
}

OdbcDriver::OdbcDriver(Flavor flavor) : flavor_(flavor) {}

OdbcDriver::~OdbcDriver()
{
    // disconnect() is noexcept, so destruction cannot throw while freeing the handles.
    disconnect();
}

// Always throws. hint is appended verbatim to the message, so callers start it with a space.
void OdbcDriver::fail(SQLSMALLINT handleType, SQLHANDLE handle, const QString& hint)
{
    Diagnostics d = diagnostics(handleType, handle);
    if (d.message.isEmpty())
        d.message = QStringLiteral("The ODBC driver reported an error without a message");
    if (!hint.isEmpty())
        d.message += hint;
    // Lost is decided in two steps: first by SQLSTATE class, then, only on an established
    // connection, by asking the driver. If that query fails, lost stays false.
    bool lost = lostState(d.sqlState);
    if (!lost && dbc_ != SQL_NULL_HDBC && connected_) {
        // Drivers report a dropped session under many states; ask directly.
        SQLUINTEGER dead = SQL_CD_FALSE;
        if (ok(SQLGetConnectAttr(dbc_, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)))
            lost = dead == SQL_CD_TRUE;
    }
    // Once lost_ is set, dbc() refuses every later operation until connect() clears it. It is
    // written under the lock because isConnected() may read it from another thread.
    if (lost) {
        std::lock_guard lock(mutex_);
        lost_ = true;
    }
    throw ServerError(QLatin1String(kKindOdbc), d.message, d.sqlState, d.nativeCode, lost);
}

void OdbcDriver::check(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle)
{
    if (!ok(rc))
        fail(handleType, handle);
}

SQLHDBC OdbcDriver::dbc()
{
    // Every operation goes through here, so it throws before any handle is used when the session
    // was never opened or fail() marked it lost.
    if (!connected_ || lost_)
        throw DbError(QStringLiteral("Not connected"));
    return dbc_;
}

QByteArray OdbcDriver::connectionString(const ConnectSettings& s) const
{
    QByteArray out;
    // For Access, only the database file is used, as DBQ; server, user and password are ignored.
    if (flavor_ == Flavor::Access) {
        if (s.database.isEmpty())
            throw DbError(QStringLiteral("No Access database file is given"));
        if (!QFileInfo(s.database).isFile())
            throw DbError(QStringLiteral("Access database file not found: %1").arg(s.database));
        const QString driver = findMdbDriver(env_);
        if (driver.isEmpty())
            throw DbError(QStringLiteral("The MDB Tools ODBC driver is not installed (Debian package odbc-mdbtools)"));
        // A registered driver name goes in braces, e.g. "DRIVER={MDBTools}". A fallback library
        // path is passed through connectionValue() instead.
        out = driver.contains(QLatin1Char('/')) ? "DRIVER=" + connectionValue(driver)
                                                : "DRIVER={" + driver.toUtf8() + "}";
        out += ";DBQ=" + connectionValue(s.database);
        return out;
    }
    if (s.server.isEmpty())
        throw DbError(QStringLiteral("No ODBC data source is given"));
    // A server holding '=' is a complete connection string, e.g. "DSN=sales;UID=ro"; anything else
    // is a DSN name.
    const bool whole = s.server.contains(QLatin1Char('='));
    out = whole ? s.server.toUtf8() : "DSN=" + connectionValue(s.server);
    // The user and password are appended only when the full string lacks UID or PWD. For example,
    // "DSN=sales;UID=ro" plus a user and password keeps UID=ro and gains only PWD.
    if (!s.user.isEmpty() && !(whole && hasConnectionKey(s.server, QStringLiteral("UID"))))
        out += ";UID=" + connectionValue(s.user);
    if (!s.password.isEmpty() && !(whole && hasConnectionKey(s.server, QStringLiteral("PWD"))))
        out += ";PWD=" + connectionValue(s.password);
    return out;
}

void OdbcDriver::connect(const ConnectSettings& s)
{
    // Starting clean means a reconnect first frees any earlier handles.
    disconnect();
    if (!ok(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_)))
        throw DbError(QStringLiteral("The ODBC driver manager could not be initialised"));
    // ODBC 3 behaviour must be set on the environment before a connection handle is allocated from
    // it.
    SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    if (!ok(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_))) {
        disconnect();
        throw DbError(QStringLiteral("The ODBC driver manager could not allocate a connection"));
    }
    try {
        const QByteArray cs = connectionString(s);
        // A zero or negative timeout falls back to 5 seconds.
        const SQLULEN timeout = SQLULEN(s.connectTimeoutSeconds > 0 ? s.connectTimeoutSeconds : 5);
        SQLSetConnectAttr(dbc_, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(timeout), 0);
        // No output buffer: the MDB Tools driver leaves it unterminated.
        const SQLRETURN rc = SQLDriverConnect(dbc_, nullptr, (SQLCHAR*)cs.constData(), SQL_NTS, nullptr, 0, nullptr,
                                              SQL_DRIVER_NOPROMPT);
        if (!ok(rc)) {
            // The MDB Tools driver fails on a file it cannot read without a
            // diagnostic record.
            if (flavor_ == Flavor::Access && diagnostics(SQL_HANDLE_DBC, dbc_).message.isEmpty())
                throw ServerError(
                    QLatin1String(kKindOdbc),
                    QStringLiteral("The MDB Tools driver cannot open %1 (not an Access database?)").arg(s.database));
            // Here connected_ is still false, so fail() skips the connection-dead query and
            // decides lost by SQLSTATE alone.
            fail(SQL_HANDLE_DBC, dbc_);
        }
    } catch (...) {
        // Any failure, including the ServerError from fail(), frees both handles before
        // rethrowing, so no half-open connection remains.
        disconnect();
        throw;
    }
    {
        std::lock_guard lock(mutex_);
        connected_ = true;
        lost_ = false;
    }
    explicitTransaction_ = false;
    dirty_ = false;

    // Capabilities are reset and queried once per connection; a failing SQLGetInfo leaves the
    // default false or empty value.
    caps_ = Capabilities();
    SQLGetFunctions(dbc_, SQL_API_ODBC3_ALL_FUNCTIONS, caps_.functions);
    SQLCHAR text[64] = {};
    SQLSMALLINT length = 0;
    // SQL_CATALOG_NAME answers with the text "Y" or "N", and only its first character is checked.
    if (ok(SQLGetInfo(dbc_, SQL_CATALOG_NAME, text, sizeof text, &length)))
        caps_.catalogs = text[0] == 'Y';
    SQLUINTEGER usage = 0;
    if (ok(SQLGetInfo(dbc_, SQL_SCHEMA_USAGE, &usage, sizeof usage, nullptr)))
        caps_.schemas = usage != 0;
    text[0] = 0;
    // Only an escape of 1 to 3 bytes is kept; otherwise patternEscape stays empty.
    if (ok(SQLGetInfo(dbc_, SQL_SEARCH_PATTERN_ESCAPE, text, sizeof text, &length)) && length > 0 && length < 4)
        caps_.patternEscape = QString::fromLatin1(reinterpret_cast<const char*>(text), length);
    if (flavor_ == Flavor::Access) {
        // The MDB Tools driver answers these questions with garbage.
        caps_.catalogs = caps_.schemas = false;
        caps_.patternEscape.clear();
    }

    // Drivers that know the access mode refuse writes; the others ignore it.
    if (s.options.flag(QStringLiteral("ReadOnly")))
        SQLSetConnectAttr(dbc_, SQL_ATTR_ACCESS_MODE, reinterpret_cast<SQLPOINTER>(SQL_MODE_READ_ONLY), 0);
    // A new connection starts in auto-commit mode. setAutoCommit(false) goes through dbc(), which
    // needs connected_ to be set first, as it is above.
    autoCommit_ = true;
    if (!s.autoCommit)
        setAutoCommit(false);
}

QString OdbcDriver::driverName() const
{
    // The lock is held across SQLGetInfo so a disconnect() on another thread cannot free dbc_
    // during the call.
    std::lock_guard lock(mutex_);
    if (!connected_ || dbc_ == SQL_NULL_HDBC)
        return {};
    SQLCHAR text[256] = {};
    SQLSMALLINT length = 0;
    if (!ok(SQLGetInfo(dbc_, SQL_DRIVER_NAME, text, sizeof text, &length)))
        return {};
    // length is the byte count the driver had available; clamping to 255 covers a truncated name
    // or a negative length.
    return QString::fromUtf8(reinterpret_cast<const char*>(text), std::clamp<int>(length, 0, int(sizeof text) - 1));
}

void OdbcDriver::disconnect() noexcept
{
    // It can be called repeatedly, since handles that are already null are skipped.
    std::lock_guard lock(mutex_);
    if (dbc_ != SQL_NULL_HDBC) {
        // SQLDisconnect is only called after a successful connect; after a failed SQLDriverConnect
        // the handle is just freed.
        if (connected_)
            SQLDisconnect(dbc_);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
        dbc_ = SQL_NULL_HDBC;
    }
    if (env_ != SQL_NULL_HENV) {
        SQLFreeHandle(SQL_HANDLE_ENV, env_);
        env_ = SQL_NULL_HENV;
    }
    // lost_ is left as it is; connect() clears it.
    connected_ = false;
}

bool OdbcDriver::isConnected() const
{
    std::lock_guard lock(mutex_);
    return connected_ && !lost_;
}

void OdbcDriver::setAutoCommit(bool on)
{
    SQLHDBC h = dbc();
    const SQLULEN value = on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF;
    check(SQLSetConnectAttr(h, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(value), 0), SQL_HANDLE_DBC, h);
    // The flags change only after the driver accepts the attribute, and a mode change also drops
    // any explicit-transaction state.
    autoCommit_ = on;
    explicitTransaction_ = false;
    dirty_ = false;
}

bool OdbcDriver::inTransaction() const
{
    // In manual-commit mode a transaction counts as open only once execute() has run a statement;
    // an explicit startTransaction() counts at once.
    return isConnected() && (explicitTransaction_ || (!autoCommit_ && dirty_));
}

void OdbcDriver::startTransaction()
{
    SQLHDBC h = dbc();
    // With auto-commit already off a transaction is implicitly open, so only the flag changes.
    if (autoCommit_) {
        // ODBC has no "begin": a transaction is auto-commit switched off until
        // the commit or rollback, which switches it back on.
        check(SQLSetConnectAttr(h, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
              SQL_HANDLE_DBC, h);
    }
    explicitTransaction_ = true;
}

void OdbcDriver::endTransaction(SQLSMALLINT completion)
{
    SQLHDBC h = dbc();
    // If SQLEndTran fails, check() throws before the flags are reset, so the transaction still
    // reads as open.
    check(SQLEndTran(SQL_HANDLE_DBC, h, completion), SQL_HANDLE_DBC, h);
    // Auto-commit is switched back on only when startTransaction() switched it off; a connection
    // in manual-commit mode stays manual.
    if (explicitTransaction_ && autoCommit_)
        check(SQLSetConnectAttr(h, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0),
              SQL_HANDLE_DBC, h);
    explicitTransaction_ = false;
    dirty_ = false;
}

void OdbcDriver::commit()
{
    endTransaction(SQL_COMMIT);
}

void OdbcDriver::rollback()
{
    endTransaction(SQL_ROLLBACK);
}

void OdbcDriver::cancel() noexcept
{
    // Holding the lock keeps the statement handle alive during the call.
    std::lock_guard lock(mutex_);
    // running_ is set by OdbcRun during execute(); SQL_NULL_HSTMT means nothing is running.
    if (running_ != SQL_NULL_HSTMT)
        SQLCancel(running_);
}

} // namespace pelmar::db
