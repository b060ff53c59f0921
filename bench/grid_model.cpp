// Result grid benchmark: a 1,000,000-row result shown, scrolled to the end
// and sorted, on the offscreen platform. Prints figures only.
//
//   scripts/bench grid_model          (or build/bench/bench_grid_model [rows])

#include "platform/db/result_builder.h"
#include "platform/ui/result_grid.h"
#include "platform/ui/result_model.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <functional>

using namespace pelmar;

namespace
{

// Builds a 5-column result of `rows` rows. The values come from a fixed-seed xorshift, so every
// run gets the same data.
db::ResultPtr buildResult(int rows)
{
    db::ResultBuilder b;
    std::vector<db::FieldInfo> fields(5);
    const std::pair<const char*, db::FieldType> columns[] = {{"id", db::FieldType::Integer},
                                                             {"name", db::FieldType::Text},
                                                             {"amount", db::FieldType::Decimal},
                                                             {"ratio", db::FieldType::Float},
                                                             {"created", db::FieldType::Date}};
    for (size_t i = 0; i < fields.size(); ++i) {
        fields[i].name = columns[i].first;
        fields[i].type = columns[i].second;
    }
    b.setFields(fields);
    std::uint32_t x = 2463534242u;
    char buf[64];
    for (int r = 0; r < rows; ++r) {
        // x advances before each row, and that one value drives all five columns of the row.
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5; // xorshift: repeatable pseudo-random values
        b.appendInt(x % 1000000);
        const int n = std::snprintf(buf, sizeof buf, "customer %u", x % 50000);
        b.appendText(buf, size_t(n));
        // About one amount in ten is NULL. Otherwise the text is x % 100000, a dot, and x % 100 in
        // two digits: x = 1234567 gives "34567.67".
        if (x % 10 == 0) {
            b.appendNull();
        } else {
            const int m = std::snprintf(buf, sizeof buf, "%u.%02u", x % 100000, x % 100);
            b.appendText(buf, size_t(m));
        }
        b.appendDouble(double(x % 10007) / 7.0);
        // The year runs from 2000 to 2024, the month from 1 to 12, and the day from 1 to 28, so
        // every date exists: x = 1234567 gives "2017-08-20".
        const int d = std::snprintf(buf, sizeof buf, "20%02u-%02u-%02u", x % 25, 1 + x % 12, 1 + x % 28);
        b.appendText(buf, size_t(d));
        // The five appends above must follow the field order given to setFields.
        b.endRow();
    }
    return b.finish();
}

double timed(const std::function<void()>& work)
{
    QElapsedTimer t;
    t.start();
    work();
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    // The offscreen default has to be set before QApplication is created; a platform the caller
    // has already set is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 1'000'000;

    db::ResultPtr result;
    const double build = timed([&] { result = buildResult(rows); });
    std::printf("rows: %d, columns: %d, storage %.1f MB\n", rows, result->columnCount(),
                double(result->memoryUsed()) / (1 << 20));
    std::printf("%-34s %9.1f ms\n", "build result (worker side)", build);

    ResultGrid grid;
    grid.resize(1200, 800);
    grid.show();
    QTableView* view = grid.view();
    // paint handles queued events, then repaints the viewport synchronously, so each figure
    // includes real painting.
    const auto paint = [&] {
        QApplication::processEvents();
        view->viewport()->repaint();
    };
    // The first paint happens outside any timing, so showing the empty grid is not counted.
    paint();

    std::printf("%-34s %9.1f ms\n", "set result and paint", timed([&] {
                    grid.setResult(result);
                    paint();
                }));
    std::printf("%-34s %9.1f ms\n", "scroll to the end and paint", timed([&] {
                    view->scrollToBottom();
                    paint();
                }));
    std::printf("%-34s %9.1f ms\n", "scroll back to the top and paint", timed([&] {
                    view->verticalScrollBar()->setValue(0);
                    paint();
                }));
    // A sort of this many rows runs on a pool thread: the figure is until its
    // order is shown; beside it the longest the window's thread was busy
    // (gap of a 5 ms tick).
    const auto sortBy = [&](const char* what, int column, Qt::SortOrder order) {
        // The 5 ms tick measures the gap since the previous tick. Its largest value is the longest
        // time the window's thread went without running its event loop: ticks 5 ms apart with one
        // 40 ms block give 40.
        QElapsedTimer gap;
        double maxGap = 0;
        QTimer tick;
        tick.setInterval(5);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            maxGap = std::max(maxGap, double(gap.nsecsElapsed()) / 1e6);
            gap.restart();
        });
        const double ms = timed([&] {
            gap.start();
            tick.start();
            grid.model()->sort(column, order);
            // WaitForMoreEvents blocks until an event arrives, and the running tick wakes it at
            // least every 5 ms to check sorting() again.
            while (grid.model()->sorting())
                QApplication::processEvents(QEventLoop::WaitForMoreEvents);
            paint();
            // The gap since the last tick is counted as well, which covers the final paint.
            maxGap = std::max(maxGap, double(gap.nsecsElapsed()) / 1e6);
        });
        std::printf("sort by %-26s %9.1f ms  (longest window stall %.1f ms)\n", what, ms, maxGap);
    };
    sortBy("text (name)", 1, Qt::AscendingOrder);
    sortBy("integer (id)", 0, Qt::AscendingOrder);
    sortBy("integer (id), descending", 0, Qt::DescendingOrder);
    sortBy("decimal (amount)", 2, Qt::AscendingOrder);
    sortBy("float (ratio)", 3, Qt::AscendingOrder);
    sortBy("date (created)", 4, Qt::AscendingOrder);
    std::printf("%-34s %9.1f ms\n", "clear sort and paint", timed([&] {
                    grid.clearSort();
                    paint();
                }));
    // beginUpdate and endUpdate are paired, with a progress update and one event pass between
    // them.
    std::printf("%-34s %9.1f ms\n", "lock, progress, unlock", timed([&] {
                    grid.beginUpdate();
                    grid.setProgress(rows);
                    QApplication::processEvents();
                    grid.endUpdate();
                    paint();
                }));
    return 0;
}
