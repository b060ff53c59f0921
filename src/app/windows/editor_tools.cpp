// Editor tools: the editor's context menu (quote replacement, editing the
// result grid), writing the grid's edits, and the find dialog.
#include "app/windows/editor_tools.h"

#include "app/dm.h"
#include "app/images.h"
#include "app/windows/editor_tab.h"
#include "app/windows/find_dialog.h"
#include "app/windows/grid_editing.h"
#include "app/windows/main_window.h"
#include "app/windows/production_guard.h"
#include "app/windows/run_controller.h"
#include "app/windows/session_tab.h"
#include "app/windows/window_tabs.h"
#include "core/error.h"
#include "platform/ui/prompts.h"
#include "platform/ui/result_grid.h"
#include "platform/ui/sql_editor.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QTableView>

namespace pelmar
{

// The dialog is created once, as a child of the main window, and reused by every editor; each call
// points it at the given editor, resets the direction to Down and brings it forward with the
// search text selected, so typing replaces it.
void EditorTools::showFindDialog(SqlEditor* editor)
{
    if (!findDialog_)
        findDialog_ = new FindDialog(&window_);
    findDialog_->setEditor(editor);
    findDialog_->rbDown->setChecked(true);
    findDialog_->show();
    findDialog_->raise();
    findDialog_->activateWindow();
    findDialog_->edFind->setFocus();
    findDialog_->edFind->selectAll();
}

void EditorTools::showEditorMenu(SqlEditor* editor, const QPoint& pos)
{
    // The menu and its two actions are built and connected only on the first call; later calls
    // reuse them.
    if (!pmEditor_) {
        pmEditor_ = new QMenu(&window_);
        pmEditor_->setObjectName(QStringLiteral("pmEditor"));
        miChangeQuote_ =
            pmEditor_->addAction(dm_.imListSmall().icon(23), QStringLiteral("Replace \"qoutes\" with 'qoutes'"));
        miChangeQuote_->setObjectName(QStringLiteral("miChangeQuote"));
        QAction* separator = pmEditor_->addSeparator();
        separator->setObjectName(QStringLiteral("N1"));
        miSelectForUpdate_ = pmEditor_->addAction(QStringLiteral("Select for update?"));
        miSelectForUpdate_->setObjectName(QStringLiteral("miSelectForUpdate"));
        miSelectForUpdate_->setCheckable(true);
        connect(miChangeQuote_, &QAction::triggered, this, [this] { runGuarded([this] { miChangeQuoteClick(); }); });
        connect(miSelectForUpdate_, &QAction::triggered, this,
                [this] { runGuarded([this] { miSelectForUpdateClick(); }); });
        connect(pmEditor_, &QMenu::aboutToShow, this, [this] { runGuarded([this] { pmEditorPopup(); }); });
    }
    // Set before the popup, because showing the menu emits aboutToShow and pmEditorPopup reads
    // this editor to set the mark; the click handlers read it too.
    pmEditorPopupComponent_ = editor;
    prompts().popupMenu(*pmEditor_, editor->mapToGlobal(pos));
}

void EditorTools::pmEditorPopup()
{
    EditorTab* tab = WindowTabs::editorOf(pmEditorPopupComponent_);
    const bool on = tab && tab->editing && tab->editing->isOn();
    miSelectForUpdate_->setChecked(on);
    miSelectForUpdate_->setIcon(on ? dm_.imListSmall().icon(0) : QIcon());
    miSelectForUpdate_->setProperty("picture", on ? 0 : -1);
}

void EditorTools::miChangeQuoteClick()
{
    // Null both when the editor was closed after the menu opened (the QPointer clears) and when
    // the component is not a SqlEditor.
    auto* editor = qobject_cast<SqlEditor*>(pmEditorPopupComponent_.data());
    if (!editor)
        return;
    QString text = editor->text();
    if (!text.contains(QLatin1Char('"')))
        return;
    text.replace(QLatin1Char('"'), QLatin1Char('\''));
    // Kept undoable: the whole text is replaced in one step.
    int line = 0, index = 0;
    // Each quote is swapped one for one, so the text keeps its length and line breaks and the
    // saved caret position stays valid: a caret just after the closing quote of "a" has the same
    // index afterwards.
    editor->getCursorPosition(&line, &index);
    editor->beginUndoAction();
    editor->selectAll();
    editor->replaceSelectedText(text);
    editor->endUndoAction();
    editor->setCursorPosition(line, index);
}

void EditorTools::miSelectForUpdateClick()
{
    EditorTab* tab = WindowTabs::editorOf(pmEditorPopupComponent_);
    if (!tab || !tab->cxDataGrid)
        return;
    // The tab's own state decides (the menu's mark was copied from it when
    // the menu opened; Qt has already flipped the mark of a checkable item).
    const bool on = !(tab->editing && tab->editing->isOn());
    // A refusal returns before editing is built or switched, so the tab's state stays as it was.
    if (on && !gridEditsAllowed(prompts(), WindowTabs::sessionOf(tab)))
        return;
    if (!tab->editing) {
        // The runner may be called after the tab is gone, so it holds the tab only through this
        // guard and looks up the session at each write; a closed tab or a session without a worker
        // makes the write throw.
        QPointer<EditorTab> guard(tab);
        tab->editing = new GridEditing(
            tab->cxDataGrid, prompts(),
            [this, guard](const QString& description, std::function<void(db::Connection&)> work,
                          std::function<void(const QString&)> done) {
                SessionTab* session = guard ? WindowTabs::sessionOf(guard) : nullptr;
                if (!session || !session->worker)
                    throw Error(QStringLiteral("The connection of this editor is closed."));
                window_.runs().runOnConnection(session, description, std::move(work), std::move(done));
            },
            tab);
    }
    // The switch always toggles; a result that cannot be edited says why at
    // the first edit. Switching off writes what was edited first.
    QPointer<GridEditing> editing = tab->editing;
    // With edits still pending, postGridEdits starts writing them and returns false. Editing is
    // then switched off from its callback once every write has succeeded, and stays on after a
    // failure.
    if (!on && !postGridEdits(tab, [editing] {
            if (editing)
                editing->setOn(false);
        }))
        return;
    tab->editing->setOn(on);
}

bool EditorTools::postGridEdits(EditorTab* tab, std::function<void()> then)
{
    GridEditing* editing = tab->editing;
    if (!editing || !editing->isOn())
        return true;
    // A cell still being edited gives its value to the model first.
    if (QWidget* focus = QApplication::focusWidget(); focus && tab->cxDataGrid->isAncestorOf(focus))
        tab->cxDataGrid->view()->setFocus();
    if (!editing->hasPending())
        return true;
    // The connection is shared with the lambda so that the lambda can disconnect itself; failed
    // collects errors across the written signals, one signal per completed write.
    auto connection = std::make_shared<QMetaObject::Connection>();
    auto failed = std::make_shared<bool>(false);
    QPointer<GridEditing> guard(editing);
    *connection =
        connect(editing, &GridEditing::written, this, [this, connection, failed, guard, then](const QString& error) {
            if (!error.isEmpty())
                *failed = true; // the write's own message has been shown
            // Each completed write emits written after its in-flight count has gone down, so only
            // the signal of the last outstanding write sees zero. With three pending rows, the
            // first two signals return here; the third disconnects and, if none failed, runs then.
            if (!guard || guard->writesInFlight() > 0)
                return;
            disconnect(*connection);
            if (!*failed)
                runGuarded(then);
        });
    try {
        editing->post();
    } catch (...) {
        disconnect(*connection);
        throw;
    }
    return false;
}

} // namespace pelmar
