// Fetch benchmark: select * from t (1,000,000 rows x 8 columns) through the
// data-access layer into column storage and with the bare client library,
// one line per provider. Providers: arguments (default: all available).
// A provider file bench/fetch_<name>.h defines bench::<name>Case().

#include "fetch_common.h"
#include "fetch_odbc.h"
#include "fetch_postgresql.h"
#include "fetch_sqlite.h"
#if __has_include("fetch_mysql.h")
#include "fetch_mysql.h"
#define PELMAR_BENCH_MYSQL 1
#endif

#include <cstring>
#include <exception>

int main(int argc, char** argv)
{
    struct Entry {
        const char* name;
        bench::FetchCase (*make)();
    } entries[] = {
        {"postgresql", bench::postgresqlCase},
#ifdef PELMAR_BENCH_MYSQL
        {"mysql", bench::mysqlCase},
#endif
        {"sqlite", bench::sqliteCase},         {"odbc", bench::odbcCase}, {"odbc_helper", bench::odbcHelperCase},
    };
    int failures = 0;
    for (const auto& e : entries) {
        bool wanted = argc < 2;
        for (int i = 1; i < argc; ++i)
            wanted = wanted || std::strcmp(argv[i], e.name) == 0;
        if (!wanted)
            continue;
        try {
            bench::run(e.make());
        } catch (const std::exception& ex) {
            std::fprintf(stderr, "fetch %s failed: %s\n", e.name, ex.what());
            ++failures;
        }
    }
    return failures ? 1 : 0;
}
