/*
 * Runs SQL on a PostgreSQL server through libpq for the generic Driver interface. connect builds a
 * keyword/value list, opens the session, and stores a Canceller with the cancel handle and the
 * socket under cancelMutex_, which sendCancel and abort read from other threads. run executes
 * small statements whole and turns a failure into ServerError through fail. execute instead sends
 * the statement asynchronously in single-row mode, polls the socket in waitForResult so cancel
 * requests are noticed, and feeds each row through setFields and appendRow into the caller's
 * ResultBuilder. setFields must run before appendRow for a result, because it refills the
 * per-column lists that appendRow reads.
 */
#include "platform/db/postgresql/pg_driver.h"

#include "platform/db/postgresql/pg_result.h"

#include "platform/db/errors.h"
#include "platform/db/postgresql/pg_types.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <poll.h>
#include <sys/socket.h>
#include <thread>

namespace pelmar::db
{

namespace
{

QString pgText(const char* s)
{
    // A null pointer from libpq becomes an empty string, and surrounding whitespace such as a
    // trailing newline is trimmed.
    return QString::fromUtf8(s ? s : "").trimmed();
}

// Installed as the notice processor, so server notices and warnings are dropped instead of being
// printed by libpq's default handler.
void ignoreNotice(void*, const char*) {}

// Gives the value of one hex digit, and any other character counts as 0, so a malformed pair
// decodes to some byte and never throws.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 0;
}

} // namespace

PgDriver::~PgDriver()
{
    disconnect();
}

void PgDriver::connect(const ConnectSettings& s)
{
    // A second connect first closes any earlier session, so one driver never holds two
    // connections.
    disconnect();
    const QByteArray host = s.server.toUtf8();
    // A port of 0 or below leaves the value empty, so add() omits the key and libpq falls back to
    // its default port.
    const QByteArray port = s.port > 0 ? QByteArray::number(s.port) : QByteArray();
    const QByteArray user = s.user.toUtf8();
    const QByteArray password = s.password.toUtf8();
    const QByteArray database = s.database.toUtf8();
    // The connect timeout is at least 2 seconds, so a setting of 0 or 1 is sent as "2".
    const QByteArray timeout = QByteArray::number(std::max(2, s.connectTimeoutSeconds));
    std::vector<const char*> keys;
    std::vector<const char*> values;
    // Empty values are left out entirely rather than being passed as empty strings.
    auto add = [&](const char* k, const QByteArray& v) {
        if (!v.isEmpty()) {
            keys.push_back(k);
            values.push_back(v.constData());
        }
    };
    add("host", host);
    add("port", port);
    add("user", user);
    add("password", password);
    add("dbname", database);
    add("connect_timeout", timeout);
    add("client_encoding", QByteArrayLiteral("UTF8"));
    add("application_name", QByteArrayLiteral("Pelmar"));
    // Both arrays end with a null entry, which is how PQconnectdbParams finds their end.
    keys.push_back(nullptr);
    values.push_back(nullptr);
    // The last argument 0 makes libpq take dbname literally instead of expanding it as a
    // connection string.
    PGconn* conn = PQconnectdbParams(keys.data(), values.data(), 0);
    if (!conn || PQstatus(conn) != CONNECTION_OK) {
        // A null handle means libpq could not allocate one, so there is no connection error text
        // to read.
        const QString message = conn ? pgText(PQerrorMessage(conn)) : QStringLiteral("Out of memory");
        PQfinish(conn);
        throw ServerError(QLatin1String(kKindPostgres), message);
    }
    PQsetNoticeProcessor(conn, ignoreNotice, nullptr);
    // conn_ is set before the setup queries below, because run() refuses to work without it.
    conn_ = conn;
    {
        // canceller_ and socket_ are replaced under the mutex, because sendCancel and abort read
        // them from other threads.
        std::lock_guard lock(cancelMutex_);
        canceller_ = std::make_shared<Canceller>();
        canceller_->cancel = PQgetCancel(conn_);
        socket_ = PQsocket(conn_);
    }
    autoCommit_ = s.autoCommit;
    // The SCHEMA option becomes the session search_path. It is passed as a bind parameter rather
    // than spliced into the SQL, and the false argument makes it last for the whole session, not
    // just one transaction.
    const QString schema = s.options.value(QStringLiteral("SCHEMA")).trimmed();
    try {
        if (!schema.isEmpty())
            PQclear(run("select pg_catalog.set_config('search_path', $1, false)", {schema.toUtf8()}));
        // ReadOnly makes every later transaction of this session read-only by default.
        if (s.options.flag(QStringLiteral("ReadOnly")))
            PQclear(run("SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY"));
    } catch (...) {
        // A failed setup step closes the half-opened session before rethrowing, so isConnected()
        // then reports false.
        disconnect();
        throw;
    }
}

