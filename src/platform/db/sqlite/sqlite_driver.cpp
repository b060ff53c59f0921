/*
 * Runs SQL against one SQLite file through the sqlite3 API. connect opens an existing file and
 * publishes the handle under handleMutex_. execute cuts the request text into single statements,
 * binds the numbered parameters to each, and either streams the first row-returning statement into
 * the ResultBuilder or steps the statement to its end. With autocommit off, execute opens a
 * transaction that commit and rollback end; those two do nothing when SQLite reports none open.
 * cancel may run on another thread and interrupts the handle, while execute and fetch also poll
 * ctx.cancelRequested. Every SQLite error is thrown by fail as a ServerError.
 */
#include "platform/db/sqlite/sqlite_driver.h"

#include "core/sqlite_statement.h"
#include "platform/db/errors.h"

#include <sqlite3.h>

namespace pelmar::db
{

namespace
{

// Field type from the declared column type, by SQLite's affinity rules
// refined for the types people declare; dynamic is the first value's class
// when nothing is declared (expressions).
FieldType typeFromDecl(const char* decl, int dynamic)
{
    // With no declared type (expressions), the first row's storage class decides. No rows, or a
    // text first value, gives Memo.
    if (!decl || !*decl) {
        switch (dynamic) {
        case SQLITE_INTEGER:
            return FieldType::Integer;
        case SQLITE_FLOAT:
            return FieldType::Float;
        case SQLITE_BLOB:
            return FieldType::Blob;
        default:
            return FieldType::Memo;
        }
    }
    // The order of the tests sets the result. "FLOATING POINT" contains INT and so becomes
    // Integer, as in SQLite's own affinity rule. "VARCHAR(20)" becomes Text and "TEXT" becomes
    // Memo, since only a length in parentheses makes Text. DATETIME is tested before DATE and TIME
    // because it contains both.
    const QString t = QString::fromUtf8(decl).toUpper();
    if (t.contains(u"BOOL"))
        return FieldType::Boolean;
    if (t.contains(u"INT"))
        return FieldType::Integer;
    if (t.contains(u"CHAR") || t.contains(u"CLOB") || t.contains(u"TEXT"))
        return t.contains(u'(') ? FieldType::Text : FieldType::Memo;
    if (t.contains(u"BLOB"))
        return FieldType::Blob;
    if (t.contains(u"REAL") || t.contains(u"FLOA") || t.contains(u"DOUB"))
        return FieldType::Float;
    if (t.contains(u"DATETIME") || t.contains(u"TIMESTAMP"))
        return FieldType::DateTime;
    if (t.contains(u"DATE"))
        return FieldType::Date;
    if (t.contains(u"TIME"))
        return FieldType::Time;
    // NUMERIC/DECIMAL values are stored as SQLite integers or doubles, never
    // as exact decimals, so they are read as what they are.
    if (t.contains(u"DEC") || t.contains(u"NUM"))
        return FieldType::Float;
    // Any other declaration, such as "JSON", is read as long text.
    return FieldType::Memo;
}

QString utf8(const char* s)
{
    return s ? QString::fromUtf8(s) : QString();
}

} // namespace

SqliteDriver::~SqliteDriver()
{
    disconnect();
}

void SqliteDriver::fail(int code) const
{
    // With a handle, the message is that connection's last error. Without one, only the generic
    // text for the code is available.
    const QString message = db_ ? utf8(sqlite3_errmsg(db_)) : utf8(sqlite3_errstr(code));
    throw ServerError(QLatin1String(kKindSqlite), message, {}, code);
}

void SqliteDriver::connect(const ConnectSettings& settings)
{
    // Closes any previous handle first, so a reconnect never leaks one.
    disconnect();
    // The file must exist: a mistyped path should not silently create a new
    // database (the program asks the user before creating one).
    const QByteArray path = settings.database.toUtf8();
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // sqlite3_open_v2 can return a handle even when it fails, and that handle must still be
        // closed. Closing a null handle is a no-op.
        QString message = db ? utf8(sqlite3_errmsg(db)) : utf8(sqlite3_errstr(rc));
        sqlite3_close_v2(db);
        throw ServerError(QLatin1String(kKindSqlite), message + QStringLiteral(": ") + settings.database, {}, rc);
    }
    // Extended codes make the codes passed to fail and ServerError the detailed ones, such as
    // SQLITE_BUSY_SNAPSHOT rather than SQLITE_BUSY.
    sqlite3_extended_result_codes(db, 1);
    // The timeout is given in milliseconds, so 5 seconds becomes 5000. A value of 0 turns off
    // waiting on a locked database.
    sqlite3_busy_timeout(db, settings.connectTimeoutSeconds * 1000);
    if (settings.options.flag(QStringLiteral("ReadOnly")) &&
        sqlite3_exec(db, "PRAGMA query_only = 1", nullptr, nullptr, nullptr) != SQLITE_OK) {
        const QString message = utf8(sqlite3_errmsg(db));
        sqlite3_close_v2(db);
        throw ServerError(QLatin1String(kKindSqlite), message);
    }
    {
        // db_ is set only after every setup step succeeded, and under the mutex, so cancel() never
        // sees a handle that is half set up.
        std::lock_guard lock(handleMutex_);
        db_ = db;
    }
    path_ = settings.database;
    autoCommit_ = settings.autoCommit;
}

