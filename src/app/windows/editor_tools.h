#pragma once
// EditorTools: the editor's context menu `pmEditor` (Replace "qoutes" with
// 'qoutes', Select for update?), writing the result grid's edits before the
// next statement, and the one find dialog of all editors.

#include "app/windows/window_part.h"

#include <QPointer>
#include <functional>

class QAction;
class QMenu;
class QPoint;
class QWidget;

namespace pelmar
{

class FindDialog;
class SqlEditor;
class EditorTab;

class EditorTools : public WindowPart
{
public:
    explicit EditorTools(Tmain& window) : WindowPart(window) {}

    void showEditorMenu(SqlEditor* editor, const QPoint& pos);
    void pmEditorPopup();
    void miChangeQuoteClick();
    void miSelectForUpdateClick();
    void showFindDialog(SqlEditor* editor);
    // Writes the grid's unposted edits before `then` runs; false when there
    // were some (then follows once they are written, never after a failure).
    bool postGridEdits(EditorTab* tab, std::function<void()> then);

private:
    QMenu* pmEditor_ = nullptr;
    QAction* miChangeQuote_ = nullptr;
    QAction* miSelectForUpdate_ = nullptr;
    QPointer<QWidget> pmEditorPopupComponent_; // the editor the menu opened on
    FindDialog* findDialog_ = nullptr;
};

} // namespace pelmar
