// Editor tabs: building them, the modified mark, the save question, the tab
// menu and the editor's keys.
#include "app/windows/editor_controller.h"

#include "app/dm.h"
#include "app/windows/editor_tab.h"
#include "app/windows/editor_tools.h"
#include "app/windows/main_window.h"
#include "app/windows/production_guard.h"
#include "app/windows/run_controller.h"
#include "app/windows/script_runner.h"
#include "app/windows/session_journal.h"
#include "app/windows/session_tab.h"
#include "app/windows/sql_completion.h"
#include "app/windows/window_tabs.h"
#include "app/worker.h"
#include "core/font_zoom.h"
#include "platform/db/command.h"
#include "platform/ui/prompts.h"
#include "platform/ui/result_grid.h"
#include "platform/ui/result_model.h"
#include "platform/ui/sql_editor.h"
#include "platform/ui/status_model.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace pelmar
{

void EditorController::connectEditorPageControl(PageControl* pc)
{
    // The page control asks this before closing a page; ok stays false unless pcEditorsCanCloseEx
    // returns true, so a call that does not finish normally keeps the page open.
    pc->canClose = [this, pc](int index) {
        bool ok = false;
        runGuarded([&] { ok = pcEditorsCanCloseEx(pc, index); });
        return ok;
    };
    connect(pc, &QTabWidget::currentChanged, this, [this] { runGuarded([this] { window_.UpdateCommitButtons(); }); });
    connect(pc, &PageControl::tabBarMouseDown, this, [this, pc](Qt::MouseButton button, const QPoint& pos) {
        // The clicked tab is made current first, so the menu that follows opens for it and its
        // Close acts on the current page.
        PageControlMouseDown(pc, button, pos);
        if (button == Qt::RightButton)
            runGuarded([&] { pcEditorsContextPopup(pc, pos); });
    });
}

EditorTab* EditorController::NewEditorTab(PageControl* pc, const QString& caption)
{
    if (!pc)
        return nullptr;
    // No tab is built once GetEditorCount reaches kEditorSlots; callers get null and must check
    // it, as they must for a null pc.
    if (window_.EditorParams().GetEditorCount() >= kEditorSlots) {
        prompts().message(QStringLiteral("maxEditors"),
                          QStringLiteral("Max number of SQL editors reached! Please close some of unused SQL editors "
                                         "before creating a new one!"));
        return nullptr;
    }
    SessionTab* session = WindowTabs::sessionOf(pc);
    // The connection is found by the session's name; a page control outside any session tab gives
    // a null connection and no lexer to buildComponents.
    db::Connection* con = session ? tabs_.connectionNamed(tabs_.nameOf(session)) : nullptr;

    // Tag only grows here, so numbers are not reused after closes: with Tag at 2 the new tab gets
    // 3, its suffix ends in 3, its object name in Editor3, and a blank caption becomes Editor 3.
    pc->Tag += 1;
    const QString suffix = pc->objectName() + QString::number(pc->Tag);
    auto* tab = new EditorTab(suffix, window_.EditorParams());
    tab->setObjectName(pc->objectName() + QStringLiteral("Editor") + QString::number(pc->Tag));
    const QString title = caption.isEmpty() ? QStringLiteral("Editor ") + QString::number(pc->Tag) : caption;
    // The page is added before setTitle, because renderCaption only writes the caption once the
    // tab is found in its page control.
    const int index = pc->addPage(tab, title);
    tab->setTitle(title);
    pc->setCurrentIndex(index);
    tab->buildComponents(con, session ? session->sySQL : nullptr, dm_.gridStyles(), dm_.imListSmall().icon(1),
                         dm_.imListSmall().icon(0), dm_.imListSmall().icon(1));
    markProduction(session, tab);

    SqlEditor* editor = tab->seSQL;
    editor->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(editor, &SqlEditor::customContextMenuRequested, this, [this, editor](const QPoint& pos) {
        runGuarded([&] { window_.editorTools().showEditorMenu(editor, pos); });
    });
    // Every text change calls MarkEditorModified, which does the work only on the first change
    // after the mark is cleared.
    connect(editor, &SqlEditor::textChanged, this,
            [this, tab] { runGuarded([this, tab] { MarkEditorModified(tab); }); });
    connect(editor, &SqlEditor::keyPressed, this,
            [this, editor](QKeyEvent* event) { runGuarded([this, editor, event] { editorKeyDown(editor, event); }); });
    connect(tab->cxDataGrid->view(), &QTableView::doubleClicked, this,
            [this, tab](const QModelIndex& index) { runGuarded([&] { showBlobCell(tab, index); }); });
    connect(tab->buCancelExec, &QPushButton::clicked, this,
            [this, tab] { runGuarded([this, tab] { window_.runs().buCancelExecClick(tab); }); });
    connect(tab->cxStatusGrid, &StatusGrid::lineDoubleClicked, this,
            [this](std::int64_t id) { runGuarded([this, id] { window_.StatusViewCellDblClick(id); }); });

    window_.completion().attach(tab);
    dm_.Style(editor);
    window_.journal().watch(tab);
    editor->setFocus();
    window_.UpdateCommitButtons();
    return tab;
}

void EditorController::showBlobCell(EditorTab* tab, const QModelIndex& index)
{
    // Blob and memo cells open in a memo viewer with a vertical scroll bar.
    const db::ResultPtr& result = tab->cxDataGrid->result();
    // Nothing opens without a result, for an invalid index, or for a grid column the result does
    // not have, which also keeps field() in range.
    if (!result || !index.isValid() || index.column() >= result->columnCount())
        return;
    const db::FieldType type = result->field(index.column()).type;
    if (type != db::FieldType::Blob && type != db::FieldType::Memo)
        return;
    if (tab->cxDataGrid->view()->editTriggers() != QAbstractItemView::NoEditTriggers)
        return; // an editable grid edits the cell itself
    // The dialog lives on the stack and owns the layout, memo and buttons, so all of them go when
    // this returns; Close rejects it.
    QDialog dialog(&window_);
    dialog.setObjectName(QStringLiteral("blobViewer"));
    dialog.setWindowTitle(result->field(index.column()).name);
    auto* layout = new QVBoxLayout(&dialog);
    auto* memo = new QPlainTextEdit(&dialog);
    memo->setAccessibleName(result->field(index.column()).name);
    memo->setReadOnly(true);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo->setPlainText(tab->cxDataGrid->model()->data(index, Qt::EditRole).toString());
    layout->addWidget(memo);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    dialog.resize(600, 400);
    prompts().showDialog(dialog);
}

void EditorController::MarkEditorModified(EditorTab* tab)
{
    // The mark goes on the tab whose editor changed, whichever tab is active
    // (the find dialog, the history and file loads change other editors).
    if (!tab || tab->isModified() || WindowTabs::editorsOf(tab) == nullptr)
        return;
    tab->setModified(true);
    window_.UpdateCommitButtons();
}

bool EditorController::pcEditorsCanCloseEx(PageControl* pc, int index)
{
    EditorTab* tab = tabs_.editorTab(pc->widget(index));
    const QString caption = pc->caption(index);
    // Only a modified editor asks: Yes saves, No closes without saving, and Cancel returns focus
    // to the editor and keeps the page.
    if (tab && tab->isModified()) {
        const Answer a = prompts().questionCancel(QStringLiteral("saveChanges"), QStringLiteral("Save changes for \"") +
                                                                                     caption + QStringLiteral("\"?"));
        if (a == Answer::Cancel) {
            if (tab)
                tab->seSQL->setFocus();
            return false;
        }
        if (a == Answer::Yes && tab && !window_.SaveSQLFile(tab))
            return false; // a failed save keeps the editor and its text
    }
    if (tab) {
        window_.journal().editorClosing(tab);
        forgetEditorTab(tab);
        // The tab itself goes a moment later: its slot is free at once.
        window_.EditorParams().FreeEditorSlot(tab->seSQL);
    }
    // Returning true lets the page control go on with the close, so the commit buttons are updated
    // from the event loop afterwards instead of while this page is still there.
    QTimer::singleShot(0, this, [this] { runGuarded([this] { window_.UpdateCommitButtons(); }); });
    return true;
}

void EditorController::forgetEditorTab(EditorTab* tab)
{
    // A statement of this tab that still runs is broken off; queued ones go.
    SessionTab* session = WindowTabs::sessionOf(tab->parentWidget());
    if (session && session->worker) {
        // Queued statements are forgotten before a running one is broken off and waited for; with
        // no session or no worker nothing is done.
        session->worker->forgetEditorTab(tab);
        if (session->worker->isRunning(tab)) {
            tab->qSQL->breakExecution();
            session->worker->waitForEditorTab(tab);
        }
    }
}

void EditorController::pcEditorsContextPopup(PageControl* pc, const QPoint& pos)
{
    if (pc->tabBar()->tabAt(pos) < 0)
        return; // beside the tabs: no menu
    QMenu menu(&window_);
    menu.setObjectName(QStringLiteral("pmTab"));
    QAction* close = menu.addAction(dm_.imListSmall().icon(1), QStringLiteral("Close"));
    close->setObjectName(QStringLiteral("pmClose"));
    QAction* saveAs = menu.addAction(dm_.imListSmall().icon(2), QStringLiteral("Save As..."));
    saveAs->setObjectName(QStringLiteral("pmSaveAs"));
    // pmCloseClick closes the current page of the active editor page control; the mouse-down
    // handler has already made the clicked tab current.
    connect(close, &QAction::triggered, this, [this] { runGuarded([this] { pmCloseClick(); }); });
    connect(saveAs, &QAction::triggered, this, [this] { runGuarded([this] { window_.pmSaveAsClick(); }); });
    prompts().popupMenu(menu, pc->tabBar()->mapToGlobal(pos));
}

void EditorController::pmCloseClick()
{
    PageControl* pc = tabs_.activeEditors();
    if (!pc || pc->count() == 0)
        return;
    QWidget* page = pc->currentWidget();
    if (EditorTab* tab = tabs_.editorTab(page)) {
        forgetEditorTab(tab);
        window_.EditorParams().FreeEditorSlot(tab->seSQL);
    }
    // removeTab does not delete the page, so it is hidden and deleted later from the event loop,
    // after the menu action that called this has finished.
    pc->removeTab(pc->currentIndex());
    page->hide();
    page->deleteLater();
    window_.UpdateCommitButtons();
}

void EditorController::editorKeyDown(SqlEditor* editor, QKeyEvent* event)
{
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const bool keypad = event->modifiers() & Qt::KeypadModifier;
    const int key = event->key();
    // Script keys come first; if the script runner takes the key, nothing below sees it.
    if (window_.scripts().keyDown(editor, event))
        return;
    // F9, or Ctrl with either Return or Enter, runs the statement of the editor's tab.
    if (key == Qt::Key_F9 || (ctrl && (key == Qt::Key_Return || key == Qt::Key_Enter))) {
        EditorTab* tab = WindowTabs::editorOf(editor->parentWidget());
        if (!tab) {
            prompts().message(QStringLiteral("noGrid"), QStringLiteral("ERROR! Table grid not found!!!"));
            return;
        }
        window_.ExecuteSQL(tab);
        return;
    }
    // Without Ctrl nothing else is done here.
    if (!ctrl)
        return;
    // Ctrl+S and Ctrl+O click the save and open buttons, and Ctrl+F opens the find dialog. Zoom
    // needs the keypad keys: plus grows only below 48 points, minus shrinks only above 5, and 0
    // goes back to the Editor FontSize setting, or 10 when it is absent.
    if (key == Qt::Key_S)
        window_.performClick(QStringLiteral("buSaveSQL"));
    else if (key == Qt::Key_O)
        window_.performClick(QStringLiteral("buOpenSQL"));
    else if (key == Qt::Key_F)
        window_.editorTools().showFindDialog(editor);
    else if (keypad && key == Qt::Key_Plus && editor->fontPointSize() < 48)
        editor->setFontPointSize(grownFontSize(editor->fontPointSize()));
    else if (keypad && key == Qt::Key_Minus && editor->fontPointSize() > 5)
        editor->setFontPointSize(shrunkFontSize(editor->fontPointSize()));
    else if (keypad && key == Qt::Key_0)
        editor->setFontPointSize(
            dm_.GetConfigIniFile()->ReadInteger(QStringLiteral("Editor"), QStringLiteral("FontSize"), 10));
}

void EditorController::PageControlMouseDown(PageControl* pc, Qt::MouseButton button, const QPoint& pos)
{
    // Only a right-click selects here; tabAt gives -1 beside the tabs, which keeps the current
    // page.
    if (!pc || button != Qt::RightButton)
        return;
    const int index = pc->tabBar()->tabAt(pos);
    if (index >= 0)
        pc->setCurrentIndex(index);
}

} // namespace pelmar