void PgDriver::disconnect() noexcept
{
    {
        // The canceller is dropped first. A cancel thread still running keeps its own reference,
        // so its PGcancel is freed only when that thread finishes.
        std::lock_guard lock(cancelMutex_);
        canceller_.reset();
        socket_ = -1;
    }
    if (conn_)
        PQfinish(conn_);
    conn_ = nullptr;
}

bool PgDriver::isConnected() const
{
    return conn_ && PQstatus(conn_) == CONNECTION_OK;
}

bool PgDriver::inTransaction() const
{
    if (!conn_)
        return false;
    const auto st = PQtransactionStatus(conn_);
    // ACTIVE (a command in progress) and INERROR (a failed transaction awaiting rollback) also
    // count as being in a transaction, so commit and rollback still act on them.
    return st == PQTRANS_INTRANS || st == PQTRANS_INERROR || st == PQTRANS_ACTIVE;
}

// Throws ServerError built from a failed result. When result is null or carries no message, it
// uses the connection's last error instead, and the final flag marks whether the connection was
// lost.
void PgDriver::fail(const PGresult* result)
{
    const QString message = pgText(result ? PQresultErrorMessage(result) : PQerrorMessage(conn_));
    const QString state = result ? pgText(PQresultErrorField(result, PG_DIAG_SQLSTATE)) : QString();
    throw ServerError(QLatin1String(kKindPostgres), message.isEmpty() ? pgText(PQerrorMessage(conn_)) : message, state,
                      0, !isConnected());
}

PGresult* PgDriver::run(const char* sql, const std::vector<QByteArray>& params)
{
    if (!conn_)
        throw DbError(QStringLiteral("Not connected"));
    std::vector<const char*> values;
    for (const auto& p : params)
        values.push_back(p.isNull() ? nullptr : p.constData());
    // Parameter types are left for the server to infer, and all values are sent and received as
    // text.
    PGresult* r = PQexecParams(conn_, sql, int(values.size()), nullptr, values.data(), nullptr, nullptr, 0);
    const auto st = PQresultStatus(r);
    // Any status other than a completed command or a row set is an error. owned clears the result
    // when fail throws, so only successful results reach the caller, who must PQclear them.
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
        const PgResult owned(r);
        fail(r);
    }
    return r;
}

void PgDriver::startTransaction()
{
    // Only an idle session starts a transaction; inside an open or failed one this does nothing.
    if (PQtransactionStatus(conn_) == PQTRANS_IDLE)
        PQclear(run("BEGIN"));
}

void PgDriver::commit()
{
    if (!inTransaction())
        return;
    PGresult* r = run("COMMIT");
    // A failed transaction "commits" as a rollback: that is no success.
    const bool rolledBack = qstrcmp(PQcmdStatus(r), "ROLLBACK") == 0;
    PQclear(r);
    if (rolledBack)
        throw ServerError(QLatin1String(kKindPostgres),
                          QStringLiteral("The transaction had failed, so the server rolled it back: nothing was "
                                         "committed."),
                          QString());
}

void PgDriver::rollback()
{
    // Outside a transaction nothing is sent.
    if (inTransaction())
        PQclear(run("ROLLBACK"));
}

void PgDriver::sendCancel() noexcept
{
    // PQcancel waits for the server's answer, without a time limit: it runs
    // on a thread of its own, holding what it needs, so no caller waits.
    std::shared_ptr<Canceller> canceller;
    {
        std::lock_guard lock(cancelMutex_);
        canceller = canceller_;
    }
    // exchange claims the in-flight slot atomically, so two callers racing here send at most one
    // cancel request.
    if (!canceller || !canceller->cancel || canceller->inFlight.exchange(true))
        return; // none, or one is still on its way
    try {
        // The lambda holds its own shared_ptr copy, so the PGcancel stays alive even if
        // disconnect() or the driver's destruction comes first.
        std::thread([canceller] {
            char err[256];
            PQcancel(canceller->cancel, err, sizeof err);
            // Clearing inFlight lets the next cancel be sent; the error text in err is not looked
            // at.
            canceller->inFlight = false;
        }).detach();
    } catch (...) {
        canceller->inFlight = false; // no thread to be had: the run ends when the statement does
    }
}

PgDriver::Canceller::~Canceller()
{
    if (cancel)
        PQfreeCancel(cancel);
}

void PgDriver::abort() noexcept
{
    // The session's socket shut from outside: a run blocked on the server
    // ends with a lost connection.
    std::lock_guard lock(cancelMutex_);
    // The socket is only shut down, not closed, so the descriptor stays open for libpq to close in
    // PQfinish.
    if (socket_ >= 0)
        ::shutdown(socket_, SHUT_RDWR);
}

void PgDriver::cancel() noexcept
{
    sendCancel();
}

