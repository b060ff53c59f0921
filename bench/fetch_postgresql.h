/*
 * Builds the PostgreSQL FetchCase: pgConnection opens a layer connection from the PELMAR_PG_*
 * variables with the public schema. That connection is shared by the prepare and layer-fetch
 * lambdas. prepare rebuilds t from generate_series and analyzes it. The baseline opens a bare
 * libpq connection on each call and reads the rows one at a time in single-row mode, touching
 * every non-null value.
 */
#pragma once
// PostgreSQL case of the fetch benchmark (PELMAR_PG_* from scripts/servers/postgresql.sh).

#include "fetch_common.h"
#include "platform/db/connection.h"

#include <cstdlib>
#include <libpq-fe.h>
#include <memory>
#include <stdexcept>

namespace bench
{

inline std::unique_ptr<pelmar::db::Connection> pgConnection()
{
    auto c = std::make_unique<pelmar::db::Connection>();
    c->setProviderName(QStringLiteral("PostgreSQL"));
    c->setServer(qEnvironmentVariable("PELMAR_PG_HOST"));
    c->setPort(qEnvironmentVariable("PELMAR_PG_PORT").toInt());
    c->setUserName(qEnvironmentVariable("PELMAR_PG_USER"));
    c->setPassword(qEnvironmentVariable("PELMAR_PG_PASSWORD"));
    c->setDatabase(qEnvironmentVariable("PELMAR_PG_DB"));
    c->setOption(QStringLiteral("SCHEMA"), QStringLiteral("public"));
    c->connect();
    return c;
}

inline FetchCase postgresqlCase()
{
    auto layer = std::shared_ptr<pelmar::db::Connection>(pgConnection());
    return {"postgresql",
            [layer] {
                pelmar::db::Statement s(layer.get());
                // One statement text carries three commands: drop, create as select, and analyze.
                // Rows with g % 3 = 0 get a NULL note, and amount cycles through 0.00 to 9999.99.
                s.setSql(
                    QStringLiteral("drop table if exists t; "
                                   "create table t as select g::bigint as id, substr(md5(g::text), 1, 20) as name, "
                                   "((g % 1000000) / 100.0)::numeric(12,2) as amount, "
                                   "timestamp '2020-01-01' + g * interval '1 second' as ts, g % 2 = 0 as flag, "
                                   "case when g % 3 = 0 then null else substr(md5((g * 7)::text), 1, 20) end as note, "
                                   "(g % 100000)::int as n, g * 0.25::float8 as ratio "
                                   "from generate_series(1, %1) g; analyze t")
                        .arg(kRows));
                s.execute();
            },
            [layer] {
                pelmar::db::Query q(layer.get());
                q.setSql(QStringLiteral("select * from t"));
                q.execute();
                return q.result();
            },
            [] {
                // Builds a keyword/value connection string from the same PELMAR_PG_* variables the
                // layer uses.
                const std::string info = "host=" + qEnvironmentVariable("PELMAR_PG_HOST").toStdString() +
                                         " port=" + qEnvironmentVariable("PELMAR_PG_PORT").toStdString() +
                                         " user=" + qEnvironmentVariable("PELMAR_PG_USER").toStdString() +
                                         " password=" + qEnvironmentVariable("PELMAR_PG_PASSWORD").toStdString() +
                                         " dbname=" + qEnvironmentVariable("PELMAR_PG_DB").toStdString();
                PGconn* conn = PQconnectdb(info.c_str());
                if (PQstatus(conn) != CONNECTION_OK)
                    throw std::runtime_error(PQerrorMessage(conn));
                PQsendQuery(conn, "select * from t");
                // Single-row mode is switched on right after PQsendQuery and before the first
                // PQgetResult, which is the order libpq requires.
                PQsetSingleRowMode(conn);
                std::int64_t rows = 0;
                std::size_t sum = 0;
                // In single-row mode each row arrives as its own PGRES_SINGLE_TUPLE result at row
                // index 0. The final zero-row result is not counted, and a null result ends the
                // loop. Every result is cleared.
                while (PGresult* r = PQgetResult(conn)) {
                    if (PQresultStatus(r) == PGRES_SINGLE_TUPLE) {
                        for (int c = 0; c < PQnfields(r); ++c) {
                            if (!PQgetisnull(r, 0, c))
                                sum += std::size_t(PQgetlength(r, 0, c)) + std::size_t(*PQgetvalue(r, 0, c));
                        }
                        ++rows;
                    }
                    PQclear(r);
                }
                PQfinish(conn);
                if (sum == 1)
                    std::puts(""); // keep the reads
                return rows;
            }};
}

} // namespace bench
