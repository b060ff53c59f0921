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
class TSessionTab;
class TEditorTab;

class WindowTabs
{
public:
    explicit WindowTabs(PageControl* sessions) : sessions_(sessions) {}

    PageControl* sessions() const { return sessions_; }
    static TSessionTab* sessionTab(QWidget* page);
    static TEditorTab* editorTab(QWidget* page);
    TSessionTab* activeSessionTab() const;
    TEditorTab* activeEditorTab() const;
    // The editor page control of the active connection tab.
    PageControl* activeEditors() const;

    // The tab a widget belongs to (itself, a child, a grandchild...).
    static TSessionTab* sessionOf(QWidget* w);
    static TEditorTab* editorOf(QWidget* w);
    // The page control an editor tab is a page of.
    static PageControl* editorsOf(TEditorTab* tab);

    TSessionTab* sessionNamed(const QString& name) const;
    db::Connection* connectionNamed(const QString& name) const;
    // The caption of a connection tab: the stored connection's name.
    QString nameOf(TSessionTab* tab) const;
    QString connectionNameOf(QWidget* w) const { return nameOf(sessionOf(w)); }

private:
    PageControl* sessions_;
};

} // namespace pelmar
