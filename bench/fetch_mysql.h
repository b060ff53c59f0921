/*
 * Builds the MySQL FetchCase, in which one layer connection, shared by the prepare and layer-fetch
 * functions, is opened when the case is made. prepare drops and recreates t with kRows generated
 * rows, each statement run in turn on that connection. The baseline function opens its own
 * client-library connection on each call, so its timed span includes connecting. It streams the
 * rows, touches every non-null value, and returns the row count for run() to check against the
 * layer's count.
 */
#pragma once
// MySQL case of the fetch benchmark (PELMAR_MYSQL_* from scripts/servers/mariadb.sh).

#include "fetch_common.h"
#include "platform/db/connection.h"

#include <memory>
#include <mysql.h>
#include <stdexcept>

namespace bench
{

inline std::unique_ptr<pelmar::db::Connection> mysqlConnection()
{
    // The connection takes its settings from the PELMAR_MYSQL_* environment variables and is
    // connected before it is returned.
    auto c = std::make_unique<pelmar::db::Connection>();
    c->setProviderName(QStringLiteral("MySQL"));
    c->setServer(qEnvironmentVariable("PELMAR_MYSQL_HOST"));
    c->setPort(qEnvironmentVariable("PELMAR_MYSQL_PORT").toInt());
    c->setUserName(qEnvironmentVariable("PELMAR_MYSQL_USER"));
    c->setPassword(qEnvironmentVariable("PELMAR_MYSQL_PASSWORD"));
    c->setDatabase(qEnvironmentVariable("PELMAR_MYSQL_DB"));
    c->setOption(QStringLiteral("UseUnicode"), QStringLiteral("True"));
    c->connect();
    return c;
}

inline FetchCase mysqlCase()
{
    // Converting the unique_ptr to a shared_ptr lets the copies of both lambdas held in the
    // std::function members share one connection. That connection lives as long as any of those
    // copies.
    auto layer = std::shared_ptr<pelmar::db::Connection>(mysqlConnection());
    return {"mysql",
            [layer] {
                // The three statements run in order: dropping first lets a repeated run start
                // empty. seq_1_to_%1 becomes seq_1_to_1000000 for kRows, and every third row (seq
                // % 3 = 0) gets a NULL note.
                for (const QString& sql :
                     {QStringLiteral("drop table if exists t"),
                      QStringLiteral("create table t (id bigint, name varchar(20), amount decimal(12,2), ts datetime, "
                                     "flag boolean, note varchar(20), n int, ratio double)"),
                      QStringLiteral("insert into t select seq, substr(md5(seq), 1, 20), (seq % 1000000) / 100.0, "
                                     "timestamp '2020-01-01 00:00:00' + interval seq second, seq % 2 = 0, "
                                     "case when seq % 3 = 0 then null else substr(md5(seq * 7), 1, 20) end, "
                                     "seq % 100000, seq * 0.25e0 from seq_1_to_%1")
                          .arg(kRows)}) {
                    pelmar::db::Statement s(layer.get());
                    s.setSql(sql);
                    s.execute();
                }
            },
            [layer] {
                pelmar::db::Query q(layer.get());
                q.setSql(QStringLiteral("select * from t"));
                q.execute();
                return q.result();
            },
            [] {
                MYSQL* m = mysql_init(nullptr);
                // Forcing TCP makes the client use the given host and port even when the host is
                // localhost.
                const unsigned protocol = MYSQL_PROTOCOL_TCP;
                mysql_options(m, MYSQL_OPT_PROTOCOL, &protocol);
                mysql_options(m, MYSQL_SET_CHARSET_NAME, "utf8mb4");
                if (!mysql_real_connect(m, qPrintable(qEnvironmentVariable("PELMAR_MYSQL_HOST")),
                                        qPrintable(qEnvironmentVariable("PELMAR_MYSQL_USER")),
                                        qPrintable(qEnvironmentVariable("PELMAR_MYSQL_PASSWORD")),
                                        qPrintable(qEnvironmentVariable("PELMAR_MYSQL_DB")),
                                        qEnvironmentVariable("PELMAR_MYSQL_PORT").toUInt(), nullptr, 0))
                    throw std::runtime_error(mysql_error(m));
                if (mysql_query(m, "select * from t"))
                    throw std::runtime_error(mysql_error(m));
                // mysql_use_result streams rows from the server as mysql_fetch_row asks for them,
                // instead of loading the whole result on the client first.
                MYSQL_RES* res = mysql_use_result(m);
                const unsigned n = mysql_num_fields(res);
                std::int64_t rows = 0;
                std::size_t sum = 0;
                while (MYSQL_ROW row = mysql_fetch_row(res)) {
                    const unsigned long* len = mysql_fetch_lengths(res);
                    for (unsigned c = 0; c < n; ++c) {
                        // A NULL value comes back as a null pointer and is skipped. For every
                        // other value, its length plus its first byte is added, so each value is
                        // actually read.
                        if (row[c])
                            sum += std::size_t(len[c]) + std::size_t(*row[c]);
                    }
                    ++rows;
                }
                mysql_free_result(res);
                mysql_close(m);
                // The sum is used in a branch with output, so the reads cannot be dropped as
                // unused. It prints only if the sum happens to be 1.
                if (sum == 1)
                    std::puts(""); // keep the reads
                return rows;
            }};
}

} // namespace bench
