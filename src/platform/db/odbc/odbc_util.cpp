/*
 * ODBC helpers shared by the driver code: collecting diagnostic records, bracing connection-string
 * values, reading one column of any length in pieces, reading a whole catalog result as text, and
 * a statement handle tied to a scope. readAllText is built on readWide. When a read helper returns
 * Error, the diagnostics stay on the statement for the caller to collect.
 */
#include "platform/db/odbc/odbc_util.h"

#include <QStringList>
#include <algorithm>

#include <sqlucode.h>

namespace pelmar::db::odbc
{

Diagnostics diagnostics(SQLSMALLINT handleType, SQLHANDLE handle)
{
    Diagnostics d;
    QStringList messages;
    // Reads at most 20 records and stops at the first call that is not ok, which includes
    // SQL_NO_DATA after the last record.
    for (SQLSMALLINT i = 1; i <= 20; ++i) {
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        std::vector<SQLWCHAR> text(1024);
        SQLSMALLINT length = 0;
        SQLRETURN rc =
            SQLGetDiagRecW(handleType, handle, i, state, &native, text.data(), SQLSMALLINT(text.size()), &length);
        // length counts characters without the terminator, so a length equal to the buffer size
        // means the message was cut. The buffer is then grown to length+1 and the same record is
        // read again.
        if (ok(rc) && length >= SQLSMALLINT(text.size())) {
            // A long message (a server's position and hints): read it whole.
            text.resize(std::size_t(length) + 1);
            rc = SQLGetDiagRecW(handleType, handle, i, state, &native, text.data(), SQLSMALLINT(text.size()), &length);
        }
        if (!ok(rc))
            break;
        // Clamping keeps a negative or oversized length from making the view read past the
        // buffer's last character.
        const int n = std::clamp<int>(length, 0, int(text.size()) - 1);
        QString m = QString::fromUtf16(reinterpret_cast<const char16_t*>(text.data()), n).trimmed();
        if (i == 1) {
            // SQLSTATE has five characters. Only the first record sets it and the native code.
            d.sqlState = QString::fromUtf16(reinterpret_cast<const char16_t*>(state), 5).trimmed();
            d.nativeCode = int(native);
        }
        if (!m.isEmpty() && !messages.contains(m))
            messages << m;
    }
    d.message = messages.join(QLatin1Char('\n'));
    return d;
}

QByteArray connectionValue(const QString& value)
{
    // Values holding ; { } = or leading/trailing blanks are braced, and a } inside is doubled: a}b
    // becomes {a}}b}.
    if (value.contains(QLatin1Char(';')) || value.contains(QLatin1Char('{')) || value.contains(QLatin1Char('}')) ||
        value.contains(QLatin1Char('=')) || value.trimmed() != value) {
        QString braced = value;
        braced.replace(QLatin1String("}"), QLatin1String("}}"));
        return "{" + braced.toUtf8() + "}";
    }
    return value.toUtf8();
}

bool hasConnectionKey(const QString& connectionString, const QString& key)
{
    for (const QString& part : connectionString.split(QLatin1Char(';'))) {
        const int eq = int(part.indexOf(QLatin1Char('=')));
        // eq > 0 skips parts with no = and parts with nothing before the =.
        if (eq > 0 && part.left(eq).trimmed().compare(key, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

Got readWide(SQLHSTMT stmt, SQLUSMALLINT column, QString& out)
{
    out.clear();
    SQLWCHAR chunk[2048];
    // capacity is in bytes, as SQLGetData expects. The array holds 2048 UTF-16 units, and a cut
    // piece gives one of them to the terminator.
    constexpr SQLLEN capacity = SQLLEN(sizeof chunk);
    for (;;) {
        SQLLEN ind = 0;
        const SQLRETURN rc = SQLGetData(stmt, column, SQL_C_WCHAR, chunk, capacity, &ind);
        if (rc == SQL_NO_DATA) // every piece was read
            return Got::Value;
        if (!ok(rc))
            return Got::Error;
        if (ind == SQL_NULL_DATA)
            return Got::Null;
        // A piece that fits says so by its length; a longer value fills the
        // buffer but for the terminator and reports the length left (or none).
        const bool whole = ind != SQL_NO_TOTAL && ind < capacity;
        // ind is in bytes and is divided into UTF-16 units, so ind 10 gives 5 units. A cut piece
        // contributes 2047 units.
        const SQLLEN units = whole ? ind / SQLLEN(sizeof(SQLWCHAR)) : SQLLEN(std::size(chunk)) - 1;
        out.append(QStringView(reinterpret_cast<const char16_t*>(chunk), units));
        // SQL_SUCCESS means the last piece has been read; SQL_SUCCESS_WITH_INFO on a cut piece
        // makes the loop fetch the next one.
        if (rc == SQL_SUCCESS || whole)
            return Got::Value;
    }
}

Got readBytes(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT cType, QByteArray& out)
{
    out.clear();
    char chunk[8192];
    constexpr SQLLEN capacity = SQLLEN(sizeof chunk);
    // Narrow text ends each piece with a terminator; bytes do not.
    const SQLLEN room = cType == SQL_C_CHAR ? capacity - 1 : capacity;
    for (;;) {
        SQLLEN ind = 0;
        const SQLRETURN rc = SQLGetData(stmt, column, cType, chunk, capacity, &ind);
        if (rc == SQL_NO_DATA)
            return Got::Value;
        if (!ok(rc))
            return Got::Error;
        if (ind == SQL_NULL_DATA)
            return Got::Null;
        // Example: binary data with ind 8192 fits whole. Text with ind 8192 does not, so 8191
        // bytes are kept and the loop goes on.
        const bool whole = ind != SQL_NO_TOTAL && ind <= room;
        out.append(chunk, qsizetype(whole ? ind : room));
        if (rc == SQL_SUCCESS || whole)
            return Got::Value;
    }
}

bool readAllText(SQLHSTMT stmt, std::vector<TextRow>& rows)
{
    SQLSMALLINT n = 0;
    if (!ok(SQLNumResultCols(stmt, &n)))
        return false;
    QString value;
    // A statement with no result columns (n = 0) gives no rows and still returns true.
    while (n > 0) {
        const SQLRETURN rc = SQLFetch(stmt);
        if (rc == SQL_NO_DATA)
            break;
        if (!ok(rc))
            return false;
        // Cells start as nullopt, so a SQL NULL stays distinct from an empty string.
        TextRow row(static_cast<std::size_t>(n), std::nullopt);
        for (SQLSMALLINT c = 1; c <= n; ++c) {
            const Got got = readWide(stmt, SQLUSMALLINT(c), value);
            if (got == Got::Error)
                return false;
            if (got == Got::Value)
                row[size_t(c - 1)] = value;
        }
        rows.push_back(std::move(row));
    }
    return true;
}

Stmt::Stmt(SQLHDBC dbc)
{
    // A failed allocation leaves the handle null; valid() reports this.
    if (!ok(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h_)))
        h_ = SQL_NULL_HSTMT;
}

Stmt::~Stmt()
{
    if (h_ != SQL_NULL_HSTMT)
        SQLFreeHandle(SQL_HANDLE_STMT, h_);
}

} // namespace pelmar::db::odbc
