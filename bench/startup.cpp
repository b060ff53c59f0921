// Start-up benchmark: from process start to a main window that takes keys,
// three data folders: empty, a store of 200 connections, a history of
// 1,000,000 statements. Every start is a fresh process (this program run
// with "child"), which starts the program the way main() does and posts a
// key to the focused widget once the window is active; the key's arrival is
// the moment. With a history, the child also opens the history window on it
// and runs two searches: a text only a few statements hold and one nearly
// every statement holds. Two histories: 1,000,000 statements over ten
// connections and 1,000,000 statements of the listed connection alone. A
// first start per history is not counted: it builds what a history written
// by an earlier version lacks and waits for it, as a user's session would.
// Median of 10 starts per folder. Prints:
// startup <folder> ready_ms=<m> [history_open_ms=<o> history_search_ms=<s> history_common_search_ms=<c>]
// history <folder> file_mb=<before> -> <after> first_start_index_wait_ms=<w> first_write_ms=<f>
//   longest_later_write_ms=<l>

#include "app/application.h"
#include "app/dm.h"
#include "app/windows/history_controller.h"
#include "app/windows/history_form.h"
#include "app/windows/main_window.h"
#include "platform/ui/image_list.h"
#include "platform/ui/prompts.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QProcess>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sqlite3.h>
#include <unistd.h>
#include <vector>

namespace
{

constexpr int kStarts = 10;
constexpr int kHistoryRows = 1000000;
constexpr int kConnections = 200;
const char* const kSession = "bench";

double monotonicMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Sees the probe key arrive at the focused widget.
class KeyProbe : public QObject
{
public:
    bool arrived = false;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F35)
            arrived = true;
        return false;
    }
};

int child(int argc, char** argv)
{
    pelmar::Application app(argc, argv);
    pelmar::ensureIconTheme();
    pelmar::QtPrompts prompts;
    pelmar::Tdm dm(prompts);
    pelmar::Tmain main(dm);
    prompts.setParentWidget(&main);
    main.showMaximized();

    KeyProbe probe;
    app.installEventFilter(&probe);
    QTimer poll;
    poll.setInterval(1);
    bool posted = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (posted || QApplication::activeWindow() != &main || !QApplication::focusWidget())
            return;
        QApplication::postEvent(QApplication::focusWidget(),
                                new QKeyEvent(QEvent::KeyPress, Qt::Key_F35, Qt::NoModifier));
        posted = true;
    });
    poll.start();
    while (!probe.arrived)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double ready = monotonicMs();
    main.findChild<QTimer*>("tiOpen")->stop();
    poll.stop();

    double open = -1, search = -1, common = -1, wait = -1;
    if (qEnvironmentVariableIsSet("BENCH_HISTORY")) {
        // The history window as F12 shows it, until it has painted its list.
        QElapsedTimer t;
        t.start();
        pelmar::Thistory* form = main.historyLog().history();
        main.historyLog().RestyleHistoryWindow();
        form->session = QString::fromLatin1(kSession);
        form->show();
        form->repaint();
        QApplication::processEvents();
        open = double(t.nsecsElapsed()) / 1e6;
        if (form->qHistory->rowCount() == 0)
            std::fprintf(stderr, "startup: the history window lists nothing\n");
        // A search for a text only a few statements hold: every statement is looked at.
        t.restart();
        form->ExecuteHistory(QStringLiteral("needle_4242"));
        form->tvHistory->repaint();
        search = double(t.nsecsElapsed()) / 1e6;
        // A text nearly every statement holds.
        t.restart();
        form->ExecuteHistory(QStringLiteral("select"));
        form->tvHistory->repaint();
        common = double(t.nsecsElapsed()) / 1e6;
        if (form->qHistory->rowCount() != pelmar::HistoryStore::kListLimit)
            std::fprintf(stderr, "startup: the common search lists %d rows\n", form->qHistory->rowCount());
        form->hide();
    }
    // A history from before the indexes gets them on the first start; as a
    // user's session would, this start lets them finish, and writes a
    // statement every 20 ms while the search index is filled: how long the
    // first write waits (for the connection index, built in one go) and the
    // longest of the later ones (how long the fill keeps a write waiting).
    pelmar::HistoryStore& store = main.historyLog().store();
    QElapsedTimer w;
    w.start();
    double firstWrite = -1, longestWrite = 0;
    while (qEnvironmentVariableIsSet("BENCH_HISTORY") && !store.searchIndexReady() && w.elapsed() < 100000) {
        QElapsedTimer one;
        one.start();
        if (store.logStatement(QString::fromLatin1(kSession), QStringLiteral("select 1 -- written while filling")) == 0)
            std::fprintf(stderr, "startup: a write while filling failed\n");
        const double took = double(one.nsecsElapsed()) / 1e6;
        if (firstWrite < 0)
            firstWrite = took;
        else
            longestWrite = std::max(longestWrite, took);
        usleep(20000);
    }
    store.waitForIndex();
    wait = double(w.nsecsElapsed()) / 1e6;
    std::printf("ready %.3f %.3f %.3f %.3f %.3f %.3f %.3f\n", ready, open, search, common, wait, firstWrite,
                longestWrite);
    std::fflush(stdout);
    // Leaving at once: the close of the window is not part of the figure.
    _exit(0);
}

