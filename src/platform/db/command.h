#pragma once
// Query (returns rows) and Statement (returns rows affected): SQL text, the
// parameters and macros found in it, execute, break, unprepare.
//
// Threads: one thread at a time sets the text and values and calls execute()
// (the tab's worker while it runs). breakExecution(), executing(), fetching()
// and rowsFetched() may be called from any thread at any time. The result is
// a shared_ptr<const ResultSet>: readers keep it as long as they need it.

#include "platform/db/connection.h"
#include "platform/db/params.h"
#include "platform/db/result_set.h"
#include "platform/db/sql_parser.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <deque>

namespace pelmar::db
{

class Command
{
public:
    explicit Command(Connection* connection = nullptr);
    virtual ~Command();
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    void setConnection(Connection* connection);
    Connection* connection() const { return connection_; }

    // Setting the text finds its parameters and macros; values of names that
    // stay keep their values. Closes an open result.
    void setSql(const QString& sql);
    const QString& sql() const { return sql_; }

    QStringList paramNames() const;
    QStringList macroNames() const;
    int paramCount() const { return int(params_.size()); }
    Param& param(int index) { return params_[size_t(index)]; }
    // Throw NotFoundError naming the parameter or macro when the text has none
    // of that name (letter case ignored).
    Param& paramByName(const QString& name);
    Macro& macroByName(const QString& name);
    Param* findParam(const QString& name);
    Macro* findMacro(const QString& name);

    // Runs the statement on the calling thread (connecting first when the
    // connection is closed). Throws DbError/ServerError; a broken run throws
    // the server's cancel error or CancelledError.
    void execute();

    bool executing() const { return executing_.load(std::memory_order_acquire); }
    bool fetching() const { return fetching_.load(std::memory_order_acquire); }
    // Rows stored so far by the running fetch (or the last one).
    std::int64_t rowsFetched() const { return progress_.load(std::memory_order_relaxed); }
    // Asks the running execution to stop; it then ends with an error. Safe
    // from any thread; does nothing when nothing runs.
    void breakExecution() noexcept;

    // Upper bound for the memory of one result (0: the builder's default,
    // a share of the memory available). A larger result ends the run with
    // OutOfMemoryError and leaves the connection usable.
    void setMemoryLimit(std::size_t bytes) { memoryLimit_ = bytes; }

    // Drops the open result (and anything prepared).
    virtual void unprepare();

    std::int64_t rowsAffected() const { return rowsAffected_; }
    std::int64_t lastInsertId() const { return lastInsertId_; }

    // The text as it will be sent (macros pasted in), for logs and tests.
    QString expandedSql() const;

protected:
    virtual bool wantsRows() const = 0;
    virtual void takeResult(ResultPtr result) = 0;

private:
    Connection* connection_;
    QString sql_;
    ParsedSql parsed_;
    std::deque<Param> params_; // stable addresses for paramByName() callers
    std::deque<Macro> macros_;
    std::atomic<bool> executing_{false};
    std::atomic<bool> fetching_{false};
    std::atomic<bool> cancel_{false};
    std::atomic<std::int64_t> progress_{0};
    std::int64_t rowsAffected_ = -1;
    std::int64_t lastInsertId_ = 0;
    std::size_t memoryLimit_ = 0;
};

class Query : public Command
{
public:
    using Command::Command;
    // The result of the last execute(); null when none is open (the query
    // failed or the statement returned no rows).
    ResultPtr result() const { return result_; }
    bool isOpen() const { return result_ != nullptr; }
    void close() { result_.reset(); }
    void unprepare() override;

protected:
    bool wantsRows() const override { return true; }
    void takeResult(ResultPtr result) override { result_ = std::move(result); }

private:
    ResultPtr result_;
};

class Statement : public Command
{
public:
    using Command::Command;

protected:
    bool wantsRows() const override { return false; }
    void takeResult(ResultPtr) override {}
};

} // namespace pelmar::db
