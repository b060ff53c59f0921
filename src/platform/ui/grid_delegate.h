#pragma once
// Cell painting shared by the result and status grids: the content style,
// the alternate-row style on odd rows and the NULL style on cells whose
// model reports IsNullRole, each laid over the one below.

#include "platform/ui/grid_styles.h"

#include <QStyledItemDelegate>

class QTableView;

namespace pelmar
{

class GridDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit GridDelegate(QObject* parent = nullptr);

    void setStyles(const GridStyles& styles) { styles_ = styles; }
    const GridStyles& styles() const { return styles_; }

    // The style a cell gets: content, then altRow on odd rows, then
    // nullString on NULL cells.
    CellStyle cellStyle(int row, bool isNull) const;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    GridStyles styles_ = GridStyles::defaults();
};

// Applies fonts, colours and the fixed row height of `styles` to a grid view
// whose item delegate is `delegate`, and repaints it.
void applyGridStyles(QTableView* view, GridDelegate* delegate, const GridStyles& styles);

// The view settings both grids share: fixed uniform row heights (so
// scrolling a million rows costs nothing), no row header, no editing, no
// word wrap, per-pixel horizontal scrolling.
void setUpGridView(QTableView* view);

} // namespace pelmar
