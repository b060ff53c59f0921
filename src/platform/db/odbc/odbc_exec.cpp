// Running statements over ODBC: bound parameters (SQLBindParameter), rows
// fetched one at a time and read with SQLGetData in pieces.

#include "platform/db/odbc/odbc_driver.h"

#include "platform/db/errors.h"
#include "platform/db/odbc/odbc_util.h"

#include <cstdio>
#include <limits>

#include <sqlext.h>
#include <sqlucode.h>

namespace pelmar::db
{

using namespace odbc;

// Makes the statement the one cancel() breaks, for the life of the scope.
class OdbcRun
{
public:
    // Registering under the mutex means cancel() on another thread sees either a live handle or
    // null, never one being freed.
    OdbcRun(OdbcDriver& d, SQLHSTMT stmt) : d_(d)
    {
        std::lock_guard lock(d_.mutex_);
        d_.running_ = stmt;
    }
    // This runs before the Stmt declared earlier in execute() frees the handle, because locals are
    // destroyed in reverse order, so running_ never points at a freed statement.
    ~OdbcRun()
    {
        std::lock_guard lock(d_.mutex_);
        d_.running_ = SQL_NULL_HSTMT;
    }

private:
    OdbcDriver& d_;
};

namespace
{

// How a column's values are read from the driver.
enum class Read { Int, Double, Bit, Wide, Ascii, Binary, Date, Time, Timestamp };

// Holds one column's read strategy plus counters gathered while streaming. After the last row,
// stream() uses them to flag cut values and to promote number-only text to Decimal.
struct ColumnPlan {
    FieldType type;
    Read read;
    // Length at which this driver cuts values of the column (0: none known).
    std::int64_t limit = 0;
    std::int64_t cut = 0; // values that arrived at the limit
    // A text expression whose values have all been plain numbers so far
    // (counts and sums some drivers return as text).
    bool numberSoFar = false;
    // It is set once any non-null value has been checked, so a column of only nulls is not
    // promoted.
    bool anyValue = false;
};

// The MDB Tools driver returns at most this many bytes of a Memo value.
constexpr std::int64_t kMdbMemoLimit = 16383;

// "-12", "0", "3.50": the text form of a count or a sum, no leading zeros
// (so codes like "01234" stay text).
bool plainNumber(const QByteArray& v)
{
    // For "-12", the sign is skipped, digits run from 1 to 3, there is no dot, and i == n == 3, so
    // it is true. "01234" is false because of the leading zero; "3.", "", "-" and "1e5" are also
    // false.
    qsizetype i = 0;
    const qsizetype n = v.size();
    if (i < n && v[i] == '-')
        ++i;
    const qsizetype digits = i;
    while (i < n && v[i] >= '0' && v[i] <= '9')
        ++i;
    // At least one integer digit is needed, and a zero may only stand alone, so "0.5" passes but
    // "007" does not.
    if (i == digits || (v[digits] == '0' && i - digits > 1))
        return false;
    if (i < n && v[i] == '.') {
        const qsizetype fraction = ++i;
        while (i < n && v[i] >= '0' && v[i] <= '9')
            ++i;
        if (i == fraction)
            return false;
    }
    return i == n;
}

// Maps the described SQL type to the field type reported upward and to the C type used with
// SQLGetData; unlisted types are read as wide text.
ColumnPlan plan(SQLSMALLINT sqlType, SQLULEN size)
{
    switch (sqlType) {
    case SQL_BIT:
        return {FieldType::Boolean, Read::Bit};
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT:
        return {FieldType::Integer, Read::Int};
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
        return {FieldType::Float, Read::Double};
    case SQL_DECIMAL:
    case SQL_NUMERIC:
        // Decimals are read as narrow text so no precision is lost through a double.
        return {FieldType::Decimal, Read::Ascii};
    case SQL_TYPE_DATE:
    case SQL_DATE:
        return {FieldType::Date, Read::Date};
    case SQL_TYPE_TIME:
    case SQL_TIME:
        return {FieldType::Time, Read::Time};
    case SQL_TYPE_TIMESTAMP:
    case SQL_TIMESTAMP:
        return {FieldType::DateTime, Read::Timestamp};
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
        return {FieldType::Blob, Read::Binary};
    case SQL_LONGVARCHAR:
    case SQL_WLONGVARCHAR:
        return {FieldType::Memo, Read::Wide};
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
        // A text column of unknown length (the MDB Tools driver's Memo) is long text.
        return {size == 0 ? FieldType::Memo : FieldType::Text, Read::Wide};
    default:
        return {FieldType::Text, Read::Wide};
    }
}

// SQLColAttributeW reports the length in bytes, which is converted to UTF-16 units and clamped to
// the buffer, e.g. 20 bytes gives 10 units. A failing call yields empty text.
QString columnAttribute(SQLHSTMT stmt, SQLUSMALLINT column, SQLUSMALLINT attribute)
{
    SQLWCHAR text[256] = {};
    SQLSMALLINT length = 0;
    if (!ok(SQLColAttributeW(stmt, column, attribute, text, sizeof text, &length, nullptr)))
        return {};
    const int units = std::clamp<int>(length / int(sizeof(SQLWCHAR)), 0, int(std::size(text)) - 1);
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(text), units);
}

// Each formatter returns the snprintf character count, which stream() passes as the value's length
// into its 64-byte buffer.
int formatDate(char* buf, std::size_t size, const SQL_DATE_STRUCT& d)
{
    return std::snprintf(buf, size, "%04d-%02u-%02u", int(d.year), unsigned(d.month), unsigned(d.day));
}

int formatTime(char* buf, std::size_t size, const SQL_TIME_STRUCT& t)
{
    return std::snprintf(buf, size, "%02u:%02u:%02u", unsigned(t.hour), unsigned(t.minute), unsigned(t.second));
}

int formatTimestamp(char* buf, std::size_t size, const SQL_TIMESTAMP_STRUCT& ts)
{
    int n = std::snprintf(buf, size, "%04d-%02u-%02u %02u:%02u:%02u", int(ts.year), unsigned(ts.month),
                          unsigned(ts.day), unsigned(ts.hour), unsigned(ts.minute), unsigned(ts.second));
    // For example, a fraction of 123456789 becomes ".123456", and a zero fraction adds nothing.
    if (ts.fraction) // nanoseconds, kept to microseconds
        n += std::snprintf(buf + n, size - std::size_t(n), ".%06u", unsigned(ts.fraction / 1000));
    return n;
}

// A value counts as cut when either its UTF-16 length or its UTF-8 byte length equals the limit.
// numberSoFar stays true only while every non-null value is a plain number.
void noteText(ColumnPlan& p, const QString& wide, const QByteArray& utf8)
{
    if (p.limit && (wide.size() == p.limit || utf8.size() == p.limit))
        ++p.cut;
    if (p.numberSoFar) {
        p.anyValue = true;
        p.numberSoFar = plainNumber(utf8);
    }
}

} // namespace

