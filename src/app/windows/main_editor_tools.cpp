// Editor tools: the editor's context menu, quote replacement, editing the
// result grid, and the find dialog.
#include "app/dm.h"
#include "app/images.h"
#include "app/windows/editor_tab.h"
#include "app/windows/find_dialog.h"
#include "app/windows/grid_editing.h"
#include "app/windows/main_window.h"
#include "app/windows/production_guard.h"
#include "app/windows/session_tab.h"
#include "core/error.h"
#include "platform/ui/prompts.h"
#include "platform/ui/sql_editor.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QTableView>

namespace pelmar
{

namespace
{

// The editor tab an editor belongs to (editor, memo panel, editor tab).
TEditorTab* editorTabOf(QWidget* w)
{
    for (; w; w = w->parentWidget())
        if (auto* tab = qobject_cast<TEditorTab*>(w))
            return tab;
    return nullptr;
}

} // namespace

void Tmain::showFindDialog(SqlEditor* editor)
{
    if (!findDialog)
        findDialog = new FindDialog(this);
    findDialog->setEditor(editor);
    findDialog->rbDown->setChecked(true);
    findDialog->show();
    findDialog->raise();
    findDialog->activateWindow();
    findDialog->edFind->setFocus();
    findDialog->edFind->selectAll();
}

void Tmain::showEditorMenu(SqlEditor* editor, const QPoint& pos)
{
    if (!pmEditor) {
        pmEditor = new QMenu(this);
        pmEditor->setObjectName(QStringLiteral("pmEditor"));
        miChangeQuote =
            pmEditor->addAction(dm().imListSmall().icon(23), QStringLiteral("Replace \"qoutes\" with 'qoutes'"));
        miChangeQuote->setObjectName(QStringLiteral("miChangeQuote"));
        N1 = pmEditor->addSeparator();
        N1->setObjectName(QStringLiteral("N1"));
        miSelectForUpdate = pmEditor->addAction(QStringLiteral("Select for update?"));
        miSelectForUpdate->setObjectName(QStringLiteral("miSelectForUpdate"));
        miSelectForUpdate->setCheckable(true);
        connect(miChangeQuote, &QAction::triggered, this, [this] { runGuarded([this] { miChangeQuoteClick(); }); });
        connect(miSelectForUpdate, &QAction::triggered, this,
                [this] { runGuarded([this] { miSelectForUpdateClick(); }); });
        connect(pmEditor, &QMenu::aboutToShow, this, [this] { runGuarded([this] { pmEditorPopup(); }); });
    }
    pmEditorPopupComponent = editor;
    if (editorMenuHook) {
        pmEditorPopup(); // a real popup runs it from aboutToShow
        editorMenuHook(*pmEditor);
        return;
    }
    pmEditor->exec(editor->mapToGlobal(pos));
}

void Tmain::pmEditorPopup()
{
    TEditorTab* tab = editorTabOf(pmEditorPopupComponent);
    const bool on = tab && tab->editing && tab->editing->isOn();
    miSelectForUpdate->setChecked(on);
    miSelectForUpdate->setIcon(on ? dm().imListSmall().icon(0) : QIcon());
    miSelectForUpdate->setProperty("picture", on ? 0 : -1);
}

void Tmain::miChangeQuoteClick()
{
    auto* editor = qobject_cast<SqlEditor*>(pmEditorPopupComponent.data());
    if (!editor)
        return;
    QString text = editor->text();
    if (!text.contains(QLatin1Char('"')))
        return;
    text.replace(QLatin1Char('"'), QLatin1Char('\''));
    // Kept undoable: the whole text is replaced in one step.
    int line = 0, index = 0;
    editor->getCursorPosition(&line, &index);
    editor->beginUndoAction();
    editor->selectAll();
    editor->replaceSelectedText(text);
    editor->endUndoAction();
    editor->setCursorPosition(line, index);
}

void Tmain::miSelectForUpdateClick()
{
    TEditorTab* tab = editorTabOf(pmEditorPopupComponent);
    if (!tab || !tab->cxDataGrid)
        return;
    // The tab's own state decides (the menu's mark was copied from it when
    // the menu opened; Qt has already flipped the mark of a checkable item).
    const bool on = !(tab->editing && tab->editing->isOn());
    if (on && !gridEditsAllowed(prompts(), sessionOf(tab)))
        return;
    if (!tab->editing) {
        QPointer<TEditorTab> guard(tab);
        tab->editing = new GridEditing(
            tab->cxDataGrid, prompts(),
            [this, guard](const QString& description, std::function<void(db::Connection&)> work,
                          std::function<void(const QString&)> done) {
                TSessionTab* session = guard ? sessionOf(guard) : nullptr;
                if (!session || !session->worker)
                    throw Error(QStringLiteral("The connection of this editor is closed."));
                runOnConnection(session, description, std::move(work), std::move(done));
            },
            tab);
    }
    // The switch always toggles; a result that cannot be edited says why at
    // the first edit. Switching off writes what was edited first.
    QPointer<GridEditing> editing = tab->editing;
    if (!on && !postGridEdits(tab, [editing] {
            if (editing)
                editing->setOn(false);
        }))
        return;
    tab->editing->setOn(on);
}

bool Tmain::postGridEdits(TEditorTab* tab, std::function<void()> then)
{
    GridEditing* editing = tab->editing;
    if (!editing || !editing->isOn())
        return true;
    // A cell still being edited gives its value to the model first.
    if (QWidget* focus = QApplication::focusWidget(); focus && tab->cxDataGrid->isAncestorOf(focus))
        tab->cxDataGrid->view()->setFocus();
    if (!editing->hasPending())
        return true;
    auto connection = std::make_shared<QMetaObject::Connection>();
    auto failed = std::make_shared<bool>(false);
    QPointer<GridEditing> guard(editing);
    *connection =
        connect(editing, &GridEditing::written, this, [this, connection, failed, guard, then](const QString& error) {
            if (!error.isEmpty())
                *failed = true; // the write's own message has been shown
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
