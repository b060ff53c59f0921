/*
 * Builds the SQLite FetchCase: making the case deletes and recreates the database file and opens
 * the layer connection with Direct at once, not in prepare. prepare fills t with kRows rows.
 * layerFetch selects them through the layer. The baseline opens the file read-only on each call,
 * steps through every row, and reads each value by its storage type.
 */
#pragma once
// SQLite case of the fetch benchmark: a database file in $PELMAR_TEST_ROOT.

#include "fetch_common.h"
#include "platform/db/connection.h"

#include <QFile>
#include <memory>
#include <sqlite3.h>
#include <stdexcept>

namespace bench
{

inline FetchCase sqliteCase()
{
    const QString path = qEnvironmentVariable("PELMAR_TEST_ROOT", QStringLiteral("/tmp")) + "/fetch.sqlite3";
    // Removing the file first lets prepare create t without meeting a table left from an earlier
    // run.
    QFile::remove(path);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.close();
    auto layer = std::make_shared<pelmar::db::Connection>();
    layer->setProviderName(QStringLiteral("SQLite"));
    layer->setDatabase(path);
    layer->setOption(QStringLiteral("Direct"), QStringLiteral("True"));
    layer->connect();
    return {
        "sqlite",
        [layer] {
            pelmar::db::Statement s(layer.get());
            s.setSql(QStringLiteral(
                         "create table t (id bigint, name varchar(20), amount numeric(12,2), ts timestamp, "
                         "flag boolean, note varchar(20), n int, ratio double); "
                         "insert into t with recursive g(x) as (select 1 union all select x + 1 from g where x < %1) "
                         "select x, substr(hex(randomblob(10)), 1, 20), round((x % 1000000) / 100.0, 2), "
                         "datetime(1577836800 + x, 'unixepoch'), x % 2 = 0, "
                         "case when x % 3 = 0 then null else substr(hex(randomblob(10)), 1, 20) end, "
                         "x % 100000, x * 0.25 from g")
                         .arg(kRows));
            s.execute();
        },
        [layer] {
            pelmar::db::Query q(layer.get());
            q.setSql(QStringLiteral("select * from t"));
            q.execute();
            return q.result();
        },
        [path] {
            sqlite3* db = nullptr;
            // Read-only and no-mutex: this connection only reads, and it is used from one thread.
            if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) !=
                SQLITE_OK)
                throw std::runtime_error("cannot open the benchmark database");
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v2(db, "select * from t", -1, &st, nullptr);
            std::int64_t rows = 0;
            std::size_t sum = 0;
            const int n = sqlite3_column_count(st);
            while (sqlite3_step(st) == SQLITE_ROW) {
                for (int c = 0; c < n; ++c) {
                    // Integers and floats are summed as values; text and blobs add their length
                    // plus their first byte; NULLs are skipped.
                    switch (sqlite3_column_type(st, c)) {
                    case SQLITE_INTEGER:
                        sum += std::size_t(sqlite3_column_int64(st, c));
                        break;
                    case SQLITE_FLOAT:
                        sum += std::size_t(sqlite3_column_double(st, c));
                        break;
                    case SQLITE_NULL:
                        break;
                    default:
                        sum += std::size_t(sqlite3_column_bytes(st, c)) + *sqlite3_column_text(st, c);
                    }
                }
                ++rows;
            }
            sqlite3_finalize(st);
            sqlite3_close(db);
            if (sum == 1)
                std::puts("");
            return rows;
        }};
}

} // namespace bench
