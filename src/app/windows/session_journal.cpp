/*
 * Keeps a recovery record of the open editors. SessionJournal gathers each watched editor's
 * connection, caption, file, caret and text into an EditorJournal. A single-shot timer batches
 * changes, and the journal goes to JournalWriter, which writes it on its own thread and keeps only
 * the newest one waiting. beginClose and endClose bracket the orderly close: its journal holds the
 * closed editors marked orderlyClose, and later writes are held back. restore reads the journal at
 * start and reopens connections and editors; editors it could not reopen stay in unopened_ and so
 * in every later journal.
 */
#include "app/windows/session_journal.h"

#include "app/dm.h"
#include "app/windows/editor_tab.h"
#include "app/windows/main_window.h"
#include "app/windows/run_controller.h"
#include "app/windows/session_controller.h"
#include "app/windows/session_tab.h"
#include "app/windows/window_tabs.h"
#include "core/atomic_file.h"
#include "core/error.h"
#include "core/ini_file.h"
#include "core/preference_keys.h"
#include "core/text_file.h"
#include "platform/ui/prompts.h"
#include "platform/ui/sql_editor.h"

#include <QFileInfo>

namespace pelmar
{

// ---- JournalWriter ----

JournalWriter::JournalWriter(QString path) : path_(std::move(path)), thread_([this] { loop(); }) {}

// stop_ is set under the lock so loop() sees it. The loop returns only once pending_ is empty, so
// a journal posted before destruction is still written before join returns.
JournalWriter::~JournalWriter()
{
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

// Replaces any journal the thread has not taken yet. Two quick posts give one write, of the
// second.
void JournalWriter::post(EditorJournal journal)
{
    {
        std::lock_guard lock(mutex_);
        pending_ = std::move(journal);
    }
    wake_.notify_all();
}

// Waits on idle_ until nothing is pending and no write runs. A failed write counts as done, and
// its message is left in lastError_.
void JournalWriter::flush()
{
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return !pending_ && !writing_; });
}

QString JournalWriter::lastError() const
{
    std::lock_guard lock(mutex_);
    return lastError_;
}

void JournalWriter::loop()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        // wait releases the lock, and the write below runs unlocked, so post() never waits on the
        // disk.
        wake_.wait(lock, [this] { return pending_ || stop_; });
        if (!pending_)
            return; // stopping with nothing left to write
        EditorJournal journal = std::move(*pending_);
        pending_.reset();
        writing_ = true;
        // While this write runs the UI thread may post a newer journal; it becomes pending_ and is
        // written on the next turn.
        lock.unlock();
        QString error;
        try {
            writeJournal(path_, journal);
        } catch (const std::exception& e) {
            error = errorMessage(e);
        }
        lock.lock();
        writing_ = false;
        lastError_ = error;
        // Idle is signalled only when no newer journal arrived meanwhile, because flush must wait
        // for that one as well.
        if (!pending_)
            idle_.notify_all();
    }
}

// ---- SessionJournal ----

SessionJournal::SessionJournal(Tmain& window) : WindowPart(window), writer_(std::make_unique<JournalWriter>(path()))
{
    // Single-shot: each timeout writes one snapshot, and writeSoon arms it again for the next
    // change.
    timer_.setSingleShot(true);
    timer_.setInterval(kWriteDelayMs);
    connect(&timer_, &QTimer::timeout, this, [this] { writeNow(); });
}

SessionJournal::~SessionJournal()
{
    // A change still waiting on the timer is not posted here; only flush() writes it out.
    timer_.stop();
    writer_.reset(); // what was posted still reaches the disk
}

QString SessionJournal::path() const
{
    // No separator is added between the folder and kJournalFileName.
    return dm_.AppDataFolder + QString::fromLatin1(kJournalFileName);
}

void SessionJournal::watch(EditorTab* tab)
{
    // A new entry starts stale, so the first snapshot that includes this tab reads its whole text.
    entries_.insert(tab, Entry{});
    connect(tab->seSQL, &SqlEditor::textChanged, this, [this, tab] { changed(tab, true); });
    connect(tab->seSQL, &SqlEditor::cursorPositionChanged, this, [this, tab] { changed(tab, false); });
    // The pointer is used here only as a hash key and is never dereferenced. The next journal
    // simply no longer lists the tab.
    connect(tab, &QObject::destroyed, this, [this, tab] {
        entries_.remove(tab);
        writeSoon();
    });
    writeSoon();
}

