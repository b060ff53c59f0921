// Completion benchmark: a PostgreSQL database with 10,000 tables, opened in
// the real main window (offscreen). Measures the time from a key typed in
// the editor to the completion list shown: each key of "bench_table_12"
// after "select * from ", and Ctrl+Space after "from " (the whole list).
// Prints: completion tables=<n> key_ms_median=<m> key_ms_max=<x> ctrl_space_ms=<c>

#include "app/dm.h"
#include "app/windows/editor_tab.h"
#include "app/windows/main_window.h"
#include "app/windows/session_tab.h"
#include "app/windows/sql_completion.h"
#include "core/ini_file.h"
#include "core/scrambler.h"
#include "platform/db/command.h"
#include "platform/db/connection.h"
#include "platform/ui/sql_editor.h"
#include "window_bench.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace
{

// Each of the 10,000 tables is named bench_table_<i> for i from 1 to kTables, so typing
// "bench_table_12" after "from " narrows a list of that size.
constexpr int kTables = 10000;

using bench::BenchMain;
using bench::env;

// The tables of the object tree benchmark, made once.
void prepare()
{
    // The connection takes its settings from the PELMAR_PG_* environment variables through
    // bench::env.
    pelmar::db::Connection c;
    c.setProviderName("PostgreSQL");
    c.setServer(env("PELMAR_PG_HOST"));
    c.setPort(env("PELMAR_PG_PORT").toInt());
    c.setUserName(env("PELMAR_PG_USER"));
    c.setPassword(env("PELMAR_PG_PASSWORD"));
    c.setDatabase(env("PELMAR_PG_DB"));
    // With autocommit on, each DO block is committed as soon as it runs.
    c.setAutoCommit(true);
    c.connect();
    // Tables are made in blocks of 1000, one server-side loop per statement: from=1 makes tables 1
    // to 1000 and from=9001 makes 9001 to 10000, so there are 10 statements in all. "if not
    // exists" lets a second run skip tables that are already there.
    for (int from = 1; from <= kTables; from += 1000) {
        pelmar::db::Statement s(&c);
        s.setSql(QString("do $$ begin for i in %1..%2 loop"
                         " execute format('create table if not exists bench_table_%s (id int, name text)', i);"
                         " end loop; end $$")
                     .arg(from)
                     .arg(from + 999));
        s.execute();
    }
}

// Time from sending the key to the list being shown.
double keyToList(QWidget* editor, pelmar::SqlCompletion* completion, int key, Qt::KeyboardModifiers mods,
                 const QString& text)
{
    bool shown = false;
    // The handler is connected before the key is sent, so a listShown emitted while sendEvent is
    // still running is also caught. It captures `shown` by reference, so it is disconnected before
    // returning.
    auto c = QObject::connect(completion, &pelmar::SqlCompletion::listShown, [&] { shown = true; });
    QElapsedTimer t;
    t.start();
    QKeyEvent down(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(editor, &down);
    // The event loop is polled in steps of at most 1 ms until the list shows, for up to 5000 ms.
    while (!shown && t.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 1);
    // The time is read before the release is sent, so handling the release is not counted.
    const double ms = double(t.nsecsElapsed()) / 1e6;
    QKeyEvent up(QEvent::KeyRelease, key, mods, text);
    QApplication::sendEvent(editor, &up);
    QObject::disconnect(c);
    // -1 marks a key whose list did not show within 5 s.
    return shown ? ms : -1;
}

} // namespace

int main(int argc, char** argv)
{
    // The temporary data folder is set up before QApplication is created and is removed when main
    // returns.
    QTemporaryDir home;
    bench::useOffscreenDataFolder(home);
    QApplication app(argc, argv);
    if (!bench::postgresGiven("completion"))
        return 1;
    prepare();

    pelmar::ScriptedPrompts prompts;
    // A saveChanges prompt, such as one raised by FormClose at the end, is answered No by the
    // script.
    prompts.setDefaultAnswer("saveChanges", pelmar::Answer::No);
    pelmar::Tdm dm(prompts);
    BenchMain main(dm);
    // The tiOpen timer is stopped both before and after show(), so it stays stopped whatever
    // show() does.
    main.findChild<QTimer*>("tiOpen")->stop();
    main.setGeometry(QGuiApplication::primaryScreen()->availableGeometry().adjusted(20, 40, -20, -20));
    main.show();
    main.findChild<QTimer*>("tiOpen")->stop();
    bench::openPostgres(main, dm, QStringLiteral("bench"));
    // No active editor tab means openPostgres did not get a session open.
    pelmar::EditorTab* tab = main.activeEditorTab();
    if (!tab) {
        std::fprintf(stderr, "completion: the connection did not open\n");
        return 1;
    }
    pelmar::SqlEditor* editor = tab->seSQL;
    editor->setFocus();
    // Pending events are handled here so the focus change and layout are finished before any
    // timing starts.
    QApplication::processEvents();

    // Ctrl+Space after "from ": every table (the list's limit) at once.
    editor->setText("select * from ");
    // Column 14 is the length of "select * from ", so the cursor sits after the trailing space.
    editor->setCursorPosition(0, 14);
    const double ctrlSpace = keyToList(editor, &main.completion(), Qt::Key_Space, Qt::ControlModifier, " ");
    const int entries = int(main.completion().lastList().size());
    // Only a press of Escape is sent after the Ctrl+Space list, before the typing runs begin.
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(editor, &esc);

    std::vector<double> keys;
    // Three runs of the 14 keys of "bench_table_12" give 42 samples. Each run resets the text, so
    // every run types the same prefixes.
    for (int run = 0; run < 3; ++run) {
        editor->setText("select * from ");
        editor->setCursorPosition(0, 14);
        for (QChar ch : QString("bench_table_12")) {
            // Qt::Key_A to Key_Z and Key_0 to Key_9 are consecutive. So 'c' maps to Key_A + 2 =
            // Key_C, '1' maps to Key_0 + 1, and '_' falls to Key_Underscore.
            const int key = ch.isLetter()  ? Qt::Key_A + (ch.toLower().unicode() - 'a')
                            : ch.isDigit() ? Qt::Key_0 + (ch.unicode() - '0')
                                           : Qt::Key_Underscore;
            keys.push_back(keyToList(editor, &main.completion(), key, Qt::NoModifier, QString(ch)));
        }
    }
    // After sorting, keys[size / 2] is the median; with 42 samples it is keys[21], the upper
    // middle value. Any -1 timeouts sort to the front.
    std::sort(keys.begin(), keys.end());
    std::printf("completion tables=%d list_entries_ctrl_space=%d ctrl_space_ms=%.1f key_ms_median=%.1f "
                "key_ms_max=%.1f (keys %zu)\n",
                kTables, entries, ctrlSpace, keys[keys.size() / 2], keys.back(), keys.size());
    std::fflush(stdout);
    // Prompts that no scripted answer covered are listed on stderr.
    for (const auto& a : prompts.unexpected())
        std::fprintf(stderr, "prompt %s: %s\n", qPrintable(a.id), qPrintable(a.text));
    main.FormClose();
    return 0;
}