void SqliteDriver::disconnect() noexcept
{
    // Holding the mutex keeps cancel() from interrupting a handle while it is being closed.
    std::lock_guard lock(handleMutex_);
    if (db_) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
}

bool SqliteDriver::inTransaction() const
{
    // Reports false when not connected. Inside BEGIN…COMMIT, sqlite3_get_autocommit returns 0.
    return db_ && !sqlite3_get_autocommit(db_);
}

void SqliteDriver::exec(const char* sql)
{
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        fail(rc);
}

void SqliteDriver::startTransaction()
{
    // The guards let BEGIN, COMMIT and ROLLBACK be called in any state. SQLite itself would raise
    // an error for COMMIT or ROLLBACK with no transaction, or for a nested BEGIN.
    if (!inTransaction())
        exec("BEGIN");
}

void SqliteDriver::commit()
{
    if (inTransaction())
        exec("COMMIT");
}

void SqliteDriver::rollback()
{
    if (inTransaction())
        exec("ROLLBACK");
}

void SqliteDriver::cancel() noexcept
{
    std::lock_guard lock(handleMutex_);
    // The lock keeps db_ from being closed between the check and the interrupt. The running
    // sqlite3_step then returns SQLITE_INTERRUPT, which reaches fail.
    if (db_)
        sqlite3_interrupt(db_);
}

void SqliteDriver::bind(sqlite3_stmt* stmt, const ExecRequest& request)
{
    // Placeholders are "?N"; a statement of a multi-statement text binds the
    // numbers it holds.
    const int count = sqlite3_bind_parameter_count(stmt);
    for (int i = 1; i <= count; ++i) {
        const char* name = sqlite3_bind_parameter_name(stmt, i);
        // "?3" takes binds[2], and a slot without a name takes the value at its own position.
        // "?0", or "?3" with only two values, is refused below.
        const int n = name && name[0] == '?' ? atoi(name + 1) : i;
        if (n < 1 || size_t(n) > request.binds.size())
            throw DbError(QStringLiteral("The statement has a parameter without a value"));
        const ParamValue& v = *request.binds[size_t(n - 1)];
        int rc = SQLITE_OK;
        if (v.isNull)
            rc = sqlite3_bind_null(stmt, i);
        else if (v.type == ParamType::Integer)
            rc = sqlite3_bind_int64(stmt, i, v.integer);
        else if (v.type == ParamType::Float)
            rc = sqlite3_bind_double(stmt, i, v.real);
        else
            rc = sqlite3_bind_text(stmt, i, v.text.constData(), int(v.text.size()), SQLITE_TRANSIENT);
        if (rc != SQLITE_OK)
            fail(rc);
    }
}