// Only text changes mark the entry stale. Caret moves trigger a write too, but they reuse the
// stored text, so they cost no copy of the document.
void SessionJournal::changed(EditorTab* tab, bool text)
{
    auto it = entries_.find(tab);
    if (it == entries_.end())
        return;
    if (text)
        it->stale = true;
    writeSoon();
}

// At the orderly close the record is taken with its text read fresh, stale or not, and kept for
// endClose.
void SessionJournal::editorClosing(EditorTab* tab)
{
    auto it = entries_.find(tab);
    if (it == entries_.end())
        return;
    if (closing_)
        closedAtExit_.append(record(tab, true));
    entries_.erase(it);
    writeSoon();
}

// While closing_ is set, writeSoon and writeNow do nothing. Tabs closing one by one therefore
// produce no intermediate journals.
void SessionJournal::beginClose()
{
    closing_ = true;
    closed_ = false;
    closedAtExit_.clear();
}

// A completed close writes one final journal: the closedAtExit_ records plus unopened_, marked
// orderlyClose. It is written synchronously.
void SessionJournal::endClose(bool closed)
{
    closing_ = false;
    if (!closed) {
        // The window stays: the editors it closed are gone for good, the
        // others go on as before.
        closedAtExit_.clear();
        writeSoon();
        return;
    }
    timer_.stop();
    EditorJournal j;
    j.orderlyClose = true;
    j.editors = closedAtExit_ + unopened_;
    closedAtExit_.clear();
    entries_.clear();
    closed_ = true; // the tabs that go now leave it as it is
    writer_->post(std::move(j));
    // Blocks until the final journal is on disk before endClose returns.
    writer_->flush();
}

// After the close, writeNow posts nothing, so this only waits for what was posted earlier.
void SessionJournal::flush()
{
    writeNow();
    writer_->flush();
}

void SessionJournal::writeSoon()
{
    // Not restarted by further changes: a change waits at most the delay.
    if (!restoring_ && !closing_ && !closed_ && !timer_.isActive())
        timer_.start();
}

// Stopping the timer cancels a write that is still due, since the snapshot posted now covers it.
void SessionJournal::writeNow()
{
    timer_.stop();
    if (closing_ || closed_)
        return;
    writer_->post(snapshot());
}

// entries_[tab] inserts a fresh, stale entry for an unknown tab. The stored JournalEditor keeps
// the last text read, so an editor that is not stale is recorded with that older copy.
JournalEditor SessionJournal::record(EditorTab* tab, bool withText)
{
    Entry& entry = entries_[tab];
    JournalEditor& e = entry.editor;
    e.connection = tabs_.connectionNameOf(tab);
    e.modified = tab->isModified();
    e.caption = tab->title();
    e.fileName = tab->isFileBound() ? window_.EditorParams().GetEditorFileName(tab->seSQL) : QString();
    tab->seSQL->getCursorPosition(&e.caretLine, &e.caretIndex);
    if (withText || entry.stale) {
        e.text = tab->seSQL->text();
        entry.stale = false;
    }
    return e;
}

// Walks the session tabs and their editor pages in display order, skipping unwatched tabs. Editors
// of connections that could not be reopened are appended last.
EditorJournal SessionJournal::snapshot()
{
    EditorJournal j;
    for (int s = 0; s < tabs_.sessions()->count(); ++s) {
        SessionTab* session = tabs_.sessionTab(tabs_.sessions()->widget(s));
        if (!session || !session->pcEditors)
            continue;
        for (int i = 0; i < session->pcEditors->count(); ++i) {
            auto* tab = tabs_.editorTab(session->pcEditors->widget(i));
            if (tab && entries_.contains(tab))
                j.editors.append(record(tab, false));
        }
    }
    j.editors += unopened_;
    return j;
}

