/*
 * Serves one database driver to a client at the other end of fd. run reads framed requests and
 * handle dispatches them to a driver that the factory makes on the first Connect. Each request is
 * answered with an Ok, Done or Error frame carrying the connection and transaction state, and rows
 * stream back as a Fields frame followed by Batch frames while the driver is still running. A
 * separate thread waits for SIGUSR1, whose signal value carries the sequence number of the request
 * to break. It sets cancel_ and calls the driver's cancel, sharing driver_, current_ and
 * breakUpTo_ with the serving thread through atomics.
 */
#include "platform/db/remote/driver_host.h"

#include "core/scope_exit.h"
#include "platform/db/errors.h"
#include "platform/db/remote/wire.h"

#include <atomic>
#include <csignal>
#include <thread>

#include <pthread.h>

namespace pelmar::db
{

using namespace wire;

namespace
{

class Host
{
public:
    Host(int fd, const HostedDriverFactory& factory) : fd_(fd), factory_(factory) {}
    int run();

private:
    void listenForBreaks();
    void handle(Msg type, Reader& r);
    void execute(Reader& r);
    void catalog(Reader& r);
    void streamInto(ResultBuilder& rows, bool& fieldsSent);
    void finishRows(ResultBuilder* rows, const bool& fieldsSent, std::int64_t affected, std::int64_t insertId);
    void state(Writer& w);
    void sendFrame(Writer& w);
    void sendError(const std::exception_ptr& e);

