/*
 * Gives QTabWidget verbatim captions, close buttons that follow the active and hovered tab,
 * middle-click closing and a close check that can refuse. An event filter on the tab bar tracks
 * the hovered tab and catches middle clicks. tabInserted, tabRemoved and currentChanged each
 * redraw the close buttons. Every close path ends in closeTab(), which asks canClose before
 * removing the page and defers its deletion.
 */
#include "platform/ui/page_control.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QTabBar>

namespace pelmar
{
namespace
{

// Doubles each '&' so the tab bar shows it instead of underlining a mnemonic, e.g. "A&B" becomes
// "A&&B".
QString escapeMnemonic(QString s)
{
    return s.replace(QLatin1Char('&'), QLatin1String("&&"));
}

// Reverses escapeMnemonic, e.g. "A&&B" read back from the tab bar gives "A&B".
QString unescapeMnemonic(QString s)
{
    return s.replace(QLatin1String("&&"), QLatin1String("&"));
}

} // namespace

PageControl::PageControl(QWidget* parent) : QTabWidget(parent)
{
    setMovable(true);
    setTabsClosable(true);
    setDocumentMode(false);
    tabBar()->setUsesScrollButtons(true);
    // Without mouse tracking the filter would get MouseMove only while a button is held, so
    // hovering would not show a close button.
    tabBar()->setMouseTracking(true);
    tabBar()->installEventFilter(this);
    connect(this, &QTabWidget::tabCloseRequested, this, [this](int index) { closeTab(index); });
    connect(this, &QTabWidget::currentChanged, this, [this] { updateCloseButtons(); });
}

void PageControl::updateCloseButtons()
{
    // A close button on the active and on the hovered tab only.
    QTabBar* bar = tabBar();
    for (int i = 0; i < bar->count(); ++i) {
        // Both sides are checked because the style decides on which side the close button sits.
        for (QTabBar::ButtonPosition side : {QTabBar::LeftSide, QTabBar::RightSide}) {
            if (QWidget* button = bar->tabButton(i, side))
                button->setVisible(i == bar->currentIndex() || i == hoveredTab_);
        }
    }
}

void PageControl::tabInserted(int index)
{
    QTabWidget::tabInserted(index);
    updateCloseButtons();
}

void PageControl::tabRemoved(int index)
{
    QTabWidget::tabRemoved(index);
    // Indexes shift after a removal, so the stored hover index is dropped until the next mouse
    // move sets it again.
    hoveredTab_ = -1;
    updateCloseButtons();
}

QString PageControl::caption(int index) const
{
    return unescapeMnemonic(tabText(index));
}

void PageControl::setCaption(int index, const QString& text)
{
    setTabText(index, escapeMnemonic(text));
    // The accessible name gets the plain text, not the escaped one.
    setTabToolTip(index, QString());
    if (QWidget* w = widget(index))
        w->setAccessibleName(text);
}

int PageControl::addPage(QWidget* page, const QString& caption, const QIcon& icon)
{
    const int index = addTab(page, icon, escapeMnemonic(caption));
    page->setAccessibleName(caption);
    return index;
}

bool PageControl::closeTab(int index)
{
    if (index < 0 || index >= count())
        return false;
    QWidget* page = widget(index);
    if (canClose && !canClose(index))
        return false;
    // The close check may already have removed the page.
    const int now = indexOf(page);
    if (now >= 0)
        removeTab(now);
    // The close may come from an event of a widget on the page (a key in its
    // editor): the page goes once that event is over, never inside it.
    page->hide();
    page->deleteLater();
    return true;
}

bool PageControl::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == tabBar()) {
        if (event->type() == QEvent::MouseMove || event->type() == QEvent::Leave) {
            // tabAt gives -1 over the empty part of the strip, which hides the hover button just
            // as leaving the strip does.
            const int hovered = event->type() == QEvent::Leave
                                    ? -1
                                    : tabBar()->tabAt(static_cast<QMouseEvent*>(event)->position().toPoint());
            if (hovered != hoveredTab_) {
                hoveredTab_ = hovered;
                updateCloseButtons();
            }
        } else if (event->type() == QEvent::MouseButtonPress) {
            auto* me = static_cast<QMouseEvent*>(event);
            emit tabBarMouseDown(me->button(), me->position().toPoint());
        } else if (event->type() == QEvent::MouseButtonRelease) {
            auto* me = static_cast<QMouseEvent*>(event);
            if (me->button() == Qt::MiddleButton) {
                const int index = tabBar()->tabAt(me->position().toPoint());
                if (index >= 0) {
                    closeTab(index);
                    // The release is consumed so the tab bar does not also act on it.
                    return true;
                }
            }
        }
    }
    return QTabWidget::eventFilter(watched, event);
}

void PageControl::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) &&
        (event->modifiers() & Qt::ControlModifier)) {
        // Ignored so the key goes on to the parent window instead of QTabWidget switching tabs
        // here.
        event->ignore();
        return;
    }
    QTabWidget::keyPressEvent(event);
}

} // namespace pelmar
