#pragma once
// SessionJournal keeps the editor journal of the main window: what every
// editor holds goes to the journal in the data folder within a second of a
// change, written on a thread of its own so typing never waits for the disk;
// the orderly close writes which connection tabs and editors were open; the
// next start reopens them (restore), and after a crash or a kill says so in
// the restored editors' status logs.

#include "app/windows/window_part.h"
#include "core/editor_journal.h"

#include <QHash>
#include <QPointer>
#include <QTimer>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace pelmar
{

class EditorTab;

// Writes journals on its own thread, always the newest one handed over.
class JournalWriter
{
public:
    explicit JournalWriter(QString path);
    ~JournalWriter(); // writes what is still pending, then ends the thread
    void post(EditorJournal journal);
    // Blocks until everything posted so far is on disk (or failed).
    void flush();
    QString lastError() const;

private:
    void loop();
    const QString path_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::optional<EditorJournal> pending_;
    bool writing_ = false;
    bool stop_ = false;
    QString lastError_;
    std::thread thread_;
};

class SessionJournal : public WindowPart
{
public:
    // The journal lives in the window's data folder (known after FormCreate).
    explicit SessionJournal(Tmain& window);
    ~SessionJournal() override;

    QString path() const;
    // Follows an editor's text, caret and end.
    void watch(EditorTab* tab);
    // The editor is about to close, after its save question: at the orderly
    // close it is remembered as it is now; otherwise it leaves the journal.
    void editorClosing(EditorTab* tab);
    // Around the orderly close of the window; `closed` false when a save
    // question was refused and the window stays.
    void beginClose();
    void endClose(bool closed);
    // At start: reopens the connections and editors of the journal unless
    // the preferences turned that off. True when it reopened any.
    bool restore();
    // Writes the journal now and waits until it is on disk (tests, close).
    void flush();

    // The most a change waits before its journal write starts.
    static constexpr int kWriteDelayMs = 300;

private:
    void changed(EditorTab* tab, bool text);
    void writeSoon();
    void writeNow();
    EditorJournal snapshot();
    JournalEditor record(EditorTab* tab, bool withText);
    bool restoreConnection(const QString& name, const QList<JournalEditor>& editors, bool crashed);

    std::unique_ptr<JournalWriter> writer_;
    QTimer timer_;
    // The last record of each editor; `stale` ones read their text again.
    struct Entry {
        JournalEditor editor;
        bool stale = true;
    };
    QHash<EditorTab*, Entry> entries_;
    // Editors of the orderly close, and editors of connections that could
    // not be reopened (kept until they can).
    QList<JournalEditor> closedAtExit_;
    QList<JournalEditor> unopened_;
    bool closing_ = false;
    bool restoring_ = false;
    bool closed_ = false; // the orderly close wrote the last journal
};

} // namespace pelmar