    int fd_;
    // The factory is held by reference, so it must outlive the host.
    const HostedDriverFactory& factory_;
    HostedDriver hosted_;
    // Atomic because the break thread reads it to call cancel.
    std::atomic<Driver*> driver_{nullptr};
    std::atomic<std::int64_t> current_{0};   // request being served
    std::atomic<std::int64_t> breakUpTo_{0}; // highest request a break arrived for
    std::atomic<bool> cancel_{false};
    bool quit_ = false;
};

void Host::listenForBreaks()
{
    // A detached thread that runs for the rest of the process and waits only for SIGUSR1, which
    // every thread keeps blocked.
    std::thread([this] {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGUSR1);
        for (;;) {
            siginfo_t info{};
            // An interrupted or failed wait is simply retried.
            if (sigwaitinfo(&set, &info) < 0)
                continue;
            const std::int64_t seq = info.si_value.sival_int;
            // Raises breakUpTo_ to seq and never lowers it. On failure compare_exchange reloads
            // seen, so the loop ends once this or another thread has stored an equal or higher
            // value.
            std::int64_t seen = breakUpTo_.load();
            while (seen < seq && !breakUpTo_.compare_exchange_weak(seen, seq)) {
            }
            // A break for a request that has not started yet is only recorded. execute checks
            // breakUpTo_ when it starts, so a signal that arrives early is not lost.
            if (seq == current_.load()) {
                cancel_.store(true);
                if (Driver* d = driver_.load())
                    d->cancel();
            }
        }
    }).detach();
}

void Host::state(Writer& w)
{
    Driver* d = driver_.load();
    // These two flags follow the type in every reply that carries the state.
    w.u8(d && d->isConnected());
    w.u8(d && d->inTransaction());
}

void Host::sendFrame(Writer& w)
{
    const QByteArray& f = w.frame();
    // A failed send ends the serve loop after the current request.
    if (!sendAll(fd_, f.constData(), std::size_t(f.size())))
        quit_ = true;
}

void Host::sendError(const std::exception_ptr& e)
{
    Writer w(Msg::Error);
    state(w);
    ErrorClass cls = ErrorClass::Other;
    QString kind = QStringLiteral("Exception");
    QString message;
    QString sqlState;
    int code = 0;
    bool lost = false;
    // Catch order matters because the first matching handler wins, so the specific classes are
    // listed before DbError, Error and std::exception.
    try {
        std::rethrow_exception(e);
    } catch (const ServerError& x) {
        cls = ErrorClass::Server;
        kind = x.kind();
        message = x.message();
        sqlState = x.sqlState();
        code = x.nativeCode();
        lost = x.connectionLost();
    } catch (const CancelledError& x) {
        cls = ErrorClass::Cancelled;
        message = x.message();
    } catch (const OutOfMemoryError& x) {
        cls = ErrorClass::OutOfMemory;
        message = x.message();
    } catch (const NotFoundError& x) {
        cls = ErrorClass::NotFound;
        message = x.message();
    } catch (const ConvertError& x) {
        cls = ErrorClass::Convert;
        message = x.message();
    } catch (const DbError& x) {
        cls = ErrorClass::Db;
        kind = x.kind();
        message = x.message();
    } catch (const Error& x) {
        kind = x.kind();
        message = x.message();
    } catch (const std::bad_alloc&) {
        cls = ErrorClass::OutOfMemory;
        message = QStringLiteral("Out of memory");
    } catch (const std::exception& x) {
        message = QString::fromUtf8(x.what());
    } catch (...) {
        message = QStringLiteral("Unknown error");
    }
    w.u8(std::uint8_t(cls));
    w.text(kind);
    w.text(message);
    w.text(sqlState);
    w.i32(code);
    w.u8(lost);
    sendFrame(w);
}

void Host::streamInto(ResultBuilder& rows, bool& fieldsSent)
{
    // The builder calls this sink with each batch as it fills. The first call also sends the field
    // list ahead of the rows.
    rows.setBatchSink(1024, std::size_t(2) << 20, [this, &fieldsSent](const ResultSet& batch) {
        if (!fieldsSent) {
            Writer f(Msg::Fields);
            putFields(f, batch.fields());
            sendFrame(f);
            fieldsSent = true;
        }
        Writer w(Msg::Batch);
        putBatch(w, batch);
        sendFrame(w);
        // The other end is gone: stop reading rows.
        if (quit_)
            throw CancelledError();
    });
}

void Host::finishRows(ResultBuilder* rows, const bool& fieldsSent, std::int64_t affected, std::int64_t insertId)
{
    // A builder without fields means the statement gave no result set.
    const bool hasRows = rows && rows->hasFields();
    if (hasRows) {
        // The last partial batch goes out before Done. A set with no rows never reached the sink,
        // so its fields are sent here.
        rows->flushBatch();
        if (!fieldsSent) {
            Writer f(Msg::Fields);
            putFields(f, rows->fields());
            sendFrame(f);
        }
    }
    Writer w(Msg::Done);
    state(w);
    w.i64(affected);
    w.i64(insertId);
    w.u8(hasRows);
    // Done repeats the field list whenever a result set exists.
    if (hasRows)
        putFields(w, rows->fields());
    sendFrame(w);
}

void Host::execute(Reader& r)
{
    // The read order must match the client's writer field for field.
    const std::int64_t seq = r.i64();
    const auto sql = r.bytes();
    ExecRequest request;
    request.sql = QByteArray(sql.data(), qsizetype(sql.size()));
    request.wantRows = r.u8() != 0;
    // values is sized once from the wire count and never grows, so the pointers pushed into binds
    // stay valid.
    std::vector<ParamValue> values(std::size_t(r.i64()));
    for (ParamValue& v : values) {
        v.type = ParamType(r.u8());
        v.isNull = r.u8() != 0;
        v.integer = r.i64();
        v.real = r.f64();
        const auto text = r.bytes();
        v.text = QByteArray(text.data(), qsizetype(text.size()));
        request.binds.push_back(&v);
    }
    Driver* d = driver_.load();
    if (!d)
        throw DbError(QStringLiteral("Not connected"));
    // current_ is set before cancel_ is computed, so a break arriving in between is either matched
    // by the break thread or already counted in breakUpTo_.
    current_.store(seq);
    cancel_.store(breakUpTo_.load() >= seq);
    // On any exit, including a throw, the host marks itself idle, so a late break cancels nothing.
    const auto idle = onScopeExit([this] { current_.store(0); });

    std::unique_ptr<ResultBuilder> rows;
    bool fieldsSent = false;
    if (request.wantRows) {
        rows = std::make_unique<ResultBuilder>();
        streamInto(*rows, fieldsSent);
    }
    std::atomic<bool> fetching{false};
    ExecContext ctx(rows.get(), &cancel_);
    ctx.fetching = &fetching;
    d->execute(request, ctx);
    finishRows(rows.get(), fieldsSent, ctx.rowsAffected, ctx.lastInsertId);
}

void Host::catalog(Reader& r)
{
    const CatalogRequest request = getCatalogRequest(r);
    Driver* d = driver_.load();
    if (!d)
        throw DbError(QStringLiteral("Not connected"));
    ResultBuilder rows;
    bool fieldsSent = false;
    streamInto(rows, fieldsSent);
    d->readCatalog(request, rows);
    // Catalog reads report -1 rows affected and an insert id of 0.
    finishRows(&rows, fieldsSent, -1, 0);
}

void Host::handle(Msg type, Reader& r)
{
    auto ok = [this](const QString& info = {}) {
        Writer w(Msg::Ok);
        state(w);
        w.text(info);
        sendFrame(w);
    };
    Driver* d = driver_.load();
    // need() checks for a driver lazily, so only the requests that use one fail when not
    // connected.
    auto need = [d] {
        if (!d)
            throw DbError(QStringLiteral("Not connected"));
        return d;
    };
    switch (type) {
    case Msg::Connect: {
        QString provider;
        const ConnectSettings settings = getSettings(r, provider);
        // The driver is made on the first Connect only. A later Connect reconnects that same
        // driver, whatever provider name it carries.
        if (!d) {
            hosted_ = factory_(provider);
            if (!hosted_.driver)
                throw DbError(QStringLiteral("Provider \"%1\" is not available in this build").arg(provider));
            d = hosted_.driver.get();
            driver_.store(d);
        }
        d->connect(settings);
        ok(hosted_.name ? hosted_.name(*d) : QString());
        return;
    }
    case Msg::Disconnect:
        if (d)
            d->disconnect();
        // Disconnect sends no reply; it only ends the loop.
        quit_ = true;
        return;
    case Msg::SetAutoCommit:
        need()->setAutoCommit(r.u8() != 0);
        ok();
        return;
    case Msg::StartTransaction:
        need()->startTransaction();
        ok();
        return;
    case Msg::Commit:
        need()->commit();
        ok();
        return;
    case Msg::Rollback:
        need()->rollback();
        ok();
        return;
    case Msg::Execute:
        execute(r);
        return;
    case Msg::Catalog:
        catalog(r);
        return;
    default:
        throw DbError(QStringLiteral("The driver host got an unknown request"));
    }
}

int Host::run()
{
    listenForBreaks();
    Msg type;
    QByteArray payload;
    // Stops after a Disconnect, after a failed send, or when readFrame fails.
    while (!quit_ && readFrame(fd_, type, payload)) {
        Reader r(payload.constData(), std::size_t(payload.size()));
        try {
            handle(type, r);
        } catch (...) {
            // Every failure becomes an Error frame, and the loop goes on with the next request.
            sendError(std::current_exception());
        }
    }
    if (Driver* d = driver_.load())
        d->disconnect();
    return 0;
}

} // namespace

int runDriverHost(int fd, const HostedDriverFactory& factory)
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGUSR1);
    // Blocked here before the break thread starts; that thread inherits the mask, so SIGUSR1 is
    // received only through sigwaitinfo.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // A peer that has gone away makes writes fail with an error instead of ending the process.
    signal(SIGPIPE, SIG_IGN);
    Host host(fd, factory);
    return host.run();
}

} // namespace pelmar::db
