/*
 * Drives Oracle through the OCI function table from oci::api(). connect() creates a UTF-8
 * environment, two error handles and a session, and disconnect() frees them in reverse order.
 * Every statement passes through run(): prepare, bind parameters by position, execute with or
 * without commit-on-success according to the transaction flags, then for queries define one buffer
 * per column and fetch row by row into a ResultBuilder. fail() turns the pending OCI error into
 * ServerError and, for connection-level codes, marks the session lost so session() refuses further
 * work. cancel() runs on another thread; mutex_ and OracleRun let it break only an in-flight call.
 */
#include "platform/db/oracle/oracle_driver.h"

#include "core/scope_exit.h"
#include "platform/db/errors.h"

#include <cstring>
#include <vector>

namespace pelmar::db
{

using namespace oci;

// Marks a statement as running, for cancel().
class OracleRun
{
public:
    // Built on the stack around each blocking OCI call, so running_ is true exactly while that
    // call is in progress; the destructor clears it during unwinding too, when check() throws.
    explicit OracleRun(OracleDriver& d) : d_(d)
    {
        std::lock_guard lock(d_.mutex_);
        d_.running_ = true;
    }
    ~OracleRun()
    {
        std::lock_guard lock(d_.mutex_);
        d_.running_ = false;
    }

private:
    OracleDriver& d_;
};

namespace
{

// Classifies an OCI error code as a dropped or unusable session; fail() uses the answer to set
// lost_, after which session() throws and isConnected() reports false until the next connect().
bool lostSession(int code)
{
    switch (code) {
    case 28:    // session killed
    case 1012:  // not logged on
    case 1033:  // initialisation or shutdown in progress
    case 1034:  // not available
    case 1089:  // immediate shutdown
    case 1092:  // instance terminated
    case 3113:  // end-of-file on communication channel
    case 3114:  // not connected
    case 3135:  // connection lost contact
    case 12537: // connection closed
    case 12570: // packet reader failure
    case 12571: // packet writer failure
        return true;
    default:
        return false;
    }
}

// One result column and the buffer OCI defines it into.
struct Cell {
    FieldType type = FieldType::Text;
    ub2 external = SQLT_STR;
    std::vector<char> buffer;
    // Indicator, length and code are written by OCI on each fetch; an indicator of -1 marks a NULL
    // value.
    sb2 indicator = 0;
    ub2 length = 0;
    ub2 code = 0;
};

} // namespace

OracleDriver::~OracleDriver()
{
    disconnect();
}

void OracleDriver::fail()
{
    sb4 code = 0;
    // Holds the first error record; if err_ is missing or ErrorGet fails, the generic message
    // stays and code stays 0, which lostSession() does not count as lost.
    OraText text[2048] = {};
    QString message = QStringLiteral("Oracle client call failed");
    if (err_ && api_->ErrorGet(err_, 1, nullptr, &code, text, sizeof text, OCI_HTYPE_ERROR) == OCI_SUCCESS)
        message = QString::fromUtf8(reinterpret_cast<const char*>(text)).trimmed();
    const bool lost = lostSession(code);
    if (lost) {
        std::lock_guard lock(mutex_);
        lost_ = true;
    }
    throw ServerError(QLatin1String(kKindOracle), message, QString(), code, lost);
}

void OracleDriver::check(sword rc)
{
    if (rc != OCI_SUCCESS && rc != OCI_SUCCESS_WITH_INFO)
        fail();
}

OCISvcCtx* OracleDriver::session()
{
    // Every operation that needs the server goes through here, so a session flagged lost by fail()
    // is refused before any OCI call is made.
    if (!svc_ || lost_)
        throw DbError(QStringLiteral("Not connected"));
    return svc_;
}

void OracleDriver::connect(const ConnectSettings& s)
{
    disconnect();
    api_ = &oci::api(); // throws the "install Oracle Instant Client" message
    // Both the database and national character sets are AL32UTF8, so text crosses the API as
    // UTF-8, matching the fromUtf8 decoding and the four-bytes-per-character buffers in run().
    if (api_->EnvNlsCreate(&env_, OCI_THREADED, nullptr, nullptr, nullptr, nullptr, 0, nullptr, OCI_AL32UTF8,
                           OCI_AL32UTF8) != OCI_SUCCESS) {
        disconnect();
        throw ServerError(QLatin1String(kKindOracle),
                          QStringLiteral("The Oracle client environment could not be created"));
    }
    api_->HandleAlloc(env_, reinterpret_cast<void**>(&err_), OCI_HTYPE_ERROR, 0, nullptr);
    // A second error handle is kept for cancel(), which calls Break from another thread while err_
    // may be in use by the running call.
    api_->HandleAlloc(env_, reinterpret_cast<void**>(&breakErr_), OCI_HTYPE_ERROR, 0, nullptr);
    const QByteArray user = s.user.toUtf8();
    const QByteArray password = s.password.toUtf8();
    const QByteArray server = s.server.toUtf8();
    OCISvcCtx* svc = nullptr;
    const sword rc =
        api_->Logon2(env_, err_, &svc, reinterpret_cast<const OraText*>(user.constData()), ub4(user.size()),
                     reinterpret_cast<const OraText*>(password.constData()), ub4(password.size()),
                     reinterpret_cast<const OraText*>(server.constData()), ub4(server.size()), OCI_DEFAULT);
    if (rc != OCI_SUCCESS && rc != OCI_SUCCESS_WITH_INFO) {
        // fail() reads the message from err_ and throws; disconnect() runs only afterwards because
        // it frees err_, and then the original error is rethrown.
        try {
            fail();
        } catch (...) {
            disconnect();
            throw;
        }
    }
    {
        std::lock_guard lock(mutex_);
        svc_ = svc;
        lost_ = false;
    }
    autoCommit_ = s.autoCommit;
    explicitTransaction_ = false;
    dirty_ = false;
    // Values are fetched as text: fix the formats the layer stores.
    run("ALTER SESSION SET NLS_NUMERIC_CHARACTERS = '.,' NLS_DATE_FORMAT = 'YYYY-MM-DD HH24:MI:SS'"
        " NLS_TIMESTAMP_FORMAT = 'YYYY-MM-DD HH24:MI:SS.FF6'"
        " NLS_TIMESTAMP_TZ_FORMAT = 'YYYY-MM-DD HH24:MI:SS.FF6 TZH:TZM'",
        {}, nullptr, nullptr, false, nullptr);
}

void OracleDriver::disconnect() noexcept
{
    OCISvcCtx* svc = nullptr;
    {
        std::lock_guard lock(mutex_);
        // svc_ is cleared under the lock before Logoff, so a concurrent cancel() either finishes
        // its Break first or finds no session.
        svc = svc_;
        svc_ = nullptr;
    }
    if (!api_)
        return;
    if (svc)
        api_->Logoff(svc, err_); // also frees the handles of a lost session
    if (breakErr_)
        api_->HandleFree(breakErr_, OCI_HTYPE_ERROR);
    if (err_)
        api_->HandleFree(err_, OCI_HTYPE_ERROR);
    if (env_)
        api_->HandleFree(env_, OCI_HTYPE_ENV);
    breakErr_ = err_ = nullptr;
    env_ = nullptr;
}

bool OracleDriver::isConnected() const
{
    std::lock_guard lock(mutex_);
    return svc_ && !lost_;
}

void OracleDriver::setAutoCommit(bool on)
{
    session();
    autoCommit_ = on;
}

bool OracleDriver::inTransaction() const
{
    // A transaction is reported while startTransaction() is in effect, or with autocommit off once
    // run() has executed a non-query since the last commit or rollback.
    return isConnected() && (explicitTransaction_ || (!autoCommit_ && dirty_));
}

void OracleDriver::startTransaction()
{
    // Oracle opens a transaction with the first change; this only stops the
    // per-statement commit until commit() or rollback().
    session();
    explicitTransaction_ = true;
}

void OracleDriver::commit()
{
    // The flags are cleared only after the commit succeeds; a failed commit leaves the transaction
    // state as it was.
    check(api_->TransCommit(session(), err_, OCI_DEFAULT));
    explicitTransaction_ = dirty_ = false;
}

void OracleDriver::rollback()
{
    check(api_->TransRollback(session(), err_, OCI_DEFAULT));
    explicitTransaction_ = dirty_ = false;
}

void OracleDriver::cancel() noexcept
{
    std::lock_guard lock(mutex_);
    // Holding mutex_ across Break keeps disconnect() from clearing svc_ until the break has been
    // issued; when no call is running there is nothing to interrupt.
    if (svc_ && running_ && !lost_)
        api_->Break(svc_, breakErr_);
}

void OracleDriver::execute(const ExecRequest& request, ExecContext& ctx)
{
    session();
    if (ctx.cancelRequested())
        throw CancelledError();
    std::int64_t affected = -1;
    run(request.sql, request.binds, ctx.rows(), &ctx, false, &affected);
    ctx.rowsAffected = affected;
}

void OracleDriver::run(const QByteArray& sql, const std::vector<const ParamValue*>& binds, ResultBuilder* out,
                       ExecContext* ctx, bool textOnly, std::int64_t* affected)
{
    OCISvcCtx* svc = session();
    OCIStmt* stmt = nullptr;
    check(api_->StmtPrepare2(svc, &stmt, err_, reinterpret_cast<const OraText*>(sql.constData()), ub4(sql.size()),
                             nullptr, 0, OCI_NTV_SYNTAX, OCI_DEFAULT));
    // Releases the statement on every exit path, including exceptions from check() and
    // CancelledError from the fetch loop.
    const auto release =
        onScopeExit([api = api_, stmt, err = err_] { api->StmtRelease(stmt, err, nullptr, 0, OCI_DEFAULT); });

    // Placeholders are ":1", ":2", ... one per distinct parameter name.
    std::vector<sb2> indicators(binds.size());
    // indicators is sized before binding because OCI keeps &indicators[i] and reads it at execute
    // time; the value pointers likewise point into the ParamValue objects, which must stay alive
    // until StmtExecute returns.
    for (std::size_t i = 0; i < binds.size(); ++i) {
        const ParamValue& v = *binds[i];
        const QByteArray name = ':' + QByteArray::number(qulonglong(i + 1));
        void* value = nullptr;
        sb4 size = 0;
        ub2 type = SQLT_CHR;
        switch (v.type) {
        case ParamType::Integer:
            value = const_cast<std::int64_t*>(&v.integer);
            size = sizeof v.integer;
            type = SQLT_INT;
            break;
        case ParamType::Float:
            value = const_cast<double*>(&v.real);
            size = sizeof v.real;
            type = SQLT_FLT;
            break;
        case ParamType::Text:
            value = const_cast<char*>(v.text.constData());
            size = sb4(v.text.size());
            type = SQLT_CHR;
            break;
        }
        // An indicator of -1 makes OCI bind NULL whatever the value buffer holds.
        indicators[i] = v.isNull ? sb2(-1) : sb2(0);
        OCIBind* bind = nullptr;
        check(api_->BindByName(stmt, &bind, err_, reinterpret_cast<const OraText*>(name.constData()), sb4(name.size()),
                               value, size, type, &indicators[i], nullptr, nullptr, 0, nullptr, OCI_DEFAULT));
    }

    ub2 stmtType = 0;
    check(api_->AttrGet(stmt, OCI_HTYPE_STMT, &stmtType, nullptr, OCI_ATTR_STMT_TYPE, err_));
    const bool select = stmtType == OCI_STMT_SELECT;
    if (select) {
        ub4 prefetch = 500;
        api_->AttrSet(stmt, OCI_HTYPE_STMT, &prefetch, 0, OCI_ATTR_PREFETCH_ROWS, err_);
    }
    // A non-query counts as uncommitted work only when it will not be committed on its own; dirty_
    // then feeds inTransaction().
    if (!select && (explicitTransaction_ || !autoCommit_))
        dirty_ = true;
    // With autocommit on and no explicit transaction each successful statement commits itself;
    // otherwise changes wait for commit() or rollback().
    const ub4 mode = autoCommit_ && !explicitTransaction_ ? OCI_COMMIT_ON_SUCCESS : OCI_DEFAULT;
    {
        OracleRun running(*this);
        // For a query, zero iterations executes without fetching, leaving rows to StmtFetch2;
        // other statements run exactly once.
        check(api_->StmtExecute(svc, stmt, err_, select ? 0 : 1, 0, nullptr, nullptr, mode));
    }
    if (!select) {
        ub4 rows = 0;
        if (affected && api_->AttrGet(stmt, OCI_HTYPE_STMT, &rows, nullptr, OCI_ATTR_ROW_COUNT, err_) == OCI_SUCCESS)
            *affected = rows;
        return;
    }
    // Rows are described and fetched only when a builder is given, and in normal mode only if the
    // builder has no fields yet; a textOnly caller supplies its own fields.
    if (!out || (!textOnly && out->hasFields()))
        return;

    ub4 count = 0;
    check(api_->AttrGet(stmt, OCI_HTYPE_STMT, &count, nullptr, OCI_ATTR_PARAM_COUNT, err_));
    std::vector<Cell> cells(count); // not resized again: OCI keeps pointers into it
    std::vector<FieldInfo> fields;
    for (ub4 i = 0; i < count; ++i) {
        void* param = nullptr;
        check(api_->ParamGet(stmt, OCI_HTYPE_STMT, err_, &param, i + 1));
        ub2 type = 0;
        ub2 size = 0;
        sb2 precision = 0;
        signed char scale = 0;
        OraText* name = nullptr;
        ub4 nameLength = 0;
        api_->AttrGet(param, OCI_DTYPE_PARAM, &type, nullptr, OCI_ATTR_DATA_TYPE, err_);
        api_->AttrGet(param, OCI_DTYPE_PARAM, &size, nullptr, OCI_ATTR_DATA_SIZE, err_);
        api_->AttrGet(param, OCI_DTYPE_PARAM, &precision, nullptr, OCI_ATTR_PRECISION, err_);
        api_->AttrGet(param, OCI_DTYPE_PARAM, &scale, nullptr, OCI_ATTR_SCALE, err_);
        api_->AttrGet(param, OCI_DTYPE_PARAM, &name, &nameLength, OCI_ATTR_NAME, err_);
        api_->DescriptorFree(param, OCI_DTYPE_PARAM);

        Cell& c = cells[i];
        FieldInfo f;
        f.name = QString::fromUtf8(reinterpret_cast<const char*>(name), int(nameLength));
        std::size_t bytes = 64;
        switch (type) {
        case SQLT_NUM:
            f.nativeType = QStringLiteral("NUMBER");
            f.precision = precision;
            f.scale = scale;
            // Only whole numbers of up to 18 digits become Integer: NUMBER(10) does, while
            // NUMBER(19), NUMBER(10,2) and a precision of 0 give Decimal.
            c.type = scale == 0 && precision > 0 && precision <= 18 ? FieldType::Integer : FieldType::Decimal;
            break;
        case SQLT_IBFLOAT:
        case SQLT_IBDOUBLE:
        case SQLT_BFLOAT:
        case SQLT_BDOUBLE:
            f.nativeType = QStringLiteral("BINARY_DOUBLE");
            c.type = FieldType::Float;
            break;
        case SQLT_DAT:
        case SQLT_TIMESTAMP:
        case SQLT_TIMESTAMP_TZ:
        case SQLT_TIMESTAMP_LTZ:
            f.nativeType = type == SQLT_DAT ? QStringLiteral("DATE") : QStringLiteral("TIMESTAMP");
            c.type = FieldType::DateTime;
            break;
        case SQLT_CLOB:
        case SQLT_LNG:
            f.nativeType = type == SQLT_CLOB ? QStringLiteral("CLOB") : QStringLiteral("LONG");
            c.type = FieldType::Memo;
            bytes = 65535; // longer values are cut
            break;
        case SQLT_BIN:
        case SQLT_BLOB:
        case SQLT_LBI:
            f.nativeType = type == SQLT_BIN ? QStringLiteral("RAW") : QStringLiteral("BLOB");
            c.type = FieldType::Blob;
            c.external = type == SQLT_BIN ? SQLT_BIN : SQLT_LBI;
            // RAW buffers follow the declared size; BLOB and LONG RAW are read through a fixed
            // 65535-byte buffer, so longer values are cut to it as with CLOB.
            bytes = type == SQLT_BIN ? std::max<std::size_t>(size, 1) : 65535;
            break;
        default:
            f.nativeType = type == SQLT_AFC ? QStringLiteral("CHAR") : QStringLiteral("VARCHAR2");
            c.type = FieldType::Text;
            f.size = size;
            // A declared size of 10 gives 41 bytes: four per character plus room for the
            // terminating null.
            bytes = std::size_t(size) * 4 + 1; // characters as UTF-8
            break;
        }
        f.type = c.type;
        c.buffer.resize(std::max<std::size_t>(bytes, 2));
        OCIDefine* define = nullptr;
        check(api_->DefineByPos(stmt, &define, err_, i + 1, c.buffer.data(), sb4(c.buffer.size()), c.external,
                                &c.indicator, &c.length, &c.code, OCI_DEFAULT));
        fields.push_back(std::move(f));
    }
    if (!textOnly)
        out->setFields(std::move(fields));
    if (ctx && ctx->fetching)
        ctx->fetching->store(true, std::memory_order_relaxed);

    for (;;) {
        sword rc;
        {
            // Each fetch is wrapped on its own so cancel() can break a fetch waiting on the
            // server, not only the execute.
            OracleRun running(*this);
            rc = api_->StmtFetch2(stmt, err_, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT);
        }
        if (rc == OCI_NO_DATA)
            break;
        check(rc); // with-info (a value cut to its buffer) passes
        for (Cell& c : cells) {
            if (c.indicator == -1) {
                out->appendNull();
            } else if (c.external == SQLT_STR) {
                const char* p = c.buffer.data();
                // strnlen bounded by the buffer gives the length even when a value filled the
                // buffer and left no terminator.
                const std::size_t n = strnlen(p, c.buffer.size());
                if (textOnly || !isVariableWidth(c.type))
                    out->appendText(p, n);
                else
                    out->appendBytes(p, n);
            } else {
                // The length OCI reports is capped at the buffer size, so a value longer than its
                // buffer is cut rather than read past the end.
                out->appendBytes(c.buffer.data(), std::min<std::size_t>(c.length, c.buffer.size()));
            }
        }
        out->endRow();
        // Cancellation is checked after each completed row, so the rows already appended stay in
        // the builder.
        if (ctx && ctx->cancelRequested())
            throw CancelledError();
    }
}

} // namespace pelmar::db