void OdbcDriver::bindParams(SQLHSTMT stmt, const ExecRequest& request, std::vector<QString>& texts,
                            std::vector<SQLLEN>& indicators)
{
    // Both vectors are sized before any binding and not resized afterwards, because
    // SQLBindParameter keeps pointers into them until SQLExecute.
    const std::size_t n = request.binds.size();
    texts.assign(n, QString());
    indicators.assign(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        const ParamValue& v = *request.binds[i];
        SQLSMALLINT cType = SQL_C_WCHAR;
        SQLSMALLINT sqlType = SQL_WVARCHAR;
        SQLULEN size = 1;
        SQLPOINTER data = nullptr;
        SQLLEN length = 0;
        switch (v.type) {
        case ParamType::Integer:
            cType = SQL_C_SBIGINT;
            // The C value is always 64-bit, but the SQL type narrows when the value fits 32 bits.
            // For example, 70000 binds as SQL_INTEGER with size 10, and 5000000000 as SQL_BIGINT
            // with size 19.
            sqlType = v.integer >= std::numeric_limits<std::int32_t>::min() &&
                              v.integer <= std::numeric_limits<std::int32_t>::max()
                          ? SQL_INTEGER
                          : SQL_BIGINT;
            size = sqlType == SQL_INTEGER ? 10 : 19;
            data = const_cast<std::int64_t*>(&v.integer);
            break;
        case ParamType::Float:
            cType = SQL_C_DOUBLE;
            sqlType = SQL_DOUBLE;
            size = 15;
            data = const_cast<double*>(&v.real);
            break;
        case ParamType::Text:
            texts[i] = QString::fromUtf8(v.text);
            // The column size is the UTF-16 length, at least 1 so an empty string never gets size
            // 0. Text over 4000 units is bound as a long type.
            size = SQLULEN(std::max<qsizetype>(texts[i].size(), 1));
            sqlType = texts[i].size() > 4000 ? SQL_WLONGVARCHAR : SQL_WVARCHAR;
            data = const_cast<char16_t*>(reinterpret_cast<const char16_t*>(texts[i].utf16()));
            // The length is in bytes, e.g. "abc" is 3 units and 6 bytes.
            length = SQLLEN(texts[i].size() * qsizetype(sizeof(SQLWCHAR)));
            break;
        }
        // Null is signalled by the indicator alone; data still points at the value.
        indicators[i] = v.isNull ? SQL_NULL_DATA : length;
        check(SQLBindParameter(stmt, SQLUSMALLINT(i + 1), SQL_PARAM_INPUT, cType, sqlType, size, 0, data, length,
                               &indicators[i]),
              SQL_HANDLE_STMT, stmt);
    }
}

