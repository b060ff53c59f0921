/*
 * Holds two ODBC fetch cases that share one SQLite database file, which the layer's SQLite
 * provider fills once per file path. odbcBenchConnection only configures an ODBC layer connection,
 * in-process or with SeparateProcess, and does not call connect(); odbcBenchFetch runs select *
 * from t on it. odbcCase times that in-process layer fetch against raw ODBC calls. odbcHelperCase
 * times the separate-process connection against an in-process layer connection, so its ratio
 * isolates the process boundary.
 */
#pragma once
// ODBC cases of the fetch benchmark, over the SQLite ODBC driver on a file in
// $PELMAR_TEST_ROOT (the driver "Pelmar SQLite3" of scripts/servers/odbc.sh):
//   odbc         the ODBC driver in this process, against bare SQLFetch/SQLGetData
//   odbc_helper  the same driver in its helper process, against odbc (so its
//                ratio is the cost of the process boundary)

#include "fetch_common.h"
#include "platform/db/connection.h"

#include <QFile>
#include <memory>
#include <sql.h>
#include <sqlext.h>
#include <stdexcept>

namespace bench
{

inline QString odbcBenchFile()
{
    // When PELMAR_TEST_ROOT is unset, the file goes in /tmp.
    return qEnvironmentVariable("PELMAR_TEST_ROOT", QStringLiteral("/tmp")) + "/fetch-odbc.sqlite3";
}

inline void odbcBenchPrepare()
{
    const QString path = odbcBenchFile();
    // The existing file is reused as it is, so a file left by an earlier run is used as well.
    if (QFile::exists(path))
        return; // made by the other ODBC case of this run
    // An empty file is created first, then opened through the layer's SQLite provider with the
    // Direct option.
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.close();
    pelmar::db::Connection c;
    c.setProviderName(QStringLiteral("SQLite"));
    c.setDatabase(path);
    c.setOption(QStringLiteral("Direct"), QStringLiteral("True"));
    c.connect();
    pelmar::db::Statement s(&c);
    // A single statement text holds the create and the insert, separated by ';'. The recursive CTE
    // g counts from 1 to kRows, and rows with x % 3 = 0 get a NULL note.
    s.setSql(
        QStringLiteral("create table t (id bigint, name varchar(20), amount numeric(12,2), ts timestamp, "
                       "flag boolean, note varchar(20), n int, ratio double); "
                       "insert into t with recursive g(x) as (select 1 union all select x + 1 from g where x < %1) "
                       "select x, substr(hex(randomblob(10)), 1, 20), round((x % 1000000) / 100.0, 2), "
                       "datetime(1577836800 + x, 'unixepoch'), x % 2 = 0, "
                       "case when x % 3 = 0 then null else substr(hex(randomblob(10)), 1, 20) end, "
                       "x % 100000, x * 0.25 from g")
            .arg(kRows));
    s.execute();
}

inline std::shared_ptr<pelmar::db::Connection> odbcBenchConnection(bool separate)
{
    auto c = std::make_shared<pelmar::db::Connection>();
    c->setProviderName(QStringLiteral("ODBC"));
    c->setServer(QStringLiteral("DRIVER={Pelmar SQLite3};Database=") + odbcBenchFile());
    // With separate set, the option asks for the driver to run in its helper process; otherwise it
    // runs in this process.
    c->setOption(QStringLiteral("SeparateProcess"), separate ? QStringLiteral("True") : QStringLiteral("False"));
    return c;
}

inline pelmar::db::ResultPtr odbcBenchFetch(pelmar::db::Connection& c)
{
    pelmar::db::Query q(&c);
    q.setSql(QStringLiteral("select * from t"));
    q.execute();
    return q.result();
}

inline FetchCase odbcCase()
{
    auto layer = odbcBenchConnection(false);
    return {"odbc", odbcBenchPrepare, [layer] { return odbcBenchFetch(*layer); },
            [] {
                SQLHENV env;
                SQLHDBC dbc;
                SQLHSTMT st;
                SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
                // The ODBC version attribute is set on the environment before the connection
                // handle is allocated from it, as ODBC 3 requires.
                SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
                SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
                const QByteArray cs = "DRIVER={Pelmar SQLite3};Database=" + odbcBenchFile().toUtf8();
                if (!SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, (SQLCHAR*)cs.constData(), SQL_NTS, nullptr, 0,
                                                    nullptr, SQL_DRIVER_NOPROMPT)))
                    throw std::runtime_error("cannot open the ODBC benchmark database");
                SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
                SQLExecDirect(st, (SQLCHAR*)"select * from t", SQL_NTS);
                SQLSMALLINT n = 0;
                SQLNumResultCols(st, &n);
                std::int64_t rows = 0;
                std::size_t sum = 0;
                // Each column is read once per row as wide text into a buffer of 256 SQLWCHARs;
                // sizeof gives its length in bytes.
                SQLWCHAR buf[256];
                while (SQL_SUCCEEDED(SQLFetch(st))) {
                    for (SQLUSMALLINT c = 1; c <= SQLUSMALLINT(n); ++c) {
                        SQLLEN ind = 0;
                        SQLGetData(st, c, SQL_C_WCHAR, buf, sizeof buf, &ind);
                        // A positive indicator is the value's length in bytes, while SQL_NULL_DATA
                        // is negative and so skips NULLs. The length plus the first code unit is
                        // added so the data is touched.
                        if (ind > 0)
                            sum += std::size_t(ind) + buf[0];
                    }
                    ++rows;
                }
                // Handles are freed in reverse order of allocation: statement, then disconnect,
                // then the connection and environment.
                SQLFreeHandle(SQL_HANDLE_STMT, st);
                SQLDisconnect(dbc);
                SQLFreeHandle(SQL_HANDLE_DBC, dbc);
                SQLFreeHandle(SQL_HANDLE_ENV, env);
                if (sum == 1)
                    std::puts("");
                return rows;
            }};
}

inline FetchCase odbcHelperCase()
{
    auto helper = odbcBenchConnection(true);
    // The in-process connection serves only as the baseline here, and only its row count is
    // returned.
    auto local = odbcBenchConnection(false);
    return {"odbc_helper", odbcBenchPrepare, [helper] { return odbcBenchFetch(*helper); },
            [local] { return odbcBenchFetch(*local)->rowCount(); }};
}

} // namespace bench
