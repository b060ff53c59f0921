#pragma once
// The editor journal: what every open editor holds (text, caret, file,
// connection, whether it is unsaved) and whether the program ended in an
// orderly way. The window writes it shortly after every change and at the
// orderly close, and reads it at the next start to reopen the editors. The
// file is JSON; readers ignore members they do not know.

#include <QByteArray>
#include <QList>
#include <QString>

namespace pelmar
{

struct JournalEditor {
    QString connection; // the stored connection's name (its tab's caption)
    QString caption;    // the tab's caption without the modified mark
    QString fileName;   // the bound SQL file; empty: none
    QString text;
    int caretLine = 0;
    int caretIndex = 0;
    bool modified = false;
};

struct EditorJournal {
    // True once the program closed in an orderly way after writing it.
    bool orderlyClose = false;
    // Editors in tab order, connection tab by connection tab.
    QList<JournalEditor> editors;

    // The names of the connections, each once, in the order of their editors.
    QStringList connections() const;

    QByteArray toJson() const;
    // Throws FileError naming what is wrong when `data` is not a journal.
    static EditorJournal fromJson(const QByteArray& data);
};

// The journal's file name in the data folder.
inline constexpr const char* kJournalFileName = "Editors.journal";

// Reads the journal at `path`. A missing file is an empty journal (and
// `found` false). A file that cannot be read as a journal is renamed to
// "<path>.damaged-<timestamp>" (never deleted) and `setAside` gets the new
// name; the result is then empty.
EditorJournal readJournal(const QString& path, bool* found = nullptr, QString* setAside = nullptr);

// Writes the journal atomically, owner-only (0600). Throws FileError.
void writeJournal(const QString& path, const EditorJournal& journal);

} // namespace pelmar