void OdbcDriver::execute(const ExecRequest& request, ExecContext& ctx)
{
    SQLHDBC h = dbc();
    if (ctx.cancelRequested())
        throw CancelledError();
    Stmt stmt(h);
    if (!stmt.valid())
        fail(SQL_HANDLE_DBC, h);
    SQLHSTMT st = stmt.get();
    // From here until return, cancel() can break this statement.
    OdbcRun run(*this, st);
    // The flag is set before running, so inTransaction() is true even if the statement then fails.
    if (explicitTransaction_ || !autoCommit_)
        dirty_ = true;

    std::vector<QString> texts;
    std::vector<SQLLEN> indicators;
    SQLRETURN rc;
    // The SQL is passed with its byte size rather than as a null-terminated string.
    auto* sql = reinterpret_cast<SQLCHAR*>(const_cast<char*>(request.sql.constData()));
    // Without binds the text runs directly; with binds it is prepared first so parameters can be
    // bound to it.
    if (request.binds.empty()) {
        rc = SQLExecDirect(st, sql, SQLINTEGER(request.sql.size()));
    } else {
        rc = SQLPrepare(st, sql, SQLINTEGER(request.sql.size()));
        if (ok(rc)) {
            bindParams(st, request, texts, indicators);
            rc = SQLExecute(st);
        }
    }
    // SQL_NO_DATA, e.g. a searched UPDATE matching no rows, is not treated as an error.
    if (rc != SQL_NO_DATA && !ok(rc)) {
        const bool noParams = flavor_ == Flavor::Access && !request.binds.empty();
        fail(SQL_HANDLE_STMT, st,
             noParams ? QStringLiteral(" (the MDB Tools driver does not take parameters)") : QString());
    }

    // Walks each result the statement produces; each one is either a row set or an update count.
    for (;;) {
        SQLSMALLINT columns = 0;
        check(SQLNumResultCols(st, &columns), SQL_HANDLE_STMT, st);
        if (columns > 0) {
            // Only the first result set is kept; a Statement keeps none.
            if (ctx.rows() && !ctx.rows()->hasFields())
                stream(st, columns, ctx.rows(), ctx);
        } else {
            // Each later count overwrites rowsAffected, so the last one is kept; a driver answer
            // of -1 means unknown.
            SQLLEN count = -1;
            if (ok(SQLRowCount(st, &count)))
                ctx.rowsAffected = count;
        }
        // Without SQLMoreResults only the first result is handled.
        if (!caps_.has(SQL_API_SQLMORERESULTS))
            break;
        rc = SQLMoreResults(st);
        if (rc == SQL_NO_DATA)
            break;
        check(rc, SQL_HANDLE_STMT, st);
    }
}