// An unreadable journal is only reported under its set-aside name. With no editors, or with
// restoring off in the config, nothing reopens and unopened_ stays empty.
bool SessionJournal::restore()
{
    bool found = false;
    QString setAside;
    const EditorJournal j = readJournal(path(), &found, &setAside);
    if (!setAside.isEmpty())
        prompts().message(QStringLiteral("journalSetAside"),
                          QStringLiteral("The editors of the last session could not be read back. The file "
                                         "was kept as \"%1\"; the start goes on without it.")
                              .arg(setAside),
                          MessageKind::Warning);
    if (j.editors.isEmpty() || !prefs::readRestoreEditors(*dm_.GetConfigIniFile()))
        return false;
    // A crash means a journal existed but was not written by the orderly close, for instance one
    // the timer wrote before a kill. A missing file never counts as a crash.
    const bool crashed = found && !j.orderlyClose;
    bool any = false;
    // Keeps watch() and the text loading of the reopened editors from arming the timer until the
    // final writeNow.
    restoring_ = true;
    for (const QString& name : j.connections()) {
        QList<JournalEditor> editors;
        for (const JournalEditor& e : j.editors)
            if (e.connection == name)
                editors.append(e);
        if (restoreConnection(name, editors, crashed))
            any = true;
        else
            unopened_ += editors;
    }
    restoring_ = false;
    // What came back and what did not are both in the journal at once.
    writeNow();
    return any;
}

// A name no longer in the connection store fails here. restore then keeps its editors in
// unopened_.
bool SessionJournal::restoreConnection(const QString& name, const QList<JournalEditor>& editors, bool crashed)
{
    if (!dm_.GetSessionIniFile()->SectionExists(name))
        return false;
    SessionTab* session = tabs_.sessionNamed(name);
    if (!session) {
        // Connecting as the connection manager's Connect does; its errors
        // are shown on the way, and a tab that did not connect goes again.
        try {
            session = window_.NewSessionTab(name);
        } catch (const std::exception& e) {
            session = nullptr;
            window_.ShowError(errorMessage(e));
        }
        // A thrown error and a null result both count as failure, and any tab left under that name
        // is removed.
        if (!session) {
            if (QWidget* page = window_.GetSessionTab(name))
                window_.sessions().removeSessionTab(page);
            return false;
        }
    }
    if (!session || !session->pcEditors)
        return false;
    PageControl* pc = session->pcEditors;
    // The new tab's first editor takes the first one when it is still empty.
    auto* fresh = pc->count() == 1 ? tabs_.editorTab(pc->widget(0)) : nullptr;
    // Example: a new session tab with one empty editor reuses it for the first record; if that
    // editor holds text, every record gets a new tab.
    if (fresh && !fresh->seSQL->text().isEmpty())
        fresh = nullptr;
    for (const JournalEditor& e : editors) {
        EditorTab* tab = fresh ? fresh : window_.NewEditorTab(pc, QString());
        fresh = nullptr;
        if (!tab) {
            unopened_.append(e); // no free editor slot left
            continue;
        }
        tab->seSQL->setText(e.text);
        // Clearing the undo buffer keeps Undo from taking the restored text back out.
        tab->seSQL->SendScintilla(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
        tab->seSQL->setCursorPosition(e.caretLine, e.caretIndex);
        if (!e.fileName.isEmpty()) {
            tab->setFileBound(true);
            window_.EditorParams().SetEditorParams(tab->seSQL, e.fileName,
                                                   window_.EditorParams().GetEditorParams(tab->seSQL));
            tab->setTitle(QFileInfo(e.fileName).fileName());
            // A later save writes the file the way it is written now.
            try {
                // If the file cannot be read, fileFormat keeps whatever NewEditorTab gave it.
                tab->fileFormat = decodeText(readWholeFile(e.fileName)).format;
            } catch (const std::exception&) {
            }
        }
        // The stored flag is applied after the text and file are set, so it is the one that holds.
        tab->setModified(e.modified);
        if (crashed && e.modified)
            window_.runs().addNoteLine(tab,
                                       QStringLiteral("Unsaved text of this editor was restored: Pelmar did not close "
                                                      "normally last time."));
        // Marked stale so the next snapshot reads the restored text from the editor.
        entries_[tab].stale = true;
    }
    window_.UpdateCommitButtons();
    return true;
}

} // namespace pelmar
