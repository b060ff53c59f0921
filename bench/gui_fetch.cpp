// Window fetch benchmark: in the real main window (offscreen), run
// select * from t (1,000,000 rows x 8 columns) in an editor tab again and
// again, as a user re-runs a query, and measure from the run key to all rows
// shown, the longest main-thread stall while the rows arrive and while the
// grid first paints them, and peak memory over the re-runs against the
// result's CSV size; beside it the bare client-library fetch of the fetch
// benchmark. Two lines per provider: quiet, and loaded (a thread spinning on
// a core the whole time, as another program would). Arguments pick
// providers: postgresql mysql sqlite; "quiet" or "loaded" picks one mode.

#include "app/dm.h"
#include "app/windows/editor_tab.h"
#include "app/windows/main_window.h"
#include "app/windows/session_tab.h"
#include "core/ini_file.h"
#include "core/scrambler.h"
#include "fetch_common.h"
#include "fetch_mysql.h"
#include "fetch_postgresql.h"
#include "fetch_sqlite.h"
#include "platform/ui/result_grid.h"
#include "platform/ui/result_model.h"
#include "platform/ui/sql_editor.h"
#include "platform/ui/status_model.h"
#include "window_bench.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <cstring>
#include <malloc.h>
#include <thread>

namespace
{

using bench::BenchMain;

struct Figures {
    double seconds = 0;
    double maxStallMs = 0;
    double paintMs = 0;
    std::int64_t rows = 0;
};

// Keeps one core busy while it lives.
class CpuHog
{
public:
    explicit CpuHog(bool on)
    {
        if (on)
            thread_ = std::thread([this] {
                volatile std::uint64_t x = 0;
                while (!stop_.load(std::memory_order_relaxed))
                    x = x + 1;
            });
    }
    ~CpuHog()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// One run: F9 in the editor until the grid shows every row.
Figures runOnce(BenchMain& main, pelmar::EditorTab* ed)
{
    ed->seSQL->setText("select * from t");
    ed->seSQL->setCursorPosition(0, 0);
    const int before = ed->cxStatusGrid->statusModel()->rowCount();

    // A main-thread tick every 5 ms; the longest gap is the longest stall.
    QElapsedTimer gap;
    double maxGap = 0;
    QTimer tick;
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        maxGap = std::max(maxGap, double(gap.nsecsElapsed()) / 1e6);
        gap.restart();
    });
    QKeyEvent press(QEvent::KeyPress, Qt::Key_F9, Qt::NoModifier);
    const double start = bench::now();
    gap.start();
    tick.start();
    QApplication::sendEvent(ed->seSQL, &press);
    // Wait like the event loop does (the tick wakes it), without spinning a
    // core that the worker and the server need.
    while (ed->cxStatusGrid->statusModel()->rowCount() == before)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // All rows shown: the grid has its model and has painted the first page.
    const double paintStart = bench::now();
    ed->cxDataGrid->view()->viewport()->repaint();
    const double paintMs = (bench::now() - paintStart) * 1e3;
    const double seconds = bench::now() - start;
    tick.stop();
    (void)main;
    return {seconds, std::max(maxGap, paintMs), paintMs, ed->cxDataGrid->model()->rowCount()};
}