void PgDriver::waitForResult(ExecContext& ctx, bool& cancelSent)
{
    // Wait on the socket ourselves, so a break request is seen even when the
    // cancel from another thread came too early to reach the server.
    while (PQisBusy(conn_)) {
        // A cancel requested before any row arrives is sent from here, and cancelSent limits it to
        // one per statement.
        if (ctx.cancelRequested() && !cancelSent) {
            sendCancel();
            cancelSent = true;
        }
        pollfd p{PQsocket(conn_), POLLIN, 0};
        // A negative descriptor means the connection is gone; returning leaves PQgetResult to
        // report it.
        if (p.fd < 0)
            return;
        // The 100 ms timeout makes the loop check for a cancel request about ten times a second,
        // even while the server sends nothing.
        const int rc = poll(&p, 1, 100);
        // EINTR just retries. Any other poll error ends the wait and leaves the outcome to
        // PQgetResult.
        if (rc < 0 && errno != EINTR)
            return;
        if (rc > 0 && !PQconsumeInput(conn_))
            return; // PQgetResult reports the broken connection
    }
}

void PgDriver::setFields(const PGresult* res, ResultBuilder& out)
{
    const int n = PQnfields(res);
    std::vector<FieldInfo> fields(static_cast<size_t>(n));
    // The per-column lists are rebuilt for each new field set and are indexed by column number.
    byteaColumns_.clear();
    baseRefs_.clear();
    typeOids_.clear();
    for (int c = 0; c < n; ++c) {
        FieldInfo& f = fields[size_t(c)];
        const unsigned oid = PQftype(res, c);
        f.name = QString::fromUtf8(PQfname(res, c));
        f.type = pg::fieldType(oid);
        // Built-in names come from the static table. Other OIDs take their name from typeNames_
        // when it has one; otherwise nativeType is left as it is.
        if (const char* name = pg::builtinTypeName(oid))
            f.nativeType = QLatin1String(name);
        else if (auto it = typeNames_.find(oid); it != typeNames_.end())
            f.nativeType = it->second;
        pg::applyTypmod(f, oid, PQfmod(res, c));
        if (oid == pg::kBytea)
            byteaColumns_.push_back(c);
        // PQftable and PQftablecol give 0 for a column that is not a plain table column, such as
        // an expression.
        baseRefs_.emplace_back(unsigned(PQftable(res, c)), PQftablecol(res, c));
        typeOids_.push_back(oid);
    }
    out.setFields(std::move(fields));
}

// Reads only row 0, because each single-row-mode result holds one row.
void PgDriver::appendRow(const PGresult* res, ResultBuilder& out)
{
    const int n = PQnfields(res);
    for (int c = 0; c < n; ++c) {
        if (PQgetisnull(res, 0, c)) {
            out.appendNull();
            continue;
        }
        const char* v = PQgetvalue(res, 0, c);
        const int len = PQgetlength(res, 0, c);
        // Only bytea columns whose text starts with the hex prefix "\x" are decoded; anything else
        // is passed on as text. For example, "\x4a6b" (length 6) gives the 2 bytes 0x4a and 0x6b.
        if (!byteaColumns_.empty() && std::find(byteaColumns_.begin(), byteaColumns_.end(), c) != byteaColumns_.end() &&
            len >= 2 && v[0] == '\\' && v[1] == 'x') {
            // The size rounds down, so an odd count of hex digits drops the last one.
            QByteArray bytes((len - 2) / 2, Qt::Uninitialized);
            for (int i = 0; i < bytes.size(); ++i)
                bytes[i] = char(hexValue(v[2 + 2 * i]) << 4 | hexValue(v[3 + 2 * i]));
            out.appendBytes(bytes.constData(), size_t(bytes.size()));
        } else {
            out.appendText(v, size_t(len));
        }
    }
    out.endRow();
}

