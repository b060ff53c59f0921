// Window fetch benchmark: in the real main window (offscreen), run
// select * from t (1,000,000 rows x 8 columns) in an editor tab and measure
// from the run key to all rows shown, the longest main-thread stall while the
// rows arrive, and peak memory; beside it the bare client-library fetch of
// the fetch benchmark. One line per provider (arguments: postgresql sqlite).

#include "app/dm.h"
#include "app/windows/editor_tab.h"
#include "app/windows/main_window.h"
#include "app/windows/session_tab.h"
#include "core/ini_file.h"
#include "core/scrambler.h"
#include "fetch_common.h"
#include "fetch_postgresql.h"
#include "fetch_sqlite.h"
#include "platform/ui/result_grid.h"
#include "platform/ui/result_model.h"
#include "platform/ui/sql_editor.h"
#include "platform/ui/status_model.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <cstring>

namespace
{

class BenchMain : public pelmar::Tmain
{
public:
    using Tmain::Tmain;
    void ShowSessionManager() override {}
};

struct Figures {
    double seconds = 0;
    double maxStallMs = 0;
    std::int64_t rows = 0;
};

// One run: F9 in the editor until the grid shows every row.
Figures runOnce(BenchMain& main, pelmar::TEditorTab* ed)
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
    ed->cxDataGrid->view()->viewport()->repaint();
    const double seconds = bench::now() - start;
    tick.stop();
    (void)main;
    return {seconds, maxGap, ed->cxDataGrid->model()->rowCount()};
}

void benchProvider(BenchMain& main, pelmar::Tdm& dm, const char* provider, const bench::FetchCase& fc)
{
    fc.prepare();
    const QString name = QString::fromLatin1(provider);
    pelmar::IniFile ini(dm.AppDataFolder + "ConnectionManager.ini");
    if (name == "sqlite") {
        ini.WriteString(name, "db_provider", "SQLite");
        ini.WriteString(name, "db_database", qEnvironmentVariable("PELMAR_TEST_ROOT", "/tmp") + "/fetch.sqlite3");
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
    pelmar::TEditorTab* ed = main.activeEditorTab();
    if (!ed) {
        std::fprintf(stderr, "gui_fetch %s: the connection did not open\n", provider);
        return;
    }
    Figures best{1e9, 0, 0};
    double bestBase = 1e9, peak = 0, worstStall = 0;
    for (int i = 0; i < 5; ++i) {
        double t = bench::now();
        fc.baselineFetch();
        bestBase = std::min(bestBase, bench::now() - t);
        ed->cxDataGrid->clear();
        bench::resetPeak();
        const Figures f = runOnce(main, ed);
        peak = std::max(peak, bench::peakRssMb());
        worstStall = std::max(worstStall, f.maxStallMs);
        if (f.seconds < best.seconds)
            best = f;
    }
    std::printf("gui_fetch %s rows=%lld seconds=%.3f baseline_seconds=%.3f ratio=%.2f max_stall_ms=%.0f "
                "peak_rss_mb=%.0f\n",
                provider, (long long)best.rows, best.seconds, bestBase, best.seconds / bestBase, worstStall, peak);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toLocal8Bit());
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
    } entries[] = {{"postgresql", bench::postgresqlCase}, {"sqlite", bench::sqliteCase}};
    for (const auto& e : entries) {
        bool wanted = argc < 2;
        for (int i = 1; i < argc; ++i)
            wanted = wanted || std::strcmp(argv[i], e.name) == 0;
        if (wanted)
            benchProvider(main, dm, e.name, e.make());
    }
    for (const auto& a : prompts.unexpected())
        std::fprintf(stderr, "prompt %s: %s\n", qPrintable(a.id), qPrintable(a.text));
    main.FormClose();
    return 0;
}
