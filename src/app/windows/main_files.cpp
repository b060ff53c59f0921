// SQL files: opening into a new editor and saving an editor's text.
#include "app/dm.h"
#include "app/windows/editor_tab.h"
#include "app/windows/main_window.h"
#include "app/windows/session_tab.h"
#include "core/atomic_file.h"
#include "core/text_file.h"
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

bool Tmain::IsTextFile(const QString& path)
{
    return pelmar::IsTextFile(path);
}

void Tmain::acOpenSQLExecute()
{
    if (pcSessions->count() == 0)
        return;
    FileRequest r;
    r.title = QStringLiteral("Open");
    r.filter = QStringLiteral("SQL Files (*.sql);;Text Files (*.txt);;All Formats (*)");
    r.defaultSuffix = QStringLiteral("sql");
    const auto chosen = prompts().openFile(QStringLiteral("odSQL"), r);
    if (!chosen || chosen->isEmpty())
        return;
    if (!IsTextFile(*chosen)) {
        prompts().message(QStringLiteral("notTextFile"), QStringLiteral("Not a text file!"));
        return;
    }
    // Read before the tab exists: an unreadable file leaves no empty tab.
    const DecodedText decoded = decodeText(readWholeFile(*chosen));
    PageControl* pc = GetEditorPageControl();
    const QString name = QFileInfo(*chosen).fileName();
    TEditorTab* tab = NewEditorTab(pc, name);
    if (!tab)
        return;
    tab->Tag = 1;
    EditorParams.SetEditorParams(tab->seSQL, *chosen, EditorParams.GetEditorParams(tab->seSQL));
    tab->fileFormat = decoded.format;
    tab->seSQL->setText(decoded.text);
    tab->seSQL->setCursorPosition(0, 0);
    // Undo starts from the file's text, not from an empty editor.
    tab->seSQL->SendScintilla(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
    // A file just opened is not modified.
    pc->setCaption(pc->indexOf(tab), name);
    UpdateCommitButtons();
}

void Tmain::acSaveSQLExecute()
{
    if (TEditorTab* tab = activeEditorTab())
        SaveSQLFile(tab);
}

bool Tmain::SaveSQLFile(TEditorTab* tab)
{
    PageControl* pc = nullptr;
    for (QWidget* w = tab->parentWidget(); w && !pc; w = w->parentWidget())
        pc = qobject_cast<PageControl*>(w);
    const int index = pc ? pc->indexOf(tab) : -1;
    const QString caption = pc ? pc->caption(index) : QString();

    FileRequest r;
    r.title = QStringLiteral("Save As");
    r.filter = QStringLiteral("SQL files (*.sql)");
    r.defaultSuffix = QStringLiteral("sql");
    r.fileName = EditorParams.GetEditorFileName(tab->seSQL);
    if (r.fileName.isEmpty())
        r.fileName = caption.contains(QLatin1Char('*')) ? caption.left(caption.size() - 2) : caption;

    bool saved = false;
    QString path;
    if (tab->Tag == 1) {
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
            EditorParams.SetEditorParams(tab->seSQL, path, EditorParams.GetEditorParams(tab->seSQL));
            tab->Tag = 1;
            saved = true;
        }
    }
    if (saved && pc)
        pc->setCaption(index, QFileInfo(path).fileName());
    UpdateCommitButtons();
    return saved;
}

void Tmain::pmSaveAsClick()
{
    performClick(buSaveSQL);
}

} // namespace pelmar