void PgDriver::execute(const ExecRequest& request, ExecContext& ctx)
{
    if (!conn_)
        throw DbError(QStringLiteral("Not connected"));
    // With autocommit off, the first statement opens a transaction that stays open until commit or
    // rollback.
    if (!autoCommit_ && PQtransactionStatus(conn_) == PQTRANS_IDLE)
        PQclear(run("BEGIN"));

    int sent = 0;
    if (request.binds.empty()) {
        // Without binds the text goes as a simple query, which may hold several statements. With
        // binds the extended protocol is used, which allows only one.
        sent = PQsendQuery(conn_, request.sql.constData());
    } else {
        const size_t n = request.binds.size();
        std::vector<Oid> types(n);
        std::vector<QByteArray> texts(n);
        std::vector<const char*> values(n);
        for (size_t i = 0; i < n; ++i) {
            const ParamValue& v = *request.binds[i];
            switch (v.type) {
            case ParamType::Text:
                types[i] = 0; // let the server infer it, as for a literal
                texts[i] = v.text;
                break;
            // A value that fits in 32 bits is typed as int4, and a larger one as int8. For
            // example, 5 goes as int4, while 5000000000 changes when cut to 32 bits and so goes as
            // int8.
            case ParamType::Integer:
                types[i] = v.integer == qint32(v.integer) ? 23 : 20; // int4 / int8
                texts[i] = QByteArray::number(qlonglong(v.integer));
                break;
            case ParamType::Float:
                types[i] = 701; // float8
                // 17 significant digits let any double be read back to exactly the same value.
                texts[i] = QByteArray::number(v.real, 'g', 17);
                break;
            }
            // A null bind still carries its type OID but sends no text.
            values[i] = v.isNull ? nullptr : texts[i].constData();
        }
        sent =
            PQsendQueryParams(conn_, request.sql.constData(), int(n), types.data(), values.data(), nullptr, nullptr, 0);
    }
    // A send failure is reported from the connection's error message.
    if (!sent)
        fail(nullptr);
    // This call must come after the send and before the first PQgetResult, so that rows then
    // arrive as one result each.
    PQsetSingleRowMode(conn_);

    ResultBuilder* out = ctx.rows();
    bool cancelSent = false;
    bool haveFields = false; // the kept result set has started
    bool setDone = false;    // ... and ended; rows of later ones are dropped
    QString error;
    QString state;
    std::exception_ptr thrown;
    // Results are read until PQgetResult returns null, even after an error or exception, so the
    // connection is ready for the next command.
    for (;;) {
        waitForResult(ctx, cancelSent);
        PGresult* r = PQgetResult(conn_);
        if (!r)
            break;
        const PgResult owned(r);
        try {
            switch (PQresultStatus(r)) {
            case PGRES_SINGLE_TUPLE:
                // Only the first result set is kept. Rows of later statements in a multi-statement
                // query are read and dropped.
                if (out && !setDone && !thrown) {
                    if (!haveFields) {
                        setFields(r, *out);
                        haveFields = true;
                        // fetching tells the caller that rows have started to arrive.
                        if (ctx.fetching)
                            ctx.fetching->store(true, std::memory_order_release);
                    }
                    // Once a cancel is requested, rows are no longer stored, but the loop still
                    // reads them away.
                    if (!ctx.cancelRequested())
                        appendRow(r, *out);
                }
                if (ctx.cancelRequested() && !cancelSent) {
                    sendCancel();
                    cancelSent = true;
                }
                break;
            // Ends a result set. A set with no rows gets its columns only here.
            case PGRES_TUPLES_OK:
                if (out && !haveFields && !thrown) {
                    setFields(r, *out);
                    haveFields = true;
                }
                // setDone becomes true only once a kept set exists, so later sets are dropped only
                // after the first one has been read.
                setDone = haveFields;
                // PQcmdTuples gives an empty string when there is no count, which atoll turns into
                // 0. The last result's count wins.
                ctx.rowsAffected = std::atoll(PQcmdTuples(r));
                break;
            case PGRES_COMMAND_OK:
                ctx.rowsAffected = std::atoll(PQcmdTuples(r));
                break;
            case PGRES_COPY_IN:
                // COPY FROM the client is refused by ending the copy with this message, which the
                // server then reports as an error result.
                PQputCopyEnd(conn_, "COPY from the client is not supported");
                break;
            case PGRES_COPY_OUT: {
                // COPY TO the client is read and discarded, so the protocol can move past it.
                char* buf = nullptr;
                while (PQgetCopyData(conn_, &buf, 0) > 0)
                    PQfreemem(buf);
                break;
            }
            case PGRES_FATAL_ERROR:
            case PGRES_BAD_RESPONSE:
                // Only the first error is kept, while later results are still read away.
                if (error.isEmpty()) {
                    error = pgText(PQresultErrorMessage(r));
                    state = pgText(PQresultErrorField(r, PG_DIAG_SQLSTATE));
                }
                break;
            default:
                break;
            }
        } catch (...) {
            // Out of memory or a value that does not convert: stop the server
            // and read the rest away so the session stays usable.
            if (!thrown)
                thrown = std::current_exception();
            if (!cancelSent) {
                sendCancel();
                cancelSent = true;
            }
        }
    }
    // Reports come in a fixed order: an exception caught here first, then the server's error, then
    // a lost connection, then a cancel.
    if (thrown)
        std::rethrow_exception(thrown);
    if (!error.isEmpty())
        throw ServerError(QLatin1String(kKindPostgres), error, state, 0, !isConnected());
    if (!isConnected())
        fail(nullptr);
    // Without a ResultBuilder, a cancel that did not make the server fail still counts the
    // statement as done.
    if (out && ctx.cancelRequested())
        throw CancelledError();
    if (haveFields)
        resolveNames(*out);
}

} // namespace pelmar::db
