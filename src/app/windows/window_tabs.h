#pragma once
// WindowTabs finds the main window's tabs: the connection tabs of
// `pcSessions`, their editor tabs, and the tab any widget belongs to.

#include <QString>

class QWidget;

namespace pelmar
{

namespace db
{
class Connection;
}

class PageControl;
class SessionTab;
class EditorTab;

class WindowTabs
{
public:
    explicit WindowTabs(PageControl* sessions) : sessions_(sessions) {}

    PageControl* sessions() const { return sessions_; }
    static SessionTab* sessionTab(QWidget* page);
    static EditorTab* editorTab(QWidget* page);
    SessionTab* activeSessionTab() const;
    EditorTab* activeEditorTab() const;
    // The editor page control of the active connection tab.
    PageControl* activeEditors() const;

    // The tab a widget belongs to (itself, a child, a grandchild...).
    static SessionTab* sessionOf(QWidget* w);
    static EditorTab* editorOf(QWidget* w);
    // The page control an editor tab is a page of.
    static PageControl* editorsOf(EditorTab* tab);

    SessionTab* sessionNamed(const QString& name) const;
    db::Connection* connectionNamed(const QString& name) const;
    // The caption of a connection tab: the stored connection's name.
    QString nameOf(SessionTab* tab) const;
    QString connectionNameOf(QWidget* w) const { return nameOf(sessionOf(w)); }

private:
    PageControl* sessions_;
};

} // namespace pelmar
