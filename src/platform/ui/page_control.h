#pragma once
// A tab widget with what the program's page controls need: an integer Tag
// (a counter of tabs ever made), captions kept verbatim (no "&" mnemonics),
// close buttons, middle click to close, a close check that may refuse, and a
// mouse-down signal for the tab strip. Ctrl+Tab is left to the window, which
// handles it itself, so nothing switches tabs twice.

#include <QTabWidget>
#include <functional>

namespace pelmar
{

class PageControl : public QTabWidget
{
    Q_OBJECT
public:
    explicit PageControl(QWidget* parent = nullptr);

    int Tag = 0;

    // Asked before a tab closes by its close button, a middle click or
    // closeTab(); answering false keeps the tab.
    std::function<bool(int index)> canClose;

    QString caption(int index) const;
    void setCaption(int index, const QString& text);
    int addPage(QWidget* page, const QString& caption, const QIcon& icon = {});
    QWidget* activePage() const { return currentWidget(); }

    // The close operation: asks canClose, then removes the page and deletes
    // it once control is back in the event loop. Returns true when the tab
    // was closed.
    bool closeTab(int index);

signals:
    void tabBarMouseDown(Qt::MouseButton button, const QPoint& pos);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void tabInserted(int index) override;
    void tabRemoved(int index) override;

private:
    void updateCloseButtons();
    int hoveredTab_ = -1;
};

} // namespace pelmar
