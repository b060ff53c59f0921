// Window-wide keys and the mouse-down handler of the page controls.
#include "app/windows/main_window.h"

#include "platform/ui/sql_editor.h"

#include <QKeyEvent>
#include <QTabBar>

namespace pelmar {

bool Tmain::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        auto* key = static_cast<QKeyEvent*>(event);
        // A key that the focused control ignores travels up the parent chain
        // and passes the application's filter at every step: act on it once.
        const bool propagated = key == lastKey_ && lastKeyTarget_ && w != lastKeyTarget_ &&
                                w->isAncestorOf(lastKeyTarget_);
        lastKey_ = key;
        lastKeyTarget_ = w;
        if (!propagated && w->window() == this) {
            FormKeyDown(key);
            if (auto* editor = editorOf(w))
                runGuarded([&] { editorKeyDown(editor, key); });
        }
    }
    return QMainWindow::eventFilter(watched, event); // never consumed
}

SqlEditor* Tmain::editorOf(QWidget* w) const
{
    // Keys reach the editor or its viewport.
    for (int depth = 0; w && depth < 3; ++depth, w = w->parentWidget())
        if (auto* editor = qobject_cast<SqlEditor*>(w))
            return editor;
    return nullptr;
}

void Tmain::FormKeyDown(QKeyEvent* event)
{
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    switch (event->key()) {
    case Qt::Key_T:
        if (ctrl)
            performClick(buNewEditor);
        break;
    case Qt::Key_Tab:
        if (ctrl)
            runGuarded([&] { nextEditorTab(event->modifiers() & Qt::ShiftModifier); });
        break;
    case Qt::Key_Backtab: // Shift+Tab arrives as Backtab
        if (ctrl)
            runGuarded([&] { nextEditorTab(true); });
        break;
    case Qt::Key_F4:
        if (ctrl) {
            runGuarded([&] {
                PageControl* pc = GetEditorPageControl();
                if (pc && pc->count() > 0)
                    pc->closeTab(pc->currentIndex());
            });
        }
        break;
    case Qt::Key_F6:
        performClick(buSessionManager);
        break;
    case Qt::Key_F12:
        performClick(buHistory);
        break;
    default:
        break;
    }
}

void Tmain::nextEditorTab(bool backwards)
{
    PageControl* pc = GetEditorPageControl();
    if (!pc || pc->count() == 0)
        return;
    const int n = pc->count();
    int i = pc->currentIndex();
    for (int step = 0; step < n; ++step) {
        i = backwards ? (i - 1 + n) % n : (i + 1) % n;
        if (pc->isTabVisible(i)) {
            pc->setCurrentIndex(i);
            return;
        }
    }
}

void Tmain::PageControlMouseDown(PageControl* pc, Qt::MouseButton button, const QPoint& pos)
{
    if (!pc || button != Qt::RightButton)
        return;
    const int index = pc->tabBar()->tabAt(pos);
    if (index >= 0)
        pc->setCurrentIndex(index);
}

} // namespace pelmar
