/*
 * Runs the life of a Command. setSql parses the text with the connection's dialect and rebuilds
 * the parameter and macro lists. execute expands the macros, binds parameters in the order the
 * expansion reports, and runs the request on the driver inside Connection::guarded; any rows are
 * then handed to the subclass through takeResult, where Query keeps them and Statement discards
 * them. The atomics executing_, fetching_, cancel_ and progress_ are shared with other threads, so
 * breakExecution can set cancel_ and ask the connection to cancel while execute runs.
 */
#include "platform/db/command.h"

#include "core/scope_exit.h"
#include "platform/db/errors.h"

namespace pelmar::db
{

namespace
{

// Clears a flag when the scope ends, however it ends.
auto clearOnExit(std::atomic<bool>& flag)
{
    // The release store pairs with the acquire loads in executing() and fetching().
    return onScopeExit([&flag] { flag.store(false, std::memory_order_release); });
}

} // namespace

Command::Command(Connection* connection) : connection_(connection) {}

Command::~Command() = default;

void Command::setConnection(Connection* connection)
{
    if (connection_ == connection)
        return;
    connection_ = connection;
    // Parses the same text again so placeholders and macros follow the new connection's dialect;
    // values of names that stay are kept.
    setSql(sql_); // the dialect may differ
}

void Command::setSql(const QString& sql)
{
    unprepare();
    // The default dialect applies when there is no connection or when the provider lookup throws
    // DbError.
    SqlDialect dialect;
    if (connection_) {
        try {
            dialect = connection_->dialect();
        } catch (const DbError&) {
            // Unknown provider: parse with the common rules; connect reports it.
        }
    }
    ParsedSql parsed = parseSql(sql, dialect);
    std::deque<Param> params;
    for (const QString& name : parsed.params) {
        // Copies the old Param, so a name kept across texts keeps its value; names match
        // regardless of letter case.
        if (Param* old = findParam(name))
            params.push_back(*old);
        else
            params.emplace_back(name);
    }
    std::deque<Macro> macros;
    for (const QString& name : parsed.macros) {
        if (Macro* old = findMacro(name))
            macros.push_back(*old);
        else
            macros.emplace_back(name);
    }
    // Members change only after parsing and list building succeed, so a throw from parseSql leaves
    // the old text and lists in place.
    sql_ = sql;
    parsed_ = std::move(parsed);
    params_ = std::move(params);
    macros_ = std::move(macros);
}

QStringList Command::paramNames() const
{
    return parsed_.params;
}

QStringList Command::macroNames() const
{
    return parsed_.macros;
}

Param* Command::findParam(const QString& name)
{
    for (auto& p : params_)
        if (p.name().compare(name, Qt::CaseInsensitive) == 0)
            return &p;
    return nullptr;
}

Macro* Command::findMacro(const QString& name)
{
    for (auto& m : macros_)
        if (m.name().compare(name, Qt::CaseInsensitive) == 0)
            return &m;
    return nullptr;
}

Param& Command::paramByName(const QString& name)
{
    if (Param* p = findParam(name))
        return *p;
    throw NotFoundError(QStringLiteral("Parameter '%1' not found").arg(name));
}

Macro& Command::macroByName(const QString& name)
{
    if (Macro* m = findMacro(name))
        return *m;
    throw NotFoundError(QStringLiteral("Macro '%1' not found").arg(name));
}

QString Command::expandedSql() const
{
    QStringList values;
    for (const auto& m : macros_)
        values << m.value();
    SqlDialect dialect;
    if (connection_)
        dialect = connection_->dialect();
    // expandSql fills order, but this method discards it.
    std::vector<int> order;
    return expandSql(sql_, parsed_, values, dialect, order);
}

void Command::execute()
{
    if (!connection_)
        throw DbError(QStringLiteral("No connection is assigned to the statement"));
    if (sql_.trimmed().isEmpty())
        throw DbError(QStringLiteral("The SQL text is empty"));
    // The previous result is dropped before the run, so a failed run leaves no old result open.
    unprepare();
    rowsAffected_ = -1;
    lastInsertId_ = 0;
    progress_.store(0, std::memory_order_relaxed);

    // A break asked for from here on stops this run (drivers look at the
    // flag before they block and between rows).
    cancel_.store(false, std::memory_order_relaxed);
    // cancel_ is cleared before executing_ is set: a break before this point is discarded, while
    // one after sees executing() and reaches cancelRunning.
    executing_.store(true, std::memory_order_release);
    // The guards clear both flags on any exit, including an exception thrown by the driver.
    const auto executingGuard = clearOnExit(executing_);
    const auto fetchingGuard = clearOnExit(fetching_);

    QStringList values;
    for (const auto& m : macros_)
        values << m.value();
    const SqlDialect dialect = connection_->dialect();
    std::vector<int> order;
    ExecRequest request;
    request.sql = expandSql(sql_, parsed_, values, dialect, order).toUtf8();
    request.wantRows = wantsRows();
    for (int index : order)
        request.binds.push_back(&params_[size_t(index)].bound());

    std::unique_ptr<ResultBuilder> builder;
    // Only a Query builds rows; the builder reports stored rows through progress_, which
    // rowsFetched reads.
    if (wantsRows())
        builder = std::make_unique<ResultBuilder>(&progress_);
    if (builder && memoryLimit_)
        builder->setMemoryLimit(memoryLimit_);
    ExecContext ctx(builder.get(), &cancel_);
    ctx.fetching = &fetching_;

    // guarded connects first when needed and adds the route's reason to an error from a lost
    // session.
    connection_->guarded([&](Driver& driver) { driver.execute(request, ctx); });
    rowsAffected_ = ctx.rowsAffected;
    lastInsertId_ = ctx.lastInsertId;
    // A run that produced no field list leaves the result null.
    if (builder && builder->hasFields())
        takeResult(builder->finish());
}

void Command::breakExecution() noexcept
{
    cancel_.store(true, std::memory_order_relaxed);
    // cancel_ is set even when nothing runs; the next execute clears it before it starts.
    if (connection_ && executing())
        connection_->cancelRunning();
}

void Command::unprepare()
{
    takeResult(nullptr);
}

void Query::unprepare()
{
    result_.reset();
}

} // namespace pelmar::db
