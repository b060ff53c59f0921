#pragma once
// Errors of the data-access layer. Every error carries a kind name (the name
// of its error class, shown as "<kind> error raised, with message : ...") and
// the message the user sees; server errors keep the server's own text.

#include "core/error.h"

namespace pelmar::db
{

// Kind names of the driver errors, one per client library.
inline constexpr const char* kKindPostgres = "EPgError";
inline constexpr const char* kKindSqlite = "ESQLiteError";
inline constexpr const char* kKindMysql = "EMyError";
inline constexpr const char* kKindOdbc = "EODBCError";
inline constexpr const char* kKindOracle = "EOraError";

// A misuse or a layer-level failure (unknown provider, not connected, ...).
class DbError : public Error
{
public:
    explicit DbError(QString message, QString kind = QStringLiteral("EDatabaseError"))
        : Error(std::move(message), std::move(kind))
    {
    }
};

// An error reported by a server or its client library. `connectionLost` tells
// the layer that the session is gone (the connection then reads as closed and
// the next use connects again).
class ServerError : public DbError
{
public:
    ServerError(QString kind, QString message, QString sqlState = {}, int nativeCode = 0, bool connectionLost = false)
        : DbError(std::move(message), std::move(kind)), sqlState_(std::move(sqlState)), nativeCode_(nativeCode),
          connectionLost_(connectionLost)
    {
    }
    const QString& sqlState() const noexcept { return sqlState_; }
    int nativeCode() const noexcept { return nativeCode_; }
    bool connectionLost() const noexcept { return connectionLost_; }

private:
    QString sqlState_;
    int nativeCode_;
    bool connectionLost_;
};

// A parameter or macro name that the statement does not have.
class NotFoundError : public DbError
{
public:
    explicit NotFoundError(QString message) : DbError(std::move(message)) {}
};

// A value that does not convert to the parameter's data type.
class ConvertError : public Error
{
public:
    explicit ConvertError(QString message) : Error(std::move(message), QStringLiteral("EConvertError")) {}
};

// The fetch was stopped by breakExecution() between two rows (a statement
// stopped on the server reports the server's own ServerError instead).
class CancelledError : public DbError
{
public:
    explicit CancelledError(QString message = QStringLiteral("Execution was cancelled"))
        : DbError(std::move(message), QStringLiteral("EDatabaseError"))
    {
    }
};

// The result does not fit the memory the layer may use.
class OutOfMemoryError : public DbError
{
public:
    explicit OutOfMemoryError(QString message) : DbError(std::move(message), QStringLiteral("EOutOfMemory")) {}
};

} // namespace pelmar::db
