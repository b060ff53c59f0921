/*
 * Holds two widgets laid beside a ResultGrid's table view. GridFooter paints a record count under
 * logical column 0, mapping the view's viewport into its own coordinates so the text follows
 * scrolling, resizing and column moves. LockOverlay covers the grid with a picture, dims it with a
 * translucent white wash, adds a centred text box and swallows mouse, wheel and context-menu
 * events while shown. Neither widget repaints when setText gets the text it already has.
 */
#include "platform/ui/grid_parts.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QTableView>
#include <QWheelEvent>

namespace pelmar
{

GridFooter::GridFooter(QTableView* view, QWidget* parent) : QWidget(parent), view_(view)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setObjectName(QStringLiteral("footer"));
    setAccessibleName(QStringLiteral("Record count"));
}

void GridFooter::setText(const QString& text)
{
    if (text == text_)
        return;
    text_ = text;
    // Screen readers and UI automation read the count from the name.
    setAccessibleName(text.isEmpty() ? QStringLiteral("Record count") : QStringLiteral("Record count: ") + text);
    update();
}

QSize GridFooter::sizeHint() const
{
    // The width is only a hint; the height is one text line plus 6 px.
    return {100, QFontMetrics(font()).height() + 6};
}

void GridFooter::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    p.setPen(palette().color(QPalette::Mid));
    // A top rule separates the footer from the view.
    p.drawLine(0, 0, width() - 1, 0);

    const QHeaderView* header = view_->horizontalHeader();
    if (text_.isEmpty() || header->count() == 0 || header->isSectionHidden(0))
        return;
    // Footer and view share a parent: line the text up with column 0.
    const QWidget* viewport = view_->viewport();
    // This is the viewport's left edge in footer coordinates. For example, a viewport at x = 2 in
    // the shared parent and a footer at x = 0 give 2.
    const int viewportLeft = viewport->mapTo(parentWidget(), QPoint(0, 0)).x() - x();
    // The position of logical section 0 follows the column wherever it has been moved or scrolled.
    const QRect column(viewportLeft + header->sectionViewportPosition(0), 1, header->sectionSize(0), height() - 1);
    // Clipping to the viewport keeps text from a partly scrolled-out column off the view's frame.
    const QRect visible = column.intersected(QRect(viewportLeft, 0, viewport->width(), height()));
    if (visible.isEmpty())
        return;
    p.setClipRect(visible);
    p.setPen(palette().color(QPalette::WindowText));
    const QRect textRect = column.adjusted(4, 0, -4, 0);
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
               p.fontMetrics().elidedText(text_, Qt::ElideRight, textRect.width()));
}

LockOverlay::LockOverlay(QWidget* parent) : QWidget(parent)
{
    // paintEvent fills the whole rect, so Qt need not erase it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
    hide();
}

void LockOverlay::lock(const QPixmap& picture)
{
    picture_ = picture;
    // Raised above its siblings so it covers the view.
    raise();
    show();
    update();
}

void LockOverlay::unlock()
{
    hide();
    // Drops the picture once hidden.
    picture_ = QPixmap();
}

void LockOverlay::setText(const QString& text)
{
    if (text == text_)
        return;
    text_ = text;
    update();
}

void LockOverlay::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The base fill covers any area the picture does not reach.
    p.fillRect(rect(), palette().base());
    p.drawPixmap(0, 0, picture_);
    p.fillRect(rect(), QColor(255, 255, 255, 140)); // dims the frozen picture
    if (text_.isEmpty())
        return;
    QFont bold = font();
    bold.setBold(true);
    p.setFont(bold);
    const QFontMetrics fm(bold);
    // The box is the text's size plus 32 px of width and 16 px of height.
    const QSize box(fm.horizontalAdvance(text_) + 32, fm.height() + 16);
    const QRect r(QPoint((width() - box.width()) / 2, (height() - box.height()) / 2), box);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(palette().color(QPalette::Mid));
    p.setBrush(palette().window());
    p.drawRoundedRect(r, 4, 4);
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(r, Qt::AlignCenter, text_);
}

// Accepting the event keeps it from reaching the widgets below.
void LockOverlay::mousePressEvent(QMouseEvent* event)
{
    event->accept();
}
void LockOverlay::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
}
void LockOverlay::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->accept();
}
void LockOverlay::wheelEvent(QWheelEvent* event)
{
    event->accept();
}
void LockOverlay::contextMenuEvent(QContextMenuEvent* event)
{
    event->accept();
}

} // namespace pelmar
