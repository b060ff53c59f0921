#pragma once
// Shared pieces of the fetch benchmark: timing, memory figures, the CSV size
// of a result, and the list of providers (one FetchCase per provider file).

#include "platform/db/command.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace bench
{

constexpr int kRows = 1000000;

inline double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Peak resident memory since the last resetPeak(), in MB.
inline double peakRssMb()
{
    std::ifstream in("/proc/self/status");
    std::string key;
    while (in >> key) {
        if (key == "VmHWM:") {
            double kb = 0;
            in >> kb;
            return kb / 1024;
        }
        in.ignore(4096, '\n');
    }
    return 0;
}

// Resident memory now, in MB.
inline double rssMb()
{
    std::ifstream in("/proc/self/status");
    std::string key;
    while (in >> key) {
        if (key == "VmRSS:") {
            double kb = 0;
            in >> kb;
            return kb / 1024;
        }
        in.ignore(4096, '\n');
    }
    return 0;
}

inline void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Size of the result written as CSV (values, commas, line ends; no quoting).
inline double csvMb(const pelmar::db::ResultSet& r)
{
    using pelmar::db::FieldType;
    std::size_t bytes = 0;
    char buf[32];
    for (std::int64_t row = 0; row < r.rowCount(); ++row) {
        for (int c = 0; c < r.columnCount(); ++c) {
            if (r.isNull(row, c))
                continue;
            switch (r.field(c).type) {
            case FieldType::Integer:
                bytes += std::size_t(std::to_chars(buf, buf + 32, r.integer(row, c)).ptr - buf);
                break;
            case FieldType::Float:
                bytes += std::size_t(std::to_chars(buf, buf + 32, r.real(row, c)).ptr - buf);
                break;
            case FieldType::Boolean:
                bytes += 1;
                break;
            default:
                bytes += r.bytes(row, c).size();
            }
        }
        bytes += std::size_t(r.columnCount()); // commas and the line end
    }
    return double(bytes) / (1 << 20);
}

struct FetchCase {
    const char* provider;
    std::function<void()> prepare;                     // creates table t once
    std::function<pelmar::db::ResultPtr()> layerFetch; // select * from t through the layer
    std::function<std::int64_t()> baselineFetch;       // the bare client library, every value read
};

// Best of `runs` for both paths (the machine is shared: the minimum is the
// figure least disturbed by other work), then one line.
inline void run(const FetchCase& fc, int runs = 7)
{
    fc.prepare();
    double best = 1e9, bestBase = 1e9, peak = 0, csv = 0;
    std::int64_t rows = 0;
    for (int i = 0; i < runs; ++i) {
        double t = now();
        const std::int64_t baseRows = fc.baselineFetch();
        bestBase = std::min(bestBase, now() - t);
        resetPeak();
        t = now();
        pelmar::db::ResultPtr r = fc.layerFetch();
        best = std::min(best, now() - t);
        peak = std::max(peak, peakRssMb());
        rows = r->rowCount();
        if (rows != baseRows)
            std::fprintf(stderr, "%s: layer %lld rows, baseline %lld\n", fc.provider, (long long)rows,
                         (long long)baseRows);
        if (i == 0)
            csv = csvMb(*r);
    }
    std::printf("fetch %s rows=%lld seconds=%.3f baseline_seconds=%.3f ratio=%.2f peak_rss_mb=%.0f csv_mb=%.0f\n",
                fc.provider, (long long)rows, best, bestBase, best / bestBase, peak, csv);
    std::fflush(stdout);
}

} // namespace bench
