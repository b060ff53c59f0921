/*
 * Runs a database driver in a helper process and talks to it over a Unix socket pair using the
 * wire framing. start spawns the helper with its socket end as descriptor 3. Each operation writes
 * one request frame with send, then blocks in await, which reads frames until an Ok, Done or Error
 * answer and feeds any Fields and Batch frames into the caller's result builder. A break reaches
 * the helper as a queued SIGUSR1 carrying the request number, and a helper that has not answered
 * within the grace period is killed. cancel, askCancel and the kill path read pid_ under mutex_,
 * while stop and died swap it to 0 under the same lock before reaping.
 */
#include "platform/db/remote/remote_driver.h"

#include "core/scope_exit.h"
#include "platform/db/errors.h"
#include "platform/db/remote/wire.h"

#include <QFileInfo>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// Passed to posix_spawn so the helper inherits this process's environment, PELMAR_DRIVER_HOST
// included.
extern char** environ;

namespace pelmar::db
{

using namespace wire;

namespace
{

using Clock = std::chrono::steady_clock;

// Whole milliseconds since `t` on the monotonic clock, so wall-clock changes cannot shorten or
// stretch the reap deadline or the cancel grace.
long long msSince(Clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// Reaps the helper, waiting at most `ms` before ending it by force.
int reap(pid_t pid, int ms)
{
    // Returns the raw wait status for the WIF* macros, or -1 when waitpid fails.
    int status = 0;
    const auto start = Clock::now();
    // Polls every 5 ms without blocking. With ms = 2000 that is about 400 polls before the helper
    // is killed.
    for (;;) {
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return status;
        if (r < 0)
            return -1;
        if (msSince(start) >= ms) {
            kill(pid, SIGKILL);
            // The blocking waitpid after SIGKILL collects the status, so no zombie is left behind.
            return waitpid(pid, &status, 0) == pid ? status : -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace

// The environment variable is returned unchecked. The fallback returns the path beside the program
// even when nothing is there, so start can name that path in its error.
QString driverHostPath()
{
    const QByteArray env = qgetenv("PELMAR_DRIVER_HOST");
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env);
    // /proc/self/exe resolves to the real executable, so a program started through a symlink still
    // finds the helper in its own directory.
    const QString beside = QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).absolutePath() +
                           QStringLiteral("/pelmar-driver-host");
    if (QFileInfo(beside).isExecutable())
        return beside;
#ifdef PELMAR_DRIVER_HOST_BUILD_PATH
    if (QFileInfo(QStringLiteral(PELMAR_DRIVER_HOST_BUILD_PATH)).isExecutable())
        return QStringLiteral(PELMAR_DRIVER_HOST_BUILD_PATH);
#endif
    return beside;
}

// rowsAffected stays -1 unless a Done frame sets it; an Ok frame fills only info.
struct RemoteDriver::Reply {
    QString info;
    std::int64_t rowsAffected = -1;
    std::int64_t lastInsertId = 0;
};

RemoteDriver::RemoteDriver(QString provider) : provider_(std::move(provider)) {}

RemoteDriver::~RemoteDriver()
{
    disconnect();
}

// Before connect, driverName_ is empty, so provider "ODBC" gives "The ODBC driver ODBC"; after
// connect it names the library the helper reported.
QString RemoteDriver::driverLabel() const
{
    if (provider_ == QLatin1String("Access"))
        return QStringLiteral("The Access driver");
    if (!driverName_.isEmpty())
        return QStringLiteral("The ODBC driver %1").arg(driverName_);
    return QStringLiteral("The %1 driver").arg(provider_);
}

void RemoteDriver::start()
{
    const QString path = driverHostPath();
    // Checked before any descriptor is opened, so a missing helper throws without leaking a
    // socket.
    if (!QFileInfo(path).isExecutable())
        throw DbError(QStringLiteral("The driver helper %1 is missing; it belongs beside the program").arg(path));
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
        throw DbError(
            QStringLiteral("Cannot start the driver helper: %1").arg(QString::fromLocal8Bit(strerror(errno))));
    // Room for several batches in flight, so the helper fetches while this
    // side stores.
    for (int fd : sv) {
        // 4 << 20 is 4 MiB in each direction. Failed setsockopt calls are ignored and the default
        // sizes stay.
        const int size = 4 << 20;
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
    // Above the standard descriptors, so the dup2 below always clears close-on-exec.
    const int childEnd = fcntl(sv[1], F_DUPFD_CLOEXEC, 10);
    ::close(sv[1]);

    // In the child, dup2 moves the helper's end to descriptor 3 without close-on-exec, so it
    // survives exec and matches the "--socket-fd=3" argument.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, childEnd, 3);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The helper starts with an empty signal mask and with SIGPIPE, SIGUSR1 and SIGINT at their
    // default actions, whatever this process has blocked or ignored.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGUSR1);
    sigaddset(&defaults, SIGINT);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const QByteArray exe = path.toLocal8Bit();
    char arg1[] = "--socket-fd=3";
    char* argv[] = {const_cast<char*>(exe.constData()), arg1, nullptr};
    pid_t pid = 0;
    // posix_spawn reports failure through its return value, not errno, which is why rc is passed
    // to strerror below.
    const int rc = posix_spawn(&pid, exe.constData(), &actions, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(childEnd);
    // The child's end is already closed, so closing this end as well leaves nothing open after a
    // failed spawn.
    if (rc != 0) {
        ::close(sv[0]);
        throw DbError(
            QStringLiteral("Cannot start the driver helper %1: %2").arg(path, QString::fromLocal8Bit(strerror(rc))));
    }
    fd_ = sv[0];
    // Stored under mutex_ so a cancel() on another thread sees either 0 or the live helper.
    std::lock_guard lock(mutex_);
    pid_.store(pid);
}

// Closing the socket ends the helper's input. The pid is taken out under the lock before reaping,
// so a concurrent cancel() cannot signal a pid that has already been reaped.
void RemoteDriver::stop() noexcept
{
    if (fd_ >= 0) {
        ::close(fd_); // the helper ends at the end of its input
        fd_ = -1;
    }
    pid_t pid;
    {
        std::lock_guard lock(mutex_);
        pid = pid_.exchange(0);
    }
    if (pid > 0)
        reap(pid, 2000);
    // Cleared so isConnected and inTransaction report false even before the next connect.
    connected_ = false;
    inTransaction_ = false;
}

// Tears down like stop, then throws a connection-lost ServerError built from the wait status. For
// example, a crash by SIGSEGV reads "signal 11". 08S01 is the SQLSTATE for a communication link
// failure.
void RemoteDriver::died(const char* doing)
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    pid_t pid;
    {
        std::lock_guard lock(mutex_);
        pid = pid_.exchange(0);
    }
    // -1 when there was no helper or waitpid failed, which gives "connection lost".
    const int status = pid > 0 ? reap(pid, 2000) : -1;
    connected_ = false;
    inTransaction_ = false;
    QString how;
    if (status >= 0 && WIFSIGNALED(status))
        how = QStringLiteral("signal %1").arg(WTERMSIG(status));
    else if (status >= 0 && WIFEXITED(status))
        how = QStringLiteral("exit code %1").arg(WEXITSTATUS(status));
    else
        how = QStringLiteral("connection lost");
    throw ServerError(
        QLatin1String(kKindOdbc),
        QStringLiteral("%1 stopped unexpectedly (%2) while %3").arg(driverLabel(), how, QLatin1String(doing)),
        QStringLiteral("08S01"), 0, true);
}

// Any failed write is treated as the helper having died, and died throws.
void RemoteDriver::send(Writer& w, const char* doing)
{
    if (fd_ < 0)
        throw DbError(QStringLiteral("Not connected"));
    const QByteArray& f = w.frame();
    if (!sendAll(fd_, f.constData(), std::size_t(f.size())))
        died(doing);
}

// Loops until the helper's terminal frame for this request: Ok or Done returns, and Error throws.
// Rows and a cancel context apply only when the caller passes them.
void RemoteDriver::await(const char* doing, ResultBuilder* rows, ExecContext* ctx, std::int64_t seq, Reply& reply)
{
    Msg type;
    QByteArray payload;
    bool cancelSent = false;
    Clock::time_point cancelAt;
    std::exception_ptr ours; // an error of this side (out of memory) while the helper goes on
    // Sends at most one signal per await. It carries seq so the helper can ignore a signal aimed
    // at an earlier request.
    auto askCancel = [&] {
        if (cancelSent)
            return;
        cancelSent = true;
        cancelAt = Clock::now();
        std::lock_guard lock(mutex_);
        if (pid_t pid = pid_.load(); pid > 0)
            sigqueue(pid, SIGUSR1, sigval{int(seq)});
    };
    for (;;) {
        // Only Execute passes a context and a nonzero seq. A local error held in `ours` also asks
        // for a cancel, so the helper stops producing rows no one will keep.
        if (ctx && seq && (ours || ctx->cancelRequested()))
            askCancel();
        // kCancelGraceMs after the signal, the helper is killed. A held local error takes priority
        // over the cancellation error.
        if (cancelSent && msSince(cancelAt) >= kCancelGraceMs) {
            // The driver ignores its cancel: end the helper with it.
            {
                std::lock_guard lock(mutex_);
                if (pid_t pid = pid_.load(); pid > 0)
                    kill(pid, SIGKILL);
            }
            stop();
            if (ours)
                std::rethrow_exception(ours);
            throw ServerError(
                QLatin1String(kKindOdbc),
                QStringLiteral("Execution was cancelled; %1 did not stop within 2 s, so its process was ended")
                    .arg(driverLabel().replace(0, 1, QLatin1Char('t'))),
                QStringLiteral("HY008"), 0, true);
        }
        pollfd p{fd_, POLLIN, 0};
        // The 50 ms timeout lets the loop check for a break and for the grace deadline while the
        // helper is silent, and EINTR is simply retried.
        const int ready = ::poll(&p, 1, 50);
        if (ready == 0 || (ready < 0 && errno == EINTR))
            continue;
        // false means end of stream or a read error; died throws.
        if (!readFrame(fd_, type, payload))
            died(doing);
        Reader r(payload.constData(), std::size_t(payload.size()));
        switch (type) {
        case Msg::Fields: {
            auto fields = getFields(r);
            if (rows && !ours) {
                rows->setFields(std::move(fields));
                // Setting fetching tells other threads that rows have started to arrive.
                if (ctx && ctx->fetching)
                    ctx->fetching->store(true, std::memory_order_relaxed);
            }
            break;
        }
        case Msg::Batch:
            if (rows && !ours) {
                // Errors while storing rows are held, not thrown, so the loop keeps reading until
                // the terminal frame and the stream stays in step for the next request.
                try {
                    appendBatch(r, *rows);
                } catch (...) {
                    ours = std::current_exception();
                }
            }
            break;
        case Msg::Ok:
        case Msg::Done: {
            // Every terminal frame begins with the helper's connected and in-transaction bytes,
            // and they are recorded before anything is thrown.
            connected_ = r.u8() != 0;
            inTransaction_ = r.u8() != 0;
            if (ours)
                std::rethrow_exception(ours);
            if (type == Msg::Ok) {
                reply.info = r.text();
                return;
            }
            reply.rowsAffected = r.i64();
            reply.lastInsertId = r.i64();
            // An optional trailing field list updates columns by position. If 3 columns were set
            // and 2 arrive, only the first 2 change.
            if (r.u8() && rows && rows->hasFields()) {
                // Final column facts (cut values are known once every row is read).
                const auto fields = getFields(r);
                for (std::size_t c = 0; c < fields.size() && c < rows->fields().size(); ++c) {
                    rows->fieldAt(int(c)).cutValues = fields[c].cutValues;
                    rows->fieldAt(int(c)).cutAt = fields[c].cutAt;
                    // A text column found to hold numbers only (same storage).
                    if (fields[c].type == FieldType::Decimal && rows->fields()[c].type == FieldType::Text)
                        rows->fieldAt(int(c)).type = FieldType::Decimal;
                }
            }
            return;
        }
        case Msg::Error: {
            connected_ = r.u8() != 0;
            inTransaction_ = r.u8() != 0;
            if (ours)
                std::rethrow_exception(ours);
            const auto cls = ErrorClass(r.u8());
            const QString kind = r.text();
            const QString message = r.text();
            const QString state = r.text();
            const int code = r.i32();
            const bool lost = r.u8() != 0;
            // Each error class becomes its own exception type. A class outside the enum falls
            // through to the DbError below.
            switch (cls) {
            case ErrorClass::Server:
                throw ServerError(kind, message, state, code, lost);
            case ErrorClass::Cancelled:
                throw CancelledError(message);
            case ErrorClass::OutOfMemory:
                throw OutOfMemoryError(message);
            case ErrorClass::NotFound:
                throw NotFoundError(message);
            case ErrorClass::Convert:
                throw ConvertError(message);
            case ErrorClass::Db:
                throw DbError(message, kind);
            case ErrorClass::Other:
                throw Error(message, kind);
            }
            throw DbError(message, kind);
        }
        default:
            // Only Fields, Batch, Ok, Done and Error are valid answers; any other type is treated
            // as damage.
            throw DbError(QStringLiteral("The driver host sent a damaged message"));
        }
    }
}

void RemoteDriver::connect(const ConnectSettings& settings)
{
    // Each connect ends the previous helper and spawns a new one. If the connect fails, that
    // helper is stopped so none runs without a connection.
    disconnect();
    start();
    Writer w(Msg::Connect);
    putSettings(w, provider_, settings);
    send(w, "connecting");
    Reply reply;
    try {
        await("connecting", nullptr, nullptr, 0, reply);
    } catch (...) {
        stop();
        throw;
    }
    // Set only after a successful Ok, so driverLabel can name the library in later errors.
    driverName_ = reply.info;
}

void RemoteDriver::disconnect() noexcept
{
    // Best effort: the result of the write is ignored, and stop closes and reaps whether or not
    // the helper read it.
    if (fd_ >= 0) {
        Writer w(Msg::Disconnect);
        const QByteArray& f = w.frame();
        sendAll(fd_, f.constData(), std::size_t(f.size()));
    }
    stop();
}

// Needs both an open socket and the helper's last reported state.
bool RemoteDriver::isConnected() const
{
    return fd_ >= 0 && connected_;
}

// For requests without a payload; the answer's info text is discarded.
void RemoteDriver::simple(int msg, const char* doing)
{
    Writer w{Msg(msg)};
    send(w, doing);
    Reply reply;
    await(doing, nullptr, nullptr, 0, reply);
}

void RemoteDriver::setAutoCommit(bool on)
{
    Writer w(Msg::SetAutoCommit);
    w.u8(on);
    send(w, "switching auto-commit");
    Reply reply;
    await("switching auto-commit", nullptr, nullptr, 0, reply);
}

bool RemoteDriver::inTransaction() const
{
    return isConnected() && inTransaction_;
}

void RemoteDriver::startTransaction()
{
    simple(int(Msg::StartTransaction), "starting a transaction");
}

void RemoteDriver::commit()
{
    simple(int(Msg::Commit), "committing");
}

void RemoteDriver::rollback()
{
    simple(int(Msg::Rollback), "rolling back");
}

// A break already requested throws before anything is sent. Each Execute gets the next sequence
// number: 1, 2, 3 and so on.
void RemoteDriver::execute(const ExecRequest& request, ExecContext& ctx)
{
    if (fd_ < 0)
        throw DbError(QStringLiteral("Not connected"));
    if (ctx.cancelRequested())
        throw CancelledError();
    const std::int64_t seq = ++seq_;
    Writer w(Msg::Execute);
    w.i64(seq);
    w.bytes(request.sql);
    w.u8(ctx.rows() != nullptr);
    w.i64(std::int64_t(request.binds.size()));
    // Every bind sends all of its value slots whatever its type, so the helper reads a fixed
    // layout per parameter.
    for (const ParamValue* v : request.binds) {
        w.u8(std::uint8_t(v->type));
        w.u8(v->isNull);
        w.i64(v->integer);
        w.f64(v->real);
        w.bytes(v->text);
    }
    // running_ is set before the send so a cancel() during the send targets this request. The
    // scope guard resets it to 0 on every exit, thrown ones included.
    const auto running = onScopeExit([this] { running_.store(0); });
    running_.store(seq);
    send(w, "running this statement");
    Reply reply;
    await("running this statement", ctx.rows(), &ctx, seq, reply);
    ctx.rowsAffected = reply.rowsAffected;
    ctx.lastInsertId = reply.lastInsertId;
}

// May be called from another thread. It does nothing when no helper runs or no Execute is in
// progress.
void RemoteDriver::cancel() noexcept
{
    std::lock_guard lock(mutex_);
    const pid_t pid = pid_.load();
    const std::int64_t seq = running_.load();
    if (pid > 0 && seq > 0)
        sigqueue(pid, SIGUSR1, sigval{int(seq)});
}

void RemoteDriver::readCatalog(const CatalogRequest& request, ResultBuilder& out)
{
    Writer w(Msg::Catalog);
    putCatalogRequest(w, request);
    send(w, "reading the catalog");
    Reply reply;
    // Runs without a context, so a catalog read cannot be broken.
    await("reading the catalog", &out, nullptr, 0, reply);
    // When the helper sent no Fields frame, the result still gets the standard columns of that
    // catalog kind, with no rows.
    if (!out.hasFields())
        out.setFields(catalogFields(request.kind));
}

} // namespace pelmar::db