void OdbcDriver::stream(SQLHSTMT st, SQLSMALLINT columns, ResultBuilder* out, ExecContext& ctx)
{
    std::vector<FieldInfo> fields;
    std::vector<ColumnPlan> plans;
    for (SQLSMALLINT c = 1; c <= columns; ++c) {
        SQLWCHAR name[256] = {};
        SQLSMALLINT nameLength = 0;
        SQLSMALLINT sqlType = 0;
        SQLULEN size = 0;
        SQLSMALLINT digits = 0;
        SQLSMALLINT nullable = 0;
        check(SQLDescribeColW(st, SQLUSMALLINT(c), name, SQLSMALLINT(std::size(name)), &nameLength, &sqlType, &size,
                              &digits, &nullable),
              SQL_HANDLE_STMT, st);
        ColumnPlan p = plan(sqlType, size);
        FieldInfo f;
        f.name = QString::fromUtf16(reinterpret_cast<const char16_t*>(name),
                                    std::clamp<int>(nameLength, 0, int(std::size(name)) - 1));
        f.type = p.type;
        f.nativeType = columnAttribute(st, SQLUSMALLINT(c), SQL_DESC_TYPE_NAME);
        f.baseSchema = columnAttribute(st, SQLUSMALLINT(c), SQL_DESC_SCHEMA_NAME);
        f.baseTable = columnAttribute(st, SQLUSMALLINT(c), SQL_DESC_BASE_TABLE_NAME);
        f.baseColumn = columnAttribute(st, SQLUSMALLINT(c), SQL_DESC_BASE_COLUMN_NAME);
        // Precision and scale come from the described column size and decimal digits.
        if (p.type == FieldType::Decimal) {
            f.precision = int(size);
            f.scale = digits;
        } else if (p.type == FieldType::Text) {
            f.size = int(std::min<SQLULEN>(size, SQLULEN(std::numeric_limits<int>::max())));
        }
        // Limits apply only to values read in pieces, text and binary; a known limit lets the loop
        // count values that reach it exactly.
        if (p.read == Read::Wide || p.read == Read::Binary) {
            const bool longType =
                sqlType == SQL_LONGVARCHAR || sqlType == SQL_WLONGVARCHAR || sqlType == SQL_LONGVARBINARY;
            if (flavor_ == Flavor::Access && p.type == FieldType::Memo)
                p.limit = kMdbMemoLimit;
            else if (longType && size > 0 && size < SQLULEN(std::numeric_limits<int>::max()))
                p.limit = std::int64_t(size); // e.g. psqlODBC's MaxLongVarcharSize
        }
        // Only a computed text column with no base column is a candidate for promotion, e.g. a
        // COUNT(*) that a driver returns as text.
        p.numberSoFar = p.type == FieldType::Text && f.baseColumn.isEmpty();
        fields.push_back(std::move(f));
        plans.push_back(p);
    }
    out->setFields(std::move(fields));
    // Marks that rows are about to arrive, once the fields are set.
    if (ctx.fetching)
        ctx.fetching->store(true, std::memory_order_relaxed);

    // These buffers are reused across rows and columns.
    QString wide;
    QByteArray bytes;
    char text[64];
    for (;;) {
        const SQLRETURN rc = SQLFetch(st);
        if (rc == SQL_NO_DATA)
            break;
        if (!ok(rc))
            fail(SQL_HANDLE_STMT, st);
        // Columns are read in ascending order, the order SQLGetData accepts from every driver.
        for (SQLSMALLINT c = 1; c <= columns; ++c) {
            ColumnPlan& p = plans[size_t(c - 1)];
            const auto col = SQLUSMALLINT(c);
            SQLLEN ind = 0;
            SQLRETURN got = SQL_SUCCESS;
            switch (p.read) {
            case Read::Int: {
                std::int64_t v = 0;
                got = SQLGetData(st, col, SQL_C_SBIGINT, &v, 0, &ind);
                // A failed conversion is not treated as an error here; it is handled after the
                // switch.
                if (ok(got) && ind != SQL_NULL_DATA)
                    out->appendInt(v);
                break;
            }
            case Read::Double: {
                double v = 0;
                got = SQLGetData(st, col, SQL_C_DOUBLE, &v, 0, &ind);
                if (ok(got) && ind != SQL_NULL_DATA)
                    out->appendDouble(v);
                break;
            }
            case Read::Bit: {
                unsigned char v = 0;
                got = SQLGetData(st, col, SQL_C_BIT, &v, 0, &ind);
                if (ok(got) && ind != SQL_NULL_DATA)
                    out->appendBool(v != 0);
                break;
            }
            case Read::Date: {
                SQL_DATE_STRUCT v{};
                got = SQLGetData(st, col, SQL_C_TYPE_DATE, &v, 0, &ind);
                if (ok(got) && ind != SQL_NULL_DATA)
                    out->appendBytes(text, std::size_t(formatDate(text, sizeof text, v)));
                break;
            }
            case Read::Time: {
                SQL_TIME_STRUCT v{};
                got = SQLGetData(st, col, SQL_C_TYPE_TIME, &v, 0, &ind);
                if (ok(got) && ind != SQL_NULL_DATA)
                    out->appendBytes(text, std::size_t(formatTime(text, sizeof text, v)));
                break;
            }
            case Read::Timestamp: {
                SQL_TIMESTAMP_STRUCT v{};
                got = SQLGetData(st, col, SQL_C_TYPE_TIMESTAMP, &v, 0, &ind);
                if (ok(got) && ind != SQL_NULL_DATA)
                    out->appendBytes(text, std::size_t(formatTimestamp(text, sizeof text, v)));
                break;
            }
            case Read::Ascii:
            case Read::Binary: {
                // Ascii decimals and binary values are both read whole in pieces and count toward
                // the column's limit.
                const Got g = readBytes(st, col, p.read == Read::Ascii ? SQL_C_CHAR : SQL_C_BINARY, bytes);
                if (g == Got::Error)
                    fail(SQL_HANDLE_STMT, st);
                ind = g == Got::Null ? SQL_NULL_DATA : 0;
                if (g == Got::Value) {
                    if (p.limit && bytes.size() == p.limit)
                        ++p.cut;
                    out->appendBytes(bytes.constData(), std::size_t(bytes.size()));
                }
                break;
            }
            case Read::Wide: {
                const Got g = readWide(st, col, wide);
                if (g == Got::Error)
                    fail(SQL_HANDLE_STMT, st);
                ind = g == Got::Null ? SQL_NULL_DATA : 0;
                if (g == Got::Value) {
                    bytes = wide.toUtf8();
                    noteText(p, wide, bytes);
                    out->appendText(bytes.constData(), std::size_t(bytes.size()));
                }
                break;
            }
            }
            // Only the fixed-size cases set got. A failure there switches the column to wide text
            // for all later rows, and this row's value is read again as text.
            if (!ok(got)) {
                // The driver does not convert to this C type: read this column
                // as text from now on (converted by its field type).
                p.read = Read::Wide;
                const Got g = readWide(st, col, wide);
                if (g == Got::Error)
                    fail(SQL_HANDLE_STMT, st);
                ind = g == Got::Null ? SQL_NULL_DATA : 0;
                if (g == Got::Value) {
                    bytes = wide.toUtf8();
                    out->appendText(bytes.constData(), std::size_t(bytes.size()));
                }
            }
            // Each column appends exactly one entry per row, either its value or a null.
            if (ind == SQL_NULL_DATA)
                out->appendNull();
        }
        out->endRow();
        if (ctx.cancelRequested())
            throw CancelledError();
    }
    // After the last row, the statistics are written back into the fields already handed to out.
    for (std::size_t c = 0; c < plans.size(); ++c) {
        const ColumnPlan& p = plans[c];
        FieldInfo& f = out->fieldAt(int(c));
        // cutAt reports the limit, e.g. 16383 for an Access Memo.
        if (p.cut) {
            f.cutValues = p.cut;
            f.cutAt = p.limit;
        }
        // Same storage (the bytes of the text): only the type changes.
        if (p.numberSoFar && p.anyValue && f.type == FieldType::Text)
            f.type = FieldType::Decimal;
    }
}

} // namespace pelmar::db
