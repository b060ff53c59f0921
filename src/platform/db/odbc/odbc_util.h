#pragma once
// Small helpers around the ODBC C API: handles, diagnostics, text.
//
// Text conventions of the ODBC drivers: SQL text, connection strings and
// catalog arguments go through the narrow (UTF-8) entry points; names,
// messages and text values come back through the wide ones (SQL_C_WCHAR,
// UTF-16 in unixODBC), which every tested driver converts correctly.

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

#include <sql.h>
#include <sqlext.h>

namespace pelmar::db::odbc
{

inline bool ok(SQLRETURN rc)
{
    return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
}

// The diagnostic records of a handle: the messages joined by line breaks
// (trailing blanks removed) and the first record's SQLSTATE and native code.
struct Diagnostics {
    QString message;
    QString sqlState;
    int nativeCode = 0;
};
Diagnostics diagnostics(SQLSMALLINT handleType, SQLHANDLE handle);

// A value of a connection string: braced when it holds characters that
// would end or confuse it.
QByteArray connectionValue(const QString& value);

// True when the connection string sets `key` (letter case ignored).
bool hasConnectionKey(const QString& connectionString, const QString& key);

// Reads one column of the current row in pieces of any length: as wide text
// (SQL_C_WCHAR, converted to QString), as bytes (SQL_C_BINARY) or as narrow
// ASCII text (SQL_C_CHAR, for decimals). On Error the statement holds the
// diagnostics.
enum class Got { Value, Null, Error };
Got readWide(SQLHSTMT stmt, SQLUSMALLINT column, QString& out);
Got readBytes(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT cType, QByteArray& out);

// Every row of a catalog result as text, NULL kept apart (catalog results
// are small: a few rows per object). False when a call failed.
using TextRow = std::vector<std::optional<QString>>;
bool readAllText(SQLHSTMT stmt, std::vector<TextRow>& rows);

// Statement handle owned by a scope.
class Stmt
{
public:
    explicit Stmt(SQLHDBC dbc);
    ~Stmt();
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    SQLHSTMT get() const { return h_; }
    bool valid() const { return h_ != SQL_NULL_HSTMT; }

private:
    SQLHSTMT h_ = SQL_NULL_HSTMT;
};

} // namespace pelmar::db::odbc