void benchProvider(BenchMain& main, pelmar::Tdm& dm, const char* provider, const bench::FetchCase& fc,
                   const std::vector<bool>& modes)
{
    fc.prepare();
    const QString name = QString::fromLatin1(provider);
    pelmar::IniFile ini(dm.AppDataFolder + "ConnectionManager.ini");
    if (name == "sqlite") {
        ini.WriteString(name, "db_provider", "SQLite");
        ini.WriteString(name, "db_database", qEnvironmentVariable("PELMAR_TEST_ROOT", "/tmp") + "/fetch.sqlite3");
    } else if (name == "mysql") {
        ini.WriteString(name, "db_provider", "MySQL");
        ini.WriteString(name, "db_server", qEnvironmentVariable("PELMAR_MYSQL_HOST"));
        ini.WriteString(name, "db_port", qEnvironmentVariable("PELMAR_MYSQL_PORT"));
        ini.WriteString(name, "db_user", qEnvironmentVariable("PELMAR_MYSQL_USER"));
        ini.WriteString(name, "db_pass",
                        pelmar::ScrambleText(qEnvironmentVariable("PELMAR_MYSQL_PASSWORD"), dm.encrypt_key));
        ini.WriteString(name, "db_database", qEnvironmentVariable("PELMAR_MYSQL_DB"));
    } else {
        ini.WriteString(name, "db_provider", "PostgreSQL");
        ini.WriteString(name, "db_server", qEnvironmentVariable("PELMAR_PG_HOST"));
        ini.WriteString(name, "db_port", qEnvironmentVariable("PELMAR_PG_PORT"));
        ini.WriteString(name, "db_user", qEnvironmentVariable("PELMAR_PG_USER"));
        ini.WriteString(name, "db_pass",
                        pelmar::ScrambleText(qEnvironmentVariable("PELMAR_PG_PASSWORD"), dm.encrypt_key));
        ini.WriteString(name, "db_database", qEnvironmentVariable("PELMAR_PG_DB"));
    }
    ini.WriteBool(name, "db_auto_commit", true);
    dm.new_session = name;
    main.acSessionManagerExecute();
    pelmar::EditorTab* ed = main.activeEditorTab();
    if (!ed) {
        std::fprintf(stderr, "gui_fetch %s: the connection did not open\n", provider);
        return;
    }
    double csv = 0;
    // The window without any rows: what the rows add is peak minus this.
    const double idle = bench::rssMb();
    for (const bool loaded : modes) {
        // The rows of the previous run stay in the grid: a re-run replaces
        // them, as when the user presses F9 again.
        Figures best{1e9, 0, 0, 0};
        double bestBase = 1e9, peak = 0, worstStall = 0, worstPaint = 0;
        CpuHog hog(loaded);
        for (int i = 0; i < 5; ++i) {
            double t = bench::now();
            fc.baselineFetch();
            bestBase = std::min(bestBase, bench::now() - t);
            // The bare library's rows were freed to the C heap; they are the
            // benchmark's, not the window's, so the heap gives them back first.
            malloc_trim(0);
            bench::resetPeak();
            const Figures f = runOnce(main, ed);
            peak = std::max(peak, bench::peakRssMb());
            worstStall = std::max(worstStall, f.maxStallMs);
            worstPaint = std::max(worstPaint, f.paintMs);
            if (f.seconds < best.seconds)
                best = f;
            if (csv == 0 && ed->cxDataGrid->result())
                csv = bench::csvMb(*ed->cxDataGrid->result());
        }
        std::printf("gui_fetch %s %s rows=%lld seconds=%.3f baseline_seconds=%.3f ratio=%.2f max_stall_ms=%.0f "
                    "first_paint_ms=%.0f idle_rss_mb=%.0f peak_rss_mb=%.0f csv_mb=%.0f peak_to_csv=%.2f\n",
                    provider, loaded ? "loaded" : "quiet", (long long)best.rows, best.seconds, bestBase,
                    best.seconds / bestBase, worstStall, worstPaint, idle, peak, csv, csv > 0 ? peak / csv : 0.0);
        std::fflush(stdout);
    }
    // The next provider's tab starts without these rows and this tab in memory.
    ed->cxDataGrid->clear();
    ed->qSQL->close();
    main.FormClose();
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    bench::useOffscreenDataFolder(home);
    QApplication app(argc, argv);
    pelmar::ScriptedPrompts prompts;
    prompts.setDefaultAnswer("saveChanges", pelmar::Answer::No);
    pelmar::Tdm dm(prompts);
    BenchMain main(dm);
    main.findChild<QTimer*>("tiOpen")->stop();
    main.resize(1280, 800);
    main.show();
    main.findChild<QTimer*>("tiOpen")->stop();

    struct Entry {
        const char* name;
        bench::FetchCase (*make)();
    } entries[] = {{"postgresql", bench::postgresqlCase}, {"mysql", bench::mysqlCase}, {"sqlite", bench::sqliteCase}};
    std::vector<bool> modes;
    bool anyProvider = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "quiet") == 0)
            modes.push_back(false);
        else if (std::strcmp(argv[i], "loaded") == 0)
            modes.push_back(true);
        else
            anyProvider = true;
    }
    if (modes.empty())
        modes = {false, true};
    for (const auto& e : entries) {
        bool wanted = !anyProvider;
        for (int i = 1; i < argc; ++i)
            wanted = wanted || std::strcmp(argv[i], e.name) == 0;
        if (wanted)
            benchProvider(main, dm, e.name, e.make(), modes);
    }
    for (const auto& a : prompts.unexpected())
        std::fprintf(stderr, "prompt %s: %s\n", qPrintable(a.id), qPrintable(a.text));
    main.FormClose();
    return 0;
}