void writeStore(const QString& folder)
{
    QFile f(folder + "/ConnectionManager.ini");
    f.open(QIODevice::WriteOnly);
    for (int i = 0; i < kConnections; ++i)
        f.write(QString("[connection %1]\ndb_provider=PostgreSQL\ndb_server=db%1.example.com\ndb_port=5432\n"
                        "db_user=user%1\ndb_database=base%1\ndb_auto_commit=1\n\n")
                    .arg(i)
                    .toUtf8());
}

void writeHistory(const QString& folder, bool oneConnection)
{
    sqlite3* db = nullptr;
    sqlite3_open(QString(folder + "/LogDB.sqlite3").toUtf8().constData(), &db);
    sqlite3_exec(db,
                 "create table if not exists sql_history (id INTEGER PRIMARY KEY AUTOINCREMENT, sess TEXT, "
                 "statement  TEXT, ts DATETIME DEFAULT CURRENT_TIMESTAMP); begin;",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "insert into sql_history (sess, statement) values (?, ?)", -1, &s, nullptr);
    for (int i = 0; i < kHistoryRows; ++i) {
        // Ten connections (the one the window lists has a tenth of the rows) or one.
        const QByteArray sess =
            oneConnection || i % 10 == 0 ? QByteArray(kSession) : "other " + QByteArray::number(i % 10);
        const QByteArray sql = "select id, name, amount from customer_" + QByteArray::number(i % 5000) +
                               " where id = " + QByteArray::number(i) + (i % 100000 == 7 ? " -- needle_4242" : "");
        sqlite3_bind_text(s, 1, sess.constData(), int(sess.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 2, sql.constData(), int(sql.size()), SQLITE_TRANSIENT);
        sqlite3_step(s);
        sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    sqlite3_exec(db, "commit;", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

double median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void measure(const char* name, const QString& dataHome, bool history)
{
    std::vector<double> ready, open, search, common;
    const QString file = dataHome + "/Pelmar/LogDB.sqlite3";
    const double sizeBefore = double(QFileInfo(file).size()) / 1e6;
    double firstWait = -1, firstWrite = -1, longestWrite = -1;
    for (int i = history ? -1 : 0; i < kStarts; ++i) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", dataHome);
        if (history)
            env.insert("BENCH_HISTORY", "1");
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const double start = monotonicMs();
        p.start(QCoreApplication::applicationFilePath(), {"child"});
        p.waitForFinished(120000);
        const QList<QByteArray> words = p.readAllStandardOutput().trimmed().split(' ');
        if (words.size() != 8 || words[0] != "ready") {
            std::fprintf(stderr, "startup %s: the child gave no figure\n", name);
            continue;
        }
        if (i < 0) {
            firstWait = words[5].toDouble();
            firstWrite = words[6].toDouble();
            longestWrite = words[7].toDouble();
            continue;
        }
        ready.push_back(words[1].toDouble() - start);
        open.push_back(words[2].toDouble());
        search.push_back(words[3].toDouble());
        common.push_back(words[4].toDouble());
    }
    if (history) {
        std::printf("startup %s ready_ms=%.0f history_open_ms=%.1f history_search_ms=%.1f "
                    "history_common_search_ms=%.1f\n",
                    name, median(ready), median(open), median(search), median(common));
        std::printf("history %s file_mb=%.1f -> %.1f first_start_index_wait_ms=%.0f first_write_ms=%.1f "
                    "longest_later_write_ms=%.1f\n",
                    name, sizeBefore, double(QFileInfo(file).size()) / 1e6, firstWait, firstWrite, longestWrite);
    } else
        std::printf("startup %s ready_ms=%.0f\n", name, median(ready));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "child") == 0)
        return child(argc, argv);
    QCoreApplication app(argc, argv);
    QTemporaryDir root;
    const QString empty = root.path() + "/empty", store = root.path() + "/store", history = root.path() + "/history",
                  one = root.path() + "/one";
    for (const QString& home : {empty, store, history, one})
        QDir().mkpath(home + "/Pelmar");
    writeStore(store + "/Pelmar");
    writeHistory(history + "/Pelmar", false);
    writeHistory(one + "/Pelmar", true);
    measure("empty", empty, false);
    measure("store_200", store, false);
    measure("history_1m", history, true);
    measure("history_1m_one_connection", one, true);
    return 0;
}
