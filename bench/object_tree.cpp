// Object tree benchmark: a PostgreSQL database with 10,000 tables (schema
// public) and 100,000 tables (schema bench100k), opened in the real main
// window (offscreen). Measures the load of the object tree (catalog reads,
// object table, highlighter names, tree), the rebuild of the tree for one
// search text from the full tree, the rebuild after each key of that text
// typed one by one (the slowest key), and expanding a table. Median of five
// runs each. Prints per schema:
// object_tree tables=<n> load_seconds=<s> filter_ms=<f> key_ms=<k> expand_ms=<e>

#include "app/dm.h"
#include "app/windows/browser_controller.h"
#include "app/windows/main_window.h"
#include "app/windows/session_tab.h"
#include "core/ini_file.h"
#include "core/scrambler.h"
#include "platform/db/command.h"
#include "platform/db/connection.h"
#include "window_bench.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace
{

constexpr int kRuns = 5;

using bench::BenchMain;
using bench::env;

// Creates the tables once, a thousand per transaction (the lock table of a
// default server does not hold ten thousand in one).
void prepare(int tables, const QString& schema)
{
    pelmar::db::Connection c;
    c.setProviderName("PostgreSQL");
    c.setServer(env("PELMAR_PG_HOST"));
    c.setPort(env("PELMAR_PG_PORT").toInt());
    c.setUserName(env("PELMAR_PG_USER"));
    c.setPassword(env("PELMAR_PG_PASSWORD"));
    c.setDatabase(env("PELMAR_PG_DB"));
    c.setAutoCommit(true);
    c.connect();
    pelmar::db::Query count(&c);
    pelmar::db::Statement create(&c);
    create.setSql(QString("create schema if not exists %1").arg(schema));
    create.execute();
    count.setSql(QString("select count(*) from pg_tables where schemaname = '%1' and tablename like 'bench_table_%'")
                     .arg(schema));
    count.execute();
    if (count.result()->integer(0, 0) >= tables)
        return;
    for (int from = 1; from <= tables; from += 1000) {
        pelmar::db::Statement s(&c);
        s.setSql(QString("do $$ begin for i in %1..%2 loop"
                         " execute format('create table if not exists %3.bench_table_%s (id int, name text)', i);"
                         " end loop; end $$")
                     .arg(from)
                     .arg(from + 999)
                     .arg(schema));
        s.execute();
    }
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double ms(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

void measure(BenchMain& main, pelmar::SessionTab* tab)
{
    QTreeView* tree = tab->tvObject;
    std::vector<double> load, filter, key, expand;
    tab->edSearch->clear();
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer t;
        t.start();
        main.LoadObjectTree(tab, tab->con.get());
        tree->viewport()->repaint();
        load.push_back(ms(t) / 1e3);
        QApplication::processEvents();
    }
    const QAbstractItemModel* model = tree->model();
    const int tables = model->rowCount() > 0 ? model->rowCount(model->index(0, 0)) : 0;

    const QString text = "TABLE_5";
    for (int i = 0; i < kRuns; ++i) {
        // From the full tree to the tables whose names hold "table_5".
        tab->edSearch->clear();
        main.browser().FillObjectTree(tab);
        QApplication::processEvents();
        tab->edSearch->setText(text);
        QElapsedTimer t;
        t.start();
        main.browser().FillObjectTree(tab);
        tree->viewport()->repaint();
        filter.push_back(ms(t));
        QApplication::processEvents();

        // The same text typed key by key, each key a rebuild: the slowest.
        tab->edSearch->clear();
        main.browser().FillObjectTree(tab);
        double slowest = 0;
        for (int n = 1; n <= text.size(); ++n) {
            tab->edSearch->setText(text.left(n));
            t.restart();
            main.browser().FillObjectTree(tab);
            tree->viewport()->repaint();
            slowest = std::max(slowest, ms(t));
            QApplication::processEvents();
        }
        key.push_back(slowest);
    }

    // Expanding a table (its columns, constraints and indexes read), a
    // different table each run.
    tab->edSearch->clear();
    main.browser().FillObjectTree(tab);
    QApplication::processEvents();
    const QModelIndex tablesNode = model->index(0, 0);
    const int shown = model->rowCount(tablesNode);
    for (int i = 0; tablesNode.isValid() && i < kRuns && i < shown; ++i) {
        const QModelIndex node = model->index(shown / 2 + i, 0, tablesNode);
        QElapsedTimer t;
        t.start();
        tree->expand(node);
        tree->viewport()->repaint();
        expand.push_back(ms(t));
        QApplication::processEvents();
    }

    std::printf("object_tree tables=%d load_seconds=%.3f filter_ms=%.1f key_ms=%.1f expand_ms=%.1f\n", tables,
                median(load), median(filter), median(key), expand.empty() ? 0.0 : median(expand));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    bench::useOffscreenDataFolder(home);
    QApplication app(argc, argv);
    if (!bench::postgresGiven("object_tree"))
        return 1;
    prepare(10000, "public");
    prepare(100000, "bench100k");

    pelmar::ScriptedPrompts prompts;
    prompts.setDefaultAnswer("saveChanges", pelmar::Answer::No);
    pelmar::Tdm dm(prompts);
    BenchMain main(dm);
    main.findChild<QTimer*>("tiOpen")->stop();
    main.resize(1280, 800);
    main.show();
    main.findChild<QTimer*>("tiOpen")->stop();
    dm.GetConfigIniFile()->WriteBool("General", "ShowObjectInspector", true);

    bench::openPostgres(main, dm, QStringLiteral("bench"));
    pelmar::SessionTab* tab = main.activeSessionTab();
    if (!tab || !tab->con) {
        std::fprintf(stderr, "object_tree: the connection did not open\n");
        return 1;
    }
    QApplication::processEvents();
    for (const char* schema : {"public", "bench100k"}) {
        tab->con->setOption("SCHEMA", schema);
        measure(main, tab);
    }
    for (const auto& a : prompts.unexpected())
        std::fprintf(stderr, "prompt %s: %s\n", qPrintable(a.id), qPrintable(a.text));
    main.FormClose();
    return 0;
}
