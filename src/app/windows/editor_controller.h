#pragma once
// EditorController: editor tabs. Building them, the modified mark, the save
// question when one closes, the tab menu (Close, Save As...), the blob viewer
// of the data grid and the editor's own keys (run, save, open, find, zoom).

#include "app/windows/window_part.h"

#include <QPoint>
#include <QString>

class QKeyEvent;
class QModelIndex;

namespace pelmar
{

class PageControl;
class SqlEditor;
class EditorTab;

class EditorController : public WindowPart
{
public:
    explicit EditorController(Tmain& window) : WindowPart(window) {}

    // Hands the closing and the menu of an editor page control to this controller.
    void connectEditorPageControl(PageControl* pc);
    EditorTab* NewEditorTab(PageControl* pc, const QString& caption);
    void MarkEditorModified(EditorTab* tab);
    bool pcEditorsCanCloseEx(PageControl* pc, int index);
    void pcEditorsContextPopup(PageControl* pc, const QPoint& pos);
    void pmCloseClick();
    void showBlobCell(EditorTab* tab, const QModelIndex& index);
    // A right-click on a tab makes it the current one.
    static void PageControlMouseDown(PageControl* pc, Qt::MouseButton button, const QPoint& pos);

private:
    // A statement of the tab that still runs is broken off; queued ones go.
    void forgetEditorTab(EditorTab* tab);
    void editorKeyDown(SqlEditor* editor, QKeyEvent* event);
};

} // namespace pelmar
