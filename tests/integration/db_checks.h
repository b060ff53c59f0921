#pragma once
// Checks shared by the provider integration tests (db_*.cpp): each provider
// file supplies connections and its own SQL, these helpers do the rest.

#include "platform/db/command.h"
#include "platform/db/errors.h"
#include "platform/db/metadata.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace pelmar::db::test
{

inline std::string str(const QString& s)
{
    return s.toStdString();
}

// Runs a statement without rows.
inline std::int64_t exec(Connection& c, const QString& sql)
{
    Statement s(&c);
    s.setSql(sql);
    s.execute();
    return s.rowsAffected();
}

// Runs a query and returns its result.
inline ResultPtr query(Connection& c, const QString& sql)
{
    Query q(&c);
    q.setSql(sql);
    q.execute();
    return q.result();
}

// One column of a result as text, NULL as "<null>".
inline QStringList column(const ResultPtr& r, const char* name)
{
    QStringList out;
    const int c = r->fieldIndex(QString::fromLatin1(name));
    EXPECT_GE(c, 0) << name;
    if (c < 0)
        return out;
    for (std::int64_t row = 0; row < r->rowCount(); ++row)
        out << (r->isNull(row, c) ? QStringLiteral("<null>") : r->text(row, c));
    return out;
}

inline ResultPtr catalog(Connection& c, const char* kind, const std::map<QString, QString>& restrictions)
{
    MetaData m(&c);
    m.setKind(QString::fromLatin1(kind));
    for (const auto& [k, v] : restrictions)
        m.setRestriction(k, v);
    m.open();
    return m.result();
}

// Starts the query on another thread, breaks it from this one once it runs,
// and expects an error within 2 seconds. Returns the error message.
inline QString breakRunningQuery(Connection& c, const QString& longSql)
{
    Query q(&c);
    q.setSql(longSql);
    auto run = std::async(std::launch::async, [&] {
        try {
            q.execute();
        } catch (const DbError& e) {
            return e.message();
        }
        return QString();
    });
    for (int i = 0; i < 500 && !q.executing(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(q.executing());
    const auto start = std::chrono::steady_clock::now();
    q.breakExecution();
    if (run.wait_for(std::chrono::seconds(2)) != std::future_status::ready) {
        ADD_FAILURE() << "break did not end the query within 2 s";
        run.wait(); // do not leave the thread running with a dangling query
    }
    (void)start;
    const QString error = run.get();
    EXPECT_FALSE(error.isEmpty()) << "a broken run must end with an error";
    EXPECT_FALSE(q.executing());
    EXPECT_FALSE(q.isOpen());
    return error;
}

// Parameters of each type and NULL, bound as values (a quote in the text
// value would break pasted SQL), and macros pasted in.
inline void checkParamsAndMacros(Connection& c, const QString& selectParams)
{
    Query q(&c);
    q.setSql(selectParams); // :t, :i, :f, :n (text, integer, float, NULL)
    q.paramByName(QStringLiteral("T")).setValue(QStringLiteral("it's; drop table x"));
    q.paramByName(QStringLiteral("i")).setDataType(ParamType::Integer);
    q.paramByName(QStringLiteral("i")).setValue(QStringLiteral("41"));
    q.paramByName(QStringLiteral("f")).setDataType(ParamType::Float);
    q.paramByName(QStringLiteral("f")).setValue(2.5);
    q.paramByName(QStringLiteral("n")).setDataType(ParamType::Integer);
    q.paramByName(QStringLiteral("n")).setNull();
    q.execute();
    ResultPtr r = q.result();
    ASSERT_TRUE(r);
    ASSERT_EQ(r->rowCount(), 1);
    EXPECT_EQ(str(r->text(0, 0)), "it's; drop table x");
    EXPECT_EQ(r->integer(0, 1), 42);      // the statement adds 1
    EXPECT_DOUBLE_EQ(r->real(0, 2), 5.0); // ... and doubles
    EXPECT_TRUE(r->isNull(0, 3));

    Query m(&c);
    m.setSql(QStringLiteral("select &col from &tab where id = :id"));
    m.macroByName(QStringLiteral("COL")).setValue(QStringLiteral("count(*) as n"));
    m.macroByName(QStringLiteral("tab")).setValue(QStringLiteral("parent"));
    m.paramByName(QStringLiteral("id")).setDataType(ParamType::Integer);
    m.paramByName(QStringLiteral("id")).setValue(1);
    m.execute();
    EXPECT_EQ(m.result()->integer(0, 0), 1);
    EXPECT_THROW(m.paramByName(QStringLiteral("nope")), NotFoundError);
    EXPECT_THROW(m.macroByName(QStringLiteral("nope")), NotFoundError);
}

// Auto-commit on: a second connection sees a change at once. Off: it does
// not until commit; rollback drops it.
inline void checkTransactions(Connection& a, Connection& b)
{
    auto count = [&](Connection& c) { return query(c, QStringLiteral("select count(*) from tx"))->integer(0, 0); };
    exec(a, QStringLiteral("create table tx (id int)"));
    EXPECT_EQ(exec(a, QStringLiteral("insert into tx values (1)")), 1);
    EXPECT_FALSE(a.inTransaction());
    EXPECT_EQ(count(b), 1);

    a.setAutoCommit(false);
    exec(a, QStringLiteral("insert into tx values (2)"));
    EXPECT_TRUE(a.inTransaction());
    EXPECT_EQ(count(a), 2);
    EXPECT_EQ(count(b), 1);
    a.rollback();
    EXPECT_FALSE(a.inTransaction());
    EXPECT_EQ(count(a), 1);

    exec(a, QStringLiteral("insert into tx values (3)"));
    a.commit();
    EXPECT_EQ(count(b), 2);

    a.setAutoCommit(true);
    a.startTransaction();
    exec(a, QStringLiteral("delete from tx"));
    EXPECT_TRUE(a.inTransaction());
    a.rollback();
    EXPECT_EQ(count(b), 2);
}

} // namespace pelmar::db::test