void SqliteDriver::fetch(sqlite3_stmt* stmt, ExecContext& ctx, bool first)
{
    ResultBuilder* out = ctx.rows();
    const int columns = sqlite3_column_count(stmt);
    // The first step comes before the fields are built, so columns without a declared type can
    // take the first row's class. SQLITE_NULL is passed when there is no row.
    int rc = sqlite3_step(stmt);
    if (first) {
        std::vector<FieldInfo> fields(static_cast<size_t>(columns));
        for (int c = 0; c < columns; ++c) {
            FieldInfo& f = fields[size_t(c)];
            f.name = utf8(sqlite3_column_name(stmt, c));
            const char* decl = sqlite3_column_decltype(stmt, c);
            f.nativeType = utf8(decl);
            f.type = typeFromDecl(decl, rc == SQLITE_ROW ? sqlite3_column_type(stmt, c) : SQLITE_NULL);
            f.baseSchema = utf8(sqlite3_column_database_name(stmt, c));
            f.baseTable = utf8(sqlite3_column_table_name(stmt, c));
            f.baseColumn = utf8(sqlite3_column_origin_name(stmt, c));
        }
        out->setFields(std::move(fields));
        if (ctx.fetching)
            ctx.fetching->store(true, std::memory_order_release);
    }
    // Each column's type is kept in a local copy so it can change to Memo partway through the rows
    // without a lookup in the builder on every cell.
    std::vector<FieldType> types;
    for (const auto& f : out->fields())
        types.push_back(f.type);
    for (; rc == SQLITE_ROW; rc = sqlite3_step(stmt)) {
        // A later row-returning statement is still stepped to its end, so its effects happen, but
        // its rows are dropped.
        if (!first)
            continue; // rows of a later statement of the text are not kept
        for (int c = 0; c < columns; ++c) {
            // One call into the statement per cell: the value's type, bytes
            // and text are then read from the value itself. The statement is
            // only ever used by one thread at a time.
            sqlite3_value* value = sqlite3_column_value(stmt, c);
            const int kind = sqlite3_value_type(value);
            // SQLite is dynamically typed: a value that does not fit the
            // declared type turns the column into text.
            if (kind != SQLITE_INTEGER && kind != SQLITE_NULL && !isVariableWidth(types[size_t(c)]) &&
                (kind != SQLITE_FLOAT || types[size_t(c)] == FieldType::Integer)) {
                out->widenToText();
                types[size_t(c)] = FieldType::Memo;
            }
            switch (kind) {
            case SQLITE_NULL:
                out->appendNull();
                break;
            case SQLITE_INTEGER:
                out->appendInt(sqlite3_value_int64(value));
                break;
            case SQLITE_FLOAT:
                out->appendDouble(sqlite3_value_double(value));
                break;
            case SQLITE_BLOB: {
                const void* p = sqlite3_value_blob(value);
                out->appendBytes(static_cast<const char*>(p), size_t(sqlite3_value_bytes(value)));
                break;
            }
            default: {
                const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(value));
                // The byte count is read after the text call, so it measures the UTF-8 form.
                out->appendBytes(p, size_t(sqlite3_value_bytes(value)));
            }
            }
        }
        out->endRow();
        // The cancel request is checked after each complete row, so a long fetch stops at a row
        // boundary.
        if (ctx.cancelRequested())
            throw CancelledError();
    }
    // SQLITE_INTERRUPT from cancel() or any other error ends the loop here and throws.
    if (rc != SQLITE_DONE)
        fail(rc);
}

void SqliteDriver::execute(const ExecRequest& request, ExecContext& ctx)
{
    if (!db_)
        throw DbError(QStringLiteral("Not connected"));
    // With autocommit off, a transaction is opened before the first statement, and the changes
    // wait for commit().
    if (!autoCommit_ && !inTransaction())
        exec("BEGIN");
    const char* sql = request.sql.constData();
    const char* end = sql + request.sql.size();
    bool haveRows = false;
    // The difference in the connection's total change count covers every statement of the text.
    // Updates of 3 and 2 rows give 5.
    const sqlite3_int64 changesBefore = sqlite3_total_changes64(db_);
    while (sql < end) {
        if (ctx.cancelRequested())
            throw CancelledError();
        const char* tail = nullptr;
        int rc = SQLITE_OK;
        // The byte length is given, so the text needs no NUL terminator. tail points just past the
        // statement that was prepared.
        const SqliteStatement stmt = prepareStatement(db_, sql, int(end - sql), rc, &tail);
        if (rc != SQLITE_OK)
            fail(rc);
        // The cursor advances before the null check, so a segment holding only blanks or a comment
        // does not repeat forever.
        sql = tail;
        if (!stmt)
            continue; // blank text or a comment
        bind(stmt.get(), request);
        // Rows are kept only when the context takes rows and the statement has result columns.
        // Otherwise, a SELECT, for example, is stepped through and its rows are discarded.
        const bool rows = ctx.rows() && sqlite3_column_count(stmt.get()) > 0;
        if (rows) {
            // Only the first row-returning statement gets first=true.
            fetch(stmt.get(), ctx, !haveRows);
            haveRows = true;
        } else {
            while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
                if (ctx.cancelRequested())
                    throw CancelledError();
            }
            if (rc != SQLITE_DONE)
                fail(rc);
        }
    }
    ctx.rowsAffected = sqlite3_total_changes64(db_) - changesBefore;
    // This is the rowid of the latest successful insert on the connection, which may come from an
    // earlier request when this one inserted nothing.
    ctx.lastInsertId = sqlite3_last_insert_rowid(db_);
}

} // namespace pelmar::db
