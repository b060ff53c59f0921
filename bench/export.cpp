// Export benchmark: the 1,000,000-row table of the fetch benchmark, fetched
// once into the result storage (as the grid holds it), then written to CSV,
// JSON and Excel by the export writer; the baseline is `psql --csv` writing
// the same rows to a file. One line per kind:
//   export <kind> rows=<n> seconds=<s> baseline_seconds=<b> ratio=<r> rss_growth_mb=<g>
// seconds and rss_growth_mb cover the export alone (best of a few runs; the
// machine is shared).

#include "fetch_postgresql.h"
#include "platform/ui/export_writer.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

namespace
{

double rssMb()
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

// psql writing every row as CSV to a file: the server's fetch and the write.
double psqlSeconds(const QString& file)
{
    const QString psql = QFile::exists("/usr/lib/postgresql/15/bin/psql") ? "/usr/lib/postgresql/15/bin/psql" : "psql";
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PGPASSWORD", qEnvironmentVariable("PELMAR_PG_PASSWORD"));
    p.setProcessEnvironment(env);
    const double t = bench::now();
    p.start(psql, {"-X", "--csv", "-h", qEnvironmentVariable("PELMAR_PG_HOST"), "-p",
                   qEnvironmentVariable("PELMAR_PG_PORT"), "-U", qEnvironmentVariable("PELMAR_PG_USER"), "-d",
                   qEnvironmentVariable("PELMAR_PG_DB"), "-c", "select * from t", "-o", file});
    if (!p.waitForFinished(600000) || p.exitCode() != 0) {
        std::fprintf(stderr, "psql failed: %s\n", p.readAllStandardError().constData());
        std::exit(1);
    }
    return bench::now() - t;
}

} // namespace

int main()
{
    bench::FetchCase pg = bench::postgresqlCase();
    pg.prepare();
    pelmar::db::ResultPtr result = pg.layerFetch();
    QTemporaryDir dir;
    constexpr int runs = 3;

    double baseline = 1e9;
    for (int i = 0; i < runs; ++i)
        baseline = std::min(baseline, psqlSeconds(dir.filePath("psql.csv")));

    struct Kind {
        const char* name;
        pelmar::ExportKind kind;
    };
    const Kind kinds[] = {
        {"csv", pelmar::ExportKind::Csv}, {"json", pelmar::ExportKind::Json}, {"xlsx", pelmar::ExportKind::Xlsx}};
    for (const Kind& k : kinds) {
        pelmar::ExportJob job;
        job.result = result;
        for (int c = 0; c < result->columnCount(); ++c)
            job.columns << c;
        job.path = dir.filePath(QStringLiteral("out.") + k.name);
        job.kind = k.kind;
        double best = 1e9, growth = 0;
        for (int i = 0; i < runs; ++i) {
            const double before = rssMb();
            bench::resetPeak();
            pelmar::ExportControl control;
            const double t = bench::now();
            pelmar::writeExport(job, control);
            best = std::min(best, bench::now() - t);
            growth = std::max(growth, bench::peakRssMb() - before);
        }
        std::printf("export %s rows=%lld seconds=%.3f baseline_seconds=%.3f ratio=%.2f rss_growth_mb=%.1f\n", k.name,
                    (long long)result->rowCount(), best, baseline, best / baseline, growth);
        std::fflush(stdout);
    }
    return 0;
}
