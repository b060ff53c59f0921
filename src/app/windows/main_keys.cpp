// The window-wide keys.
#include "app/windows/main_window.h"

#include "platform/ui/page_control.h"

#include <QAction>
#include <QKeyEvent>

namespace pelmar
{
namespace
{

// Every combination of the given modifiers, each added to `base`.
QList<QKeySequence> withAnyOf(Qt::KeyboardModifiers base, Qt::Key key, Qt::KeyboardModifiers optional)
{
    // Only the optional modifiers are collected, in a fixed order, so bit i of a subset number
    // stands for bits[i].
    QList<Qt::KeyboardModifier> bits;
    for (Qt::KeyboardModifier m : {Qt::ShiftModifier, Qt::ControlModifier, Qt::AltModifier, Qt::MetaModifier})
        if (optional & m)
            bits << m;
    QList<QKeySequence> keys;
    // Each number from 0 to 2^n−1 picks one subset. For example, optional Shift|Alt gives four
    // sequences: base, base+Shift, base+Alt and base+Shift+Alt. An empty `optional` gives the base
    // key alone.
    for (int set = 0; set < (1 << bits.size()); ++set) {
        Qt::KeyboardModifiers mods = base;
        for (int i = 0; i < bits.size(); ++i)
            if (set & (1 << i))
                mods |= bits[i];
        keys << QKeySequence(QKeyCombination(mods, key));
    }
    return keys;
}

} // namespace

void Tmain::buildWindowKeys()
{
    // Shortcuts of this window: a key pressed in a dialog the window opened
    // belongs to that dialog, and a key acts once however far it travels.
    const Qt::KeyboardModifiers all = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    const Qt::KeyboardModifiers notShift = Qt::AltModifier | Qt::MetaModifier;
    const Qt::KeyboardModifiers notCtrl = Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier;
    auto add = [this](const char* name, const QList<QKeySequence>& keys, std::function<void()> fn) {
        auto* action = new QAction(this);
        action->setObjectName(QString::fromLatin1(name));
        action->setShortcuts(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, [this, fn] { runGuarded(fn); });
        addAction(action);
    };
    add("acKeyNewEditor", withAnyOf(Qt::ControlModifier, Qt::Key_T, notCtrl),
        [this] { performClick(QStringLiteral("buNewEditor")); });
    // Qt reports Shift+Tab as Key_Backtab, so the previous-tab key is listed both as
    // Ctrl+Shift+Tab and as Ctrl+Backtab.
    QList<QKeySequence> previous = withAnyOf(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Tab, notShift);
    previous << withAnyOf(Qt::ControlModifier, Qt::Key_Backtab, notCtrl);
    // Shift is kept out of the next-tab set because Ctrl+Shift+Tab belongs to the previous-tab
    // action.
    add("acKeyNextEditor", withAnyOf(Qt::ControlModifier, Qt::Key_Tab, notShift), [this] { nextEditorTab(false); });
    add("acKeyPreviousEditor", previous, [this] { nextEditorTab(true); });
    add("acKeyCloseEditor", withAnyOf(Qt::ControlModifier, Qt::Key_F4, notCtrl), [this] {
        PageControl* pc = GetEditorPageControl();
        if (pc && pc->count() > 0)
            pc->closeTab(pc->currentIndex());
    });
    // F6 and F12 take every combination of the four modifiers, which makes 16 sequences each.
    add("acKeySessionManager", withAnyOf({}, Qt::Key_F6, all),
        [this] { performClick(QStringLiteral("buSessionManager")); });
    add("acKeyHistory", withAnyOf({}, Qt::Key_F12, all), [this] { performClick(QStringLiteral("buHistory")); });
}

void Tmain::nextEditorTab(bool backwards)
{
    PageControl* pc = GetEditorPageControl();
    if (!pc || pc->count() == 0)
        return;
    const int n = pc->count();
    int i = pc->currentIndex();
    // At most n steps visit each tab once and skip hidden ones. The current tab comes last, so
    // when only it is visible it is chosen again.
    for (int step = 0; step < n; ++step) {
        // Adding n before the modulo keeps the index from going negative. With n=4, going back
        // from 0 gives (0−1+4)%4 = 3.
        i = backwards ? (i - 1 + n) % n : (i + 1) % n;
        if (pc->isTabVisible(i)) {
            pc->setCurrentIndex(i);
            return;
        }
    }
}

} // namespace pelmar
