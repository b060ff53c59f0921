/*
 * Finds connection tabs, their editor tabs and editor page controls for the main window, either
 * from the current pages of the sessions page control or by walking up from any widget with
 * qobject_cast. Lookups by name compare tab captions. Every lookup yields null or an empty string
 * when nothing matches.
 */
#include "app/windows/window_tabs.h"

#include "app/windows/editor_tab.h"
#include "app/windows/session_tab.h"
#include "platform/ui/page_control.h"

namespace pelmar
{

namespace
{

// Checks the widget itself first and then each ancestor, so a SessionTab passed in is its own
// answer; a null widget or no match gives null.
template <typename T> T* enclosing(QWidget* w)
{
    for (; w; w = w->parentWidget())
        if (auto* found = qobject_cast<T*>(w))
            return found;
    return nullptr;
}

} // namespace

SessionTab* WindowTabs::sessionTab(QWidget* page)
{
    return qobject_cast<SessionTab*>(page);
}

EditorTab* WindowTabs::editorTab(QWidget* page)
{
    return qobject_cast<EditorTab*>(page);
}

SessionTab* WindowTabs::activeSessionTab() const
{
    return sessionTab(sessions_->currentWidget());
}

PageControl* WindowTabs::activeEditors() const
{
    SessionTab* tab = activeSessionTab();
    return tab ? tab->pcEditors : nullptr;
}

EditorTab* WindowTabs::activeEditorTab() const
{
    PageControl* pc = activeEditors();
    return pc ? editorTab(pc->currentWidget()) : nullptr;
}

SessionTab* WindowTabs::sessionOf(QWidget* w)
{
    return enclosing<SessionTab>(w);
}

EditorTab* WindowTabs::editorOf(QWidget* w)
{
    return enclosing<EditorTab>(w);
}

PageControl* WindowTabs::editorsOf(EditorTab* tab)
{
    return tab ? enclosing<PageControl>(tab->parentWidget()) : nullptr;
}

SessionTab* WindowTabs::sessionNamed(const QString& name) const
{
    // A linear scan over the captions: when two tabs share a caption, the first one wins.
    for (int i = 0; i < sessions_->count(); ++i)
        if (sessions_->caption(i) == name)
            return sessionTab(sessions_->widget(i));
    return nullptr;
}

db::Connection* WindowTabs::connectionNamed(const QString& name) const
{
    SessionTab* tab = sessionNamed(name);
    return tab && tab->con ? tab->con.get() : nullptr;
}

QString WindowTabs::nameOf(SessionTab* tab) const
{
    const int index = tab ? sessions_->indexOf(tab) : -1;
    return index >= 0 ? sessions_->caption(index) : QString();
}

} // namespace pelmar
