/*
 * Paints grid cells by layering styles, and sets up the grid views that use them. GridDelegate
 * works out each cell's CellStyle from its stored GridStyles and writes it into the style option
 * before the base class paints. applyGridStyles pushes one GridStyles into the delegate, the
 * view's palette, the header and the row height, so call it rather than setStyles alone when the
 * fonts change. setUpGridView sets the fixed view options.
 */
#include "platform/ui/grid_delegate.h"

#include "platform/ui/result_model.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QTableView>

namespace pelmar
{

GridDelegate::GridDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

// The layers are applied from the bottom up. For example, row 3 holding NULL gets nullString over
// altRow over content.
CellStyle GridDelegate::cellStyle(int row, bool isNull) const
{
    CellStyle style = styles_.content;
    if (row % 2 == 1)
        style = styles_.altRow.over(style);
    if (isNull)
        style = styles_.nullString.over(style);
    return style;
}

void GridDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    // The NULL flag comes from the model's IsNullRole, not from the displayed text.
    const CellStyle style = cellStyle(index.row(), index.data(ResultModel::IsNullRole).toBool());
    if (style.font) {
        option->font = *style.font;
        // The metrics are replaced along with the font, so eliding and sizing measure the font
        // that is actually drawn.
        option->fontMetrics = QFontMetrics(*style.font);
    }
    if (style.textColour)
        option->palette.setColor(QPalette::Text, *style.textColour);
    if (style.background)
        option->backgroundBrush = *style.background;
}

void applyGridStyles(QTableView* view, GridDelegate* delegate, const GridStyles& styles)
{
    delegate->setStyles(styles);
    // Without a content font, the view's current font stays in use.
    const QFont content = styles.content.font.value_or(view->font());
    view->setFont(content);

    QPalette palette = view->palette();
    if (styles.content.background)
        palette.setColor(QPalette::Base, *styles.content.background);
    if (styles.content.textColour)
        palette.setColor(QPalette::Text, *styles.content.textColour);
    view->setPalette(palette);

    QHeaderView* header = view->horizontalHeader();
    header->setFont(styles.header.font.value_or(content));
    QPalette headerPalette = header->palette();
    if (styles.header.textColour)
        headerPalette.setColor(QPalette::ButtonText, *styles.header.textColour);
    if (styles.header.background)
        headerPalette.setColor(QPalette::Button, *styles.header.background);
    header->setPalette(headerPalette);

    // The row height fits the tallest of the content, NULL and alternate-row fonts plus 4 px; the
    // header font is not counted. For example, 13 px content text and a 15 px NULL font give rows
    // of 19 px.
    int textHeight = QFontMetrics(content).height();
    if (styles.nullString.font)
        textHeight = std::max(textHeight, QFontMetrics(*styles.nullString.font).height());
    if (styles.altRow.font)
        textHeight = std::max(textHeight, QFontMetrics(*styles.altRow.font).height());
    // Lowering the minimum lets small fonts give rows shorter than the header's default minimum.
    view->verticalHeader()->setMinimumSectionSize(1);
    view->verticalHeader()->setDefaultSectionSize(textHeight + 4);
    view->viewport()->update();
}

void setUpGridView(QTableView* view)
{
    QHeaderView* rows = view->verticalHeader();
    // Fixed sections let every row share the default size set in applyGridStyles.
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->hide();
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setWordWrap(false);
    view->setTextElideMode(Qt::ElideRight);
    view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    view->setCornerButtonEnabled(false);
    view->setAlternatingRowColors(false); // the delegate paints odd rows
    QHeaderView* columns = view->horizontalHeader();
    columns->setHighlightSections(false);
    columns->setStretchLastSection(false);
    columns->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    columns->setTextElideMode(Qt::ElideRight);
}

} // namespace pelmar
