// SQL files: opening one into a new editor and saving an editor's text.
#include "app/windows/files_controller.h"

#include "app/dm.h"
#include "app/windows/editor_tab.h"
#include "app/windows/main_window.h"
#include "app/windows/window_tabs.h"
#include "core/atomic_file.h"
#include "core/text_file.h"
#include "platform/ui/page_control.h"
#include "platform/ui/prompts.h"
#include "platform/ui/sql_editor.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace pelmar
{

namespace
{

// Where the save dialog starts: the preferred SQL folder, or without one
// the user's documents folder (the home folder when there is none).
QString sqlSaveFolder(const QString& preferred)
{
    if (!preferred.isEmpty() && QFileInfo(preferred).isDir())
        return preferred;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

} // namespace

void FilesController::openFile()
{
    if (tabs_.sessions()->count() == 0)
        return;
    FileRequest r;
    r.title = QStringLiteral("Open");
    r.filter = QStringLiteral("SQL Files (*.sql);;Text Files (*.txt);;All Formats (*)");
    r.defaultSuffix = QStringLiteral("sql");
    const auto chosen = prompts().openFile(QStringLiteral("odSQL"), r);
    if (!chosen || chosen->isEmpty())
        return;
    if (!pelmar::IsTextFile(*chosen)) {
        prompts().message(QStringLiteral("notTextFile"), QStringLiteral("Not a text file!"));
        return;
    }
    // Read before the tab exists: an unreadable file leaves no empty tab.
    const DecodedText decoded = decodeText(readWholeFile(*chosen));
    PageControl* pc = tabs_.activeEditors();
    const QString name = QFileInfo(*chosen).fileName();
    EditorTab* tab = window_.NewEditorTab(pc, name);
    if (!tab)
        return;
    tab->setFileBound(true);
    window_.EditorParams().SetEditorParams(tab->seSQL, *chosen, window_.EditorParams().GetEditorParams(tab->seSQL));
    tab->fileFormat = decoded.format;
    tab->seSQL->setText(decoded.text);
    tab->seSQL->setCursorPosition(0, 0);
    // Undo starts from the file's text, not from an empty editor.
    tab->seSQL->SendScintilla(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
    // A file just opened is not modified.
    tab->setModified(false);
    window_.UpdateCommitButtons();
}

void FilesController::saveActive()
{
    if (EditorTab* tab = tabs_.activeEditorTab())
        window_.SaveSQLFile(tab);
}

bool FilesController::SaveSQLFile(EditorTab* tab)
{
    FileRequest r;
    r.title = QStringLiteral("Save As");
    r.filter = QStringLiteral("SQL files (*.sql)");
    r.defaultSuffix = QStringLiteral("sql");
    r.fileName = window_.EditorParams().GetEditorFileName(tab->seSQL);
    if (r.fileName.isEmpty())
        r.fileName = tab->title();

    bool saved = false;
    QString path;
    if (tab->isFileBound()) {
        // The tab's own file, written the way it was read. A failed write
        // throws before anything changes, so the old file and the mark stay.
        path = r.fileName;
        writeFileAtomically(path, encodeLines(tab->seSQL->textLines(), tab->fileFormat), userFileMode());
        saved = true;
    } else {
        r.directory = sqlSaveFolder(dm_.SqlDirectory);
        const int lineEnding = dm_.LineEnding;
        const auto chosen = prompts().saveFile(QStringLiteral("sdSQL"), r);
        if (chosen && !chosen->isEmpty()) {
            path = *chosen;
            TextFileFormat format; // UTF-8 without a byte-order mark
            format.lineBreak = lineBreakOfPreference(lineEnding);
            // Written to a temporary file and renamed over the old one.
            writeFileAtomically(path, encodeLines(tab->seSQL->textLines(), format), userFileMode());
            // Later saves write the file the way this one did.
            tab->fileFormat = format;
            window_.EditorParams().SetEditorParams(tab->seSQL, path,
                                                   window_.EditorParams().GetEditorParams(tab->seSQL));
            tab->setFileBound(true);
            saved = true;
        }
    }
    if (saved) {
        tab->setTitle(QFileInfo(path).fileName());
        tab->setModified(false);
    }
    window_.UpdateCommitButtons();
    return saved;
}

} // namespace pelmar
