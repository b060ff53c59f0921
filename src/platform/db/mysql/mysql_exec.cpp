// Running statements: the text protocol with mysql_use_result when there is
// nothing to bind, prepared statements with bound parameters otherwise; both
// stream row by row into the result builder.

#include "platform/db/mysql/mysql_driver.h"

#include "platform/db/errors.h"

#include <mysql.h>

#include <cstring>
#include <vector>

namespace pelmar::db
{

// Marks the driver busy for cancel(); on the way out waits for a KILL QUERY
// that cancel() is sending for this statement.
class MysqlRun
{
public:
    // Sets running_ while holding mutex_, the same lock the destructor takes, so cancel() sees the
    // driver as busy for as long as this object lives; execute() builds it only after session()
    // and the first cancel check have passed.
    explicit MysqlRun(MysqlDriver& d) : d_(d)
    {
        std::lock_guard lock(d_.mutex_);
        d_.running_ = true;
    }
    // Clears running_ and then blocks on killDone_ until killInFlight_ is false, so the run cannot
    // end while a KILL QUERY is still being sent; being a destructor, this happens on normal
    // return and on every exception alike.
    ~MysqlRun()
    {
        std::unique_lock lock(d_.mutex_);
        d_.running_ = false;
        d_.killDone_.wait(lock, [this] { return !d_.killInFlight_; });
    }

private:
    MysqlDriver& d_;
};

namespace
{

// Maps the protocol type of a column to the SQL name reported as nativeType; the charset number 63
// test (`binary`) is what splits BLOB from TEXT, BINARY from CHAR and VARBINARY from VARCHAR.
const char* typeName(const MYSQL_FIELD& f)
{
    const bool binary = f.charsetnr == 63;
    switch (f.type) {
    case MYSQL_TYPE_TINY:
        return "TINYINT";
    case MYSQL_TYPE_SHORT:
        return "SMALLINT";
    case MYSQL_TYPE_INT24:
        return "MEDIUMINT";
    case MYSQL_TYPE_LONG:
        return "INT";
    case MYSQL_TYPE_LONGLONG:
        return "BIGINT";
    case MYSQL_TYPE_YEAR:
        return "YEAR";
    case MYSQL_TYPE_FLOAT:
        return "FLOAT";
    case MYSQL_TYPE_DOUBLE:
        return "DOUBLE";
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL:
        return "DECIMAL";
    case MYSQL_TYPE_BIT:
        return "BIT";
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE:
        return "DATE";
    case MYSQL_TYPE_TIME:
        return "TIME";
    case MYSQL_TYPE_DATETIME:
        return "DATETIME";
    case MYSQL_TYPE_TIMESTAMP:
        return "TIMESTAMP";
    case MYSQL_TYPE_JSON:
        return "JSON";
    case MYSQL_TYPE_GEOMETRY:
        return "GEOMETRY";
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
        return binary ? "BLOB" : "TEXT";
    case MYSQL_TYPE_STRING:
        // ENUM and SET columns arrive as MYSQL_TYPE_STRING and differ only by their flags, so the
        // flags are tested before falling back to BINARY or CHAR.
        if (f.flags & ENUM_FLAG)
            return "ENUM";
        if (f.flags & SET_FLAG)
            return "SET";
        return binary ? "BINARY" : "CHAR";
    case MYSQL_TYPE_VARCHAR:
    case MYSQL_TYPE_VAR_STRING:
        return binary ? "VARBINARY" : "VARCHAR";
    default:
        return "UNKNOWN";
    }
}

// Names are read with their explicit lengths rather than as NUL-terminated strings; baseTable and
// baseColumn come from org_table and org_name, so an aliased column or table still reports its
// source. charMaxLen divides byte lengths into character counts for text columns.
FieldInfo describe(const MYSQL_FIELD& f, unsigned charMaxLen)
{
    FieldInfo info;
    info.name = QString::fromUtf8(f.name, int(f.name_length));
    info.baseSchema = QString::fromUtf8(f.db, int(f.db_length));
    info.baseTable = QString::fromUtf8(f.org_table, int(f.org_table_length));
    info.baseColumn = QString::fromUtf8(f.org_name, int(f.org_name_length));
    info.nativeType = QLatin1String(typeName(f));
    if (f.flags & UNSIGNED_FLAG)
        info.nativeType += QLatin1String(" UNSIGNED");
    const bool binary = f.charsetnr == 63;
    switch (f.type) {
    case MYSQL_TYPE_LONGLONG:
        // An unsigned BIGINT may not fit an int64: keep it exact as text.
        info.type = (f.flags & UNSIGNED_FLAG) ? FieldType::Decimal : FieldType::Integer;
        break;
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_YEAR:
        info.type = FieldType::Integer;
        break;
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE:
        info.type = FieldType::Float;
        break;
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL:
        info.type = FieldType::Decimal;
        info.scale = int(f.decimals);
        // The reported length counts a decimal point when there is a scale and a sign when the
        // column is signed; for a signed DECIMAL(10,2) the length is 12, so 12 - 1 - 1 gives a
        // precision of 10.
        info.precision = int(f.length) - (f.decimals ? 1 : 0) - ((f.flags & UNSIGNED_FLAG) ? 0 : 1);
        break;
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE:
        info.type = FieldType::Date;
        break;
    case MYSQL_TYPE_TIME:
        info.type = FieldType::Time;
        break;
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_TIMESTAMP:
        info.type = FieldType::DateTime;
        break;
    case MYSQL_TYPE_BIT:
    case MYSQL_TYPE_GEOMETRY:
        info.type = FieldType::Blob;
        break;
    case MYSQL_TYPE_JSON:
        info.type = FieldType::Memo;
        break;
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
        info.type = binary ? FieldType::Blob : FieldType::Memo;
        break;
    default:
        // Reached by CHAR, VARCHAR, ENUM, SET and any type not listed above.
        info.type = binary ? FieldType::Blob : FieldType::Text;
        // Binary columns keep their byte length, while character columns divide it by charMaxLen,
        // with 0 treated as 1 to avoid dividing by zero; for example VARCHAR(50) reported as 200
        // bytes with charMaxLen 4 gives a size of 50.
        info.size = int(binary ? f.length : f.length / (charMaxLen ? charMaxLen : 1));
        break;
    }
    return info;
}

// Returns one FieldInfo per column, in the order the result set lists them.
std::vector<FieldInfo> describeAll(MYSQL_RES* res, unsigned charMaxLen)
{
    const unsigned n = mysql_num_fields(res);
    const MYSQL_FIELD* f = mysql_fetch_fields(res);
    std::vector<FieldInfo> out;
    out.reserve(n);
    for (unsigned i = 0; i < n; ++i)
        out.push_back(describe(f[i], charMaxLen));
    return out;
}

// Does nothing when the caller supplied no flag; the store is relaxed because it only signals that
// rows have started to arrive.
void markFetching(ExecContext& ctx)
{
    if (ctx.fetching)
        ctx.fetching->store(true, std::memory_order_relaxed);
}

} // namespace

// Throws CancelledError before anything is sent if cancellation came first. A request with no
// binds goes through the text protocol and any other goes through a prepared statement, and
// MysqlRun covers both paths up to the final check.
void MysqlDriver::execute(const ExecRequest& request, ExecContext& ctx)
{
    session();
    if (ctx.cancelRequested())
        throw CancelledError();
    MysqlRun run(*this);
    if (request.binds.empty())
        runText(request, ctx);
    else
        runPrepared(request, ctx);
    // A killed SLEEP() in a prepared statement ends without an error; a
    // broken query must not look like a complete result.
    if (ctx.cancelRequested() && ctx.rows())
        throw CancelledError();
}

// Reads and frees every result set still pending, so the connection can take its next command. It
// is noexcept and does nothing without a handle or after the connection is lost, and it stops at
// the first mysql_next_result that does not return 0.
void MysqlDriver::finishResults() noexcept
{
    if (!mysql_ || lost_)
        return;
    while (mysql_more_results(mysql_) && mysql_next_result(mysql_) == 0) {
        if (MYSQL_RES* r = mysql_use_result(mysql_))
            mysql_free_result(r);
    }
}

// Walks every result the query produces. A result without columns records the affected-row count
// and insert id, so with several statements the last one wins; a result with columns is streamed.
void MysqlDriver::runText(const ExecRequest& request, ExecContext& ctx)
{
    MYSQL* m = session();
    if (mysql_real_query(m, request.sql.constData(), (unsigned long)request.sql.size()))
        fail();
    for (;;) {
        if (mysql_field_count(m) == 0) {
            const my_ulonglong n = mysql_affected_rows(m);
            // The client returns (my_ulonglong)-1 when no count applies, and that value is passed
            // on as -1.
            ctx.rowsAffected = n == (my_ulonglong)-1 ? -1 : std::int64_t(n);
            ctx.lastInsertId = std::int64_t(mysql_insert_id(m));
        } else {
            MYSQL_RES* res = mysql_use_result(m);
            if (!res)
                fail();
            // Only the first result set is kept (a CALL may return several).
            ResultBuilder* out = ctx.rows() && !ctx.rows()->hasFields() ? ctx.rows() : nullptr;
            try {
                streamText(res, out, ctx);
            } catch (const ServerError&) {
                mysql_free_result(res);
                finishResults();
                throw;
            } catch (...) {
                // Our own stop (break, memory limit): stop the server before
                // dropping the rest of the result.
                if (!ctx.cancelRequested())
                    stopServerSide();
                mysql_free_result(res);
                finishResults();
                throw;
            }
            mysql_free_result(res);
        }
        // A return of 0 means another result follows, a negative value means none is left and a
        // positive value is an error.
        const int next = mysql_next_result(m);
        if (next > 0)
            fail();
        if (next < 0)
            break;
    }
}

// Sets the fields before any row, and only when out exists; with no builder fixedWidth stays all 0
// and rows are fetched only to discard them. Cancellation is checked after each complete row, so
// the builder never holds a partial row.
void MysqlDriver::streamText(MYSQL_RES* res, ResultBuilder* out, ExecContext& ctx)
{
    const unsigned n = mysql_num_fields(res);
    std::vector<char> fixedWidth(n, 0);
    if (out) {
        std::vector<FieldInfo> fields = describeAll(res, charMaxLen_);
        for (unsigned i = 0; i < n; ++i)
            fixedWidth[i] = !isVariableWidth(fields[i].type);
        out->setFields(std::move(fields));
    }
    markFetching(ctx);
    while (MYSQL_ROW row = mysql_fetch_row(res)) {
        if (out) {
            const unsigned long* len = mysql_fetch_lengths(res);
            for (unsigned i = 0; i < n; ++i) {
                if (!row[i])
                    out->appendNull();
                else if (fixedWidth[i])
                    out->appendText(row[i], len[i]); // numbers in text form, parsed
                else
                    out->appendBytes(row[i], len[i]); // text, decimals, dates, blobs as sent
            }
            out->endRow();
        }
        if (ctx.cancelRequested())
            throw CancelledError();
    }
    // mysql_fetch_row returns null both at the end and on a read error, and only mysql_errno tells
    // the two apart.
    if (mysql_errno(mysql_))
        fail();
}

namespace
{

// Owns a prepared statement; closing it drops any rows still unread.
struct StmtHandle {
    // Stays null when mysql_stmt_init fails, in which case the destructor skips closing it.
    MYSQL_STMT* stmt = nullptr;
    ~StmtHandle()
    {
        if (stmt)
            mysql_stmt_close(stmt);
    }
};

// One result column of a prepared statement and the buffer it is read into.
struct Slot {
    // Chooses which of i, d or small/big the column's bind writes into, and how the value is
    // appended.
    enum class Kind { Int, Double, Bytes } kind = Kind::Bytes;
    bool asText = false; // append through the column type's text conversion
    std::int64_t i = 0;
    double d = 0;
    // First-fetch buffer: values up to 256 bytes land here, and longer ones are cut off and
    // fetched again into big.
    char small[256];
    std::vector<char> big; // values longer than `small`
    // Receives the full length of the value even when it was cut off, which is how a long value is
    // detected.
    unsigned long length = 0;
    my_bool isNull = 0;
    my_bool error = 0;
};

// Builds one MYSQL_BIND per parameter that points straight into the ParamValue objects, so those
// objects must stay alive until the statement has executed. The memset leaves every unset pointer
// and flag zero, and a NULL value needs only buffer_type MYSQL_TYPE_NULL.
std::vector<MYSQL_BIND> bindParams(const ExecRequest& request)
{
    std::vector<MYSQL_BIND> binds(request.binds.size());
    std::memset(binds.data(), 0, binds.size() * sizeof(MYSQL_BIND));
    for (std::size_t i = 0; i < binds.size(); ++i) {
        const ParamValue& v = *request.binds[i];
        MYSQL_BIND& b = binds[i];
        if (v.isNull) {
            b.buffer_type = MYSQL_TYPE_NULL;
            continue;
        }
        switch (v.type) {
        case ParamType::Integer:
            b.buffer_type = MYSQL_TYPE_LONGLONG;
            b.buffer = const_cast<std::int64_t*>(&v.integer);
            break;
        case ParamType::Float:
            b.buffer_type = MYSQL_TYPE_DOUBLE;
            b.buffer = const_cast<double*>(&v.real);
            break;
        case ParamType::Text:
            b.buffer_type = MYSQL_TYPE_STRING;
            b.buffer = const_cast<char*>(v.text.constData());
            // The length pointer stays null, so buffer_length alone gives the byte count of the
            // text.
            b.buffer_length = (unsigned long)v.text.size();
            break;
        }
    }
    return binds;
}

} // namespace

// Prepares the statement, checks the parameter count, binds, executes and then walks the results
// the same way runText does. StmtHandle closes the statement on every exit, which drops unread
// rows, so the catch blocks here do not free or drain anything.
void MysqlDriver::runPrepared(const ExecRequest& request, ExecContext& ctx)
{
    MYSQL* m = session();
    StmtHandle h;
    h.stmt = mysql_stmt_init(m);
    if (!h.stmt)
        fail();
    if (mysql_stmt_prepare(h.stmt, request.sql.constData(), (unsigned long)request.sql.size()))
        failStmt(h.stmt);
    // Checked before binding because mysql_stmt_bind_param reads exactly as many entries as the
    // server counts; for example, if the server counts 2 parameters and request.binds holds 3,
    // this throws.
    if (mysql_stmt_param_count(h.stmt) != request.binds.size())
        throw DbError(QStringLiteral("The server counts %1 parameters in the statement, the text has %2")
                          .arg(mysql_stmt_param_count(h.stmt))
                          .arg(request.binds.size()));
    std::vector<MYSQL_BIND> params = bindParams(request);
    if (mysql_stmt_bind_param(h.stmt, params.data()))
        failStmt(h.stmt);
    if (mysql_stmt_execute(h.stmt))
        failStmt(h.stmt);
    for (;;) {
        if (mysql_stmt_field_count(h.stmt) == 0) {
            const my_ulonglong n = mysql_stmt_affected_rows(h.stmt);
            ctx.rowsAffected = n == (my_ulonglong)-1 ? -1 : std::int64_t(n);
            ctx.lastInsertId = std::int64_t(mysql_stmt_insert_id(h.stmt));
        } else {
            ResultBuilder* out = ctx.rows() && !ctx.rows()->hasFields() ? ctx.rows() : nullptr;
            try {
                // false lets Integer and Float columns bind to native int64 and double buffers.
                streamPrepared(h.stmt, out, ctx, false);
            } catch (const ServerError&) {
                throw;
            } catch (...) {
                // Same rule as in runText: unless the stop came from a cancel, stopServerSide runs
                // before the statement is closed.
                if (!ctx.cancelRequested())
                    stopServerSide();
                throw;
            }
        }
        // Follows the same return convention as mysql_next_result: 0 means another result, a
        // negative value means none left and a positive value is an error.
        const int next = mysql_stmt_next_result(h.stmt);
        if (next > 0)
            failStmt(h.stmt);
        if (next < 0)
            break;
    }
}

// The metadata is copied into fields and freed at once. Integer and Float columns bind to native
// buffers unless textOnly is set, and everything else, including unsigned BIGINT (typed Decimal),
// decimals and dates, is read as strings or bytes. With textOnly every cell goes through
// appendText.
void MysqlDriver::streamPrepared(MYSQL_STMT* stmt, ResultBuilder* out, ExecContext& ctx, bool textOnly)
{
    MYSQL_RES* meta = mysql_stmt_result_metadata(stmt);
    if (!meta)
        failStmt(stmt);
    std::vector<FieldInfo> fields = describeAll(meta, charMaxLen_);
    mysql_free_result(meta);
    const std::size_t n = fields.size();

    std::vector<Slot> cells(n);
    std::vector<MYSQL_BIND> binds(n);
    std::memset(binds.data(), 0, n * sizeof(MYSQL_BIND));
    for (std::size_t i = 0; i < n; ++i) {
        Slot& s = cells[i];
        MYSQL_BIND& b = binds[i];
        b.is_null = &s.isNull;
        b.error = &s.error;
        const FieldType t = fields[i].type;
        if (!textOnly && t == FieldType::Integer) {
            s.kind = Slot::Kind::Int;
            b.buffer_type = MYSQL_TYPE_LONGLONG;
            b.buffer = &s.i;
        } else if (!textOnly && t == FieldType::Float) {
            s.kind = Slot::Kind::Double;
            b.buffer_type = MYSQL_TYPE_DOUBLE;
            b.buffer = &s.d;
        } else {
            // Everything else arrives as text (dates, decimals) or bytes.
            s.kind = Slot::Kind::Bytes;
            s.asText = textOnly;
            // Blob columns are fetched as MYSQL_TYPE_BLOB so their bytes are passed on
            // unconverted, and other columns are fetched as strings.
            b.buffer_type = t == FieldType::Blob ? MYSQL_TYPE_BLOB : MYSQL_TYPE_STRING;
            b.buffer = s.small;
            b.buffer_length = sizeof s.small;
            b.length = &s.length;
        }
    }
    if (mysql_stmt_bind_result(stmt, binds.data()))
        failStmt(stmt);
    // fields is moved only after the bind loop has read every fields[i].type, and n was taken
    // beforehand, so the move cannot disturb the loop.
    if (out && !out->hasFields())
        out->setFields(std::move(fields));
    markFetching(ctx);

    for (;;) {
        // A return of 0 is a row, 1 is an error and MYSQL_NO_DATA is the end; MYSQL_DATA_TRUNCATED
        // counts as a row here, and truncated cells are repaired through their length below.
        const int rc = mysql_stmt_fetch(stmt);
        if (rc == MYSQL_NO_DATA)
            break;
        if (rc == 1)
            failStmt(stmt);
        if (out) {
            for (std::size_t i = 0; i < n; ++i) {
                Slot& s = cells[i];
                if (s.isNull) {
                    out->appendNull();
                    continue;
                }
                switch (s.kind) {
                case Slot::Kind::Int:
                    out->appendInt(s.i);
                    break;
                case Slot::Kind::Double:
                    out->appendDouble(s.d);
                    break;
                case Slot::Kind::Bytes: {
                    const char* p = s.small;
                    // For example, a 1000-byte value leaves its first 256 bytes in small with
                    // length 1000, and mysql_stmt_fetch_column from offset 0 then reads all 1000
                    // bytes into big.
                    if (s.length > sizeof s.small) {
                        // Longer than the bound buffer: read the whole value.
                        s.big.resize(s.length);
                        // Works on a copy so that binds[i] keeps pointing at small for the rows
                        // that follow.
                        MYSQL_BIND whole = binds[i];
                        whole.buffer = s.big.data();
                        whole.buffer_length = s.length;
                        if (mysql_stmt_fetch_column(stmt, &whole, unsigned(i), 0))
                            failStmt(stmt);
                        p = s.big.data();
                    }
                    if (s.asText)
                        out->appendText(p, s.length);
                    else
                        out->appendBytes(p, s.length);
                    break;
                }
                }
            }
            out->endRow();
        }
        if (ctx.cancelRequested())
            throw CancelledError();
    }
    // Reached only when the fetch loop ends normally; after an exception, closing the statement in
    // StmtHandle discards the remaining rows.
    mysql_stmt_free_result(stmt);
}

// Runs a metadata query with every parameter bound as text and every cell appended as text.
// storage is sized before any pointer to it is taken, so the pointers in request.binds stay valid.
// The binding step is skipped when there are no values, and only the first result is read.
void MysqlDriver::catalogQuery(const QByteArray& sql, const std::vector<QByteArray>& values, ResultBuilder& out)
{
    MYSQL* m = session();
    MysqlRun run(*this);
    StmtHandle h;
    h.stmt = mysql_stmt_init(m);
    if (!h.stmt)
        fail();
    if (mysql_stmt_prepare(h.stmt, sql.constData(), (unsigned long)sql.size()))
        failStmt(h.stmt);
    std::vector<ParamValue> storage(values.size());
    ExecRequest request;
    for (std::size_t i = 0; i < values.size(); ++i) {
        storage[i].type = ParamType::Text;
        storage[i].isNull = false;
        storage[i].text = values[i];
        request.binds.push_back(&storage[i]);
    }
    std::vector<MYSQL_BIND> params = bindParams(request);
    if (!params.empty() && mysql_stmt_bind_param(h.stmt, params.data()))
        failStmt(h.stmt);
    if (mysql_stmt_execute(h.stmt))
        failStmt(h.stmt);
    // The context carries no cancel flag of its own, so the query runs until its rows are
    // exhausted or the server reports an error.
    ExecContext ctx(&out, nullptr);
    streamPrepared(h.stmt, &out, ctx, true);
}

} // namespace pelmar::db
