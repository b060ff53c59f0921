#include "platform/db/mysql/mysql_driver.h"

#include "platform/db/errors.h"

#include <errmsg.h>
#include <mysql.h>
#include <mysqld_error.h>
#include <sys/socket.h>
#include <thread>

namespace pelmar::db
{

namespace
{

void initLibrary()
{
    // mysql_library_init is not thread-safe; run it once before any session.
    static std::once_flag once;
    std::call_once(once, [] { mysql_library_init(0, nullptr, nullptr); });
}

// Error codes after which the session is gone for good.
bool isLostSession(unsigned code)
{
    switch (code) {
    case CR_SERVER_GONE_ERROR:
    case CR_SERVER_LOST:
    case CR_SERVER_LOST_EXTENDED:
    case CR_CONNECTION_ERROR:
    case ER_CONNECTION_KILLED:
    case ER_SERVER_SHUTDOWN:
    case ER_NET_READ_ERROR:
    case ER_NET_ERROR_ON_WRITE:
        return true;
    default:
        return false;
    }
}

MYSQL* openSession(const MysqlDriver::Target& t, const char* charset, const char* database, bool tcp,
                   bool shortReads = false)
{
    initLibrary();
    MYSQL* m = mysql_init(nullptr);
    if (!m)
        throw OutOfMemoryError(QStringLiteral("Out of memory while opening a MySQL session"));
    const unsigned timeout = t.timeout;
    mysql_options(m, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
    if (shortReads) {
        // A helper session must not wait for a stalled server forever.
        mysql_options(m, MYSQL_OPT_READ_TIMEOUT, &timeout);
        mysql_options(m, MYSQL_OPT_WRITE_TIMEOUT, &timeout);
    }
    if (tcp) {
        // "localhost" would otherwise mean the Unix socket, which bypasses
        // the port (and an SSH tunnel listening on it).
        const unsigned protocol = MYSQL_PROTOCOL_TCP;
        mysql_options(m, MYSQL_OPT_PROTOCOL, &protocol);
    }
    mysql_options(m, MYSQL_SET_CHARSET_NAME, charset);
    // A server must never be able to read the user's files.
    const unsigned int noLocalFiles = 0; // read as my_bool or uint: zero either way
    mysql_options(m, MYSQL_OPT_LOCAL_INFILE, &noLocalFiles);
    const char* host = t.host.isEmpty() ? nullptr : t.host.constData();
    if (!mysql_real_connect(m, host, t.user.constData(), t.password.constData(), database, t.port, nullptr,
                            CLIENT_MULTI_RESULTS)) {
        ServerError e(QLatin1String(kKindMysql), QString::fromUtf8(mysql_error(m)),
                      QString::fromLatin1(mysql_sqlstate(m)), int(mysql_errno(m)));
        mysql_close(m);
        throw e;
    }
    return m;
}

} // namespace

MysqlDriver::MysqlDriver() = default;

MysqlDriver::~MysqlDriver()
{
    disconnect();
    // A KILL QUERY in flight uses this object until it is delivered (its
    // session has short time limits, so this wait is short too).
    std::unique_lock lock(mutex_);
    killDone_.wait(lock, [this] { return !killInFlight_; });
}

void MysqlDriver::abort() noexcept
{
    std::lock_guard lock(mutex_);
    if (mysql_) {
        const int fd = int(mysql_get_socket(mysql_));
        if (fd >= 0)
            ::shutdown(fd, SHUT_RDWR);
    }
}

void MysqlDriver::connect(const ConnectSettings& s)
{
    disconnect();
    Target t;
    t.host = s.server.toUtf8();
    t.user = s.user.toUtf8();
    t.password = s.password.toUtf8();
    t.port = s.port > 0 ? unsigned(s.port) : 0;
    t.timeout = unsigned(s.connectTimeoutSeconds > 0 ? s.connectTimeoutSeconds : 5);
    // "UseUnicode" asks for the full Unicode range (utf8mb4); otherwise the
    // classic 3-byte "utf8". Stored text is UTF-8 either way.
    const char* charset = s.options.flag(QStringLiteral("UseUnicode")) ? "utf8mb4" : "utf8";
    const QByteArray database = s.database.toUtf8();
    MYSQL* m = openSession(t, charset, database.isEmpty() ? nullptr : database.constData(), t.port != 0);
    // A read-only connection's session refuses writes from the start.
    if (mysql_autocommit(m, s.autoCommit ? 1 : 0) ||
        (s.options.flag(QStringLiteral("ReadOnly")) && mysql_query(m, "SET SESSION TRANSACTION READ ONLY"))) {
        ServerError e(QLatin1String(kKindMysql), QString::fromUtf8(mysql_error(m)));
        mysql_close(m);
        throw e;
    }
    MY_CHARSET_INFO cs;
    mysql_get_character_set_info(m, &cs);
    std::lock_guard lock(mutex_);
    mysql_ = m;
    lost_ = false;
    threadId_ = mysql_thread_id(m);
    charMaxLen_ = cs.mbmaxlen ? cs.mbmaxlen : 1;
    target_ = t;
}

void MysqlDriver::disconnect() noexcept
{
    MYSQL* m = nullptr;
    {
        std::lock_guard lock(mutex_);
        m = mysql_;
        mysql_ = nullptr;
        threadId_ = 0;
    }
    if (m)
        mysql_close(m);
}

bool MysqlDriver::isConnected() const
{
    std::lock_guard lock(mutex_);
    return mysql_ && !lost_;
}

MYSQL* MysqlDriver::session()
{
    if (!mysql_ || lost_)
        throw DbError(QStringLiteral("Not connected"));
    return mysql_;
}

void MysqlDriver::raise(unsigned code, const char* message, const char* sqlState)
{
    const bool lost = isLostSession(code);
    if (lost) {
        std::lock_guard lock(mutex_);
        lost_ = true;
    }
    throw ServerError(QLatin1String(kKindMysql), QString::fromUtf8(message), QString::fromLatin1(sqlState), int(code),
                      lost);
}

void MysqlDriver::fail()
{
    raise(mysql_errno(mysql_), mysql_error(mysql_), mysql_sqlstate(mysql_));
}

void MysqlDriver::failStmt(MYSQL_STMT* stmt)
{
    // Some failures (a killed execution) are recorded on the session only.
    if (!*mysql_stmt_error(stmt) && *mysql_error(mysql_))
        fail();
    if (!*mysql_stmt_error(stmt))
        raise(mysql_stmt_errno(stmt), "The MySQL statement failed without a message", mysql_stmt_sqlstate(stmt));
    raise(mysql_stmt_errno(stmt), mysql_stmt_error(stmt), mysql_stmt_sqlstate(stmt));
}

void MysqlDriver::simple(const char* sql)
{
    MYSQL* m = session();
    if (mysql_query(m, sql))
        fail();
}

void MysqlDriver::setAutoCommit(bool on)
{
    if (mysql_autocommit(session(), on ? 1 : 0))
        fail();
}

bool MysqlDriver::inTransaction() const
{
    std::lock_guard lock(mutex_);
    if (!mysql_ || lost_)
        return false;
    unsigned int status = 0;
    if (mariadb_get_infov(mysql_, MARIADB_CONNECTION_SERVER_STATUS, &status))
        return false;
    return (status & SERVER_STATUS_IN_TRANS) != 0;
}

void MysqlDriver::startTransaction()
{
    simple("START TRANSACTION");
}

void MysqlDriver::commit()
{
    if (mysql_commit(session()))
        fail();
}

void MysqlDriver::rollback()
{
    if (mysql_rollback(session()))
        fail();
}

namespace
{

// Sends KILL QUERY for `threadId` over a connection of its own.
void killQuery(const MysqlDriver::Target& t, unsigned long threadId) noexcept
{
    try {
        MYSQL* k = openSession(t, "utf8mb4", nullptr, t.port != 0, true);
        const QByteArray sql = "KILL QUERY " + QByteArray::number(qulonglong(threadId));
        mysql_real_query(k, sql.constData(), (unsigned long)sql.size());
        mysql_close(k);
    } catch (...) {
        // Nothing more can be done; the statement runs to its end.
    }
}

} // namespace

void MysqlDriver::cancel() noexcept
{
    Target t;
    unsigned long id = 0;
    {
        std::lock_guard lock(mutex_);
        if (!mysql_ || lost_ || !running_ || killInFlight_)
            return;
        t = target_;
        id = threadId_;
        killInFlight_ = true;
    }
    // The kill opens a session of its own: never on the caller's thread.
    const auto done = [this] {
        {
            std::lock_guard lock(mutex_);
            killInFlight_ = false;
        }
        killDone_.notify_all();
    };
    try {
        std::thread([t, id, done] {
            killQuery(t, id);
            done();
        }).detach();
    } catch (...) {
        done();
    }
}

void MysqlDriver::stopServerSide() noexcept
{
    cancel();
}

} // namespace pelmar::db
