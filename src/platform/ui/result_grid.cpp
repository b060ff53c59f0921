/*
 * Builds an editor tab's data grid: a table view over a ResultModel and a footer stacked in a
 * layout, with a lock overlay on top outside the layout. setResult passes the result to the model,
 * fits the column widths and writes the record count into the footer. Model sorts and runs bracket
 * their work with beginUpdate/endUpdate, which count nesting and freeze a grabbed picture of the
 * grid. Styles come from a shared object while one is attached, otherwise from local ones, and
 * applyStyles pushes the effective set to the view, delegate, model and footer.
 */
#include "platform/ui/result_grid.h"

#include "platform/ui/grid_delegate.h"
#include "platform/ui/grid_parts.h"
#include "platform/ui/result_model.h"

#include <QHeaderView>
#include <QMenu>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

namespace pelmar
{

ResultGrid::ResultGrid(SharedGridStyles* styles, QWidget* parent)
    : QWidget(parent), shared_(styles), view_(new QTableView(this)), model_(new ResultModel(this)),
      delegate_(new GridDelegate(this)), footer_(new GridFooter(view_, this)), overlay_(new LockOverlay(this))
{
    // The overlay is left out of the layout; beginUpdate and resizeEvent size it to cover the
    // whole grid.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(view_);
    layout->addWidget(footer_);

    setUpGridView(view_);
    view_->setItemDelegate(delegate_);
    view_->setModel(model_);

    QHeaderView* header = view_->horizontalHeader();
    header->setMinimumSectionSize(kMinColumnWidth);
    header->setSectionsMovable(true);
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setSortIndicatorClearable(true); // a third click returns to result order
    // Starting with no sorted column means enabling sorting on the next line does not order the
    // rows by a column.
    header->setSortIndicator(-1, Qt::AscendingOrder);
    view_->setSortingEnabled(true);
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(header, &QHeaderView::customContextMenuRequested, this, [this](const QPoint& pos) {
        QMenu* menu = createColumnMenu(this);
        menu->exec(view_->horizontalHeader()->mapToGlobal(pos));
        // The menu is parented to the grid, so it is deleted here rather than kept until the grid
        // is destroyed.
        delete menu;
    });

    // The footer itself, not this grid: the header's signals keep coming
    // while the grid is destroyed, and the connections end with the footer.
    const auto repaintFooter = [footer = footer_] { footer->update(); };
    connect(header, &QHeaderView::sectionResized, footer_, repaintFooter);
    connect(header, &QHeaderView::sectionMoved, footer_, repaintFooter);
    connect(header, &QHeaderView::sectionCountChanged, footer_, repaintFooter);
    connect(header, &QHeaderView::geometriesChanged, footer_, repaintFooter);
    connect(view_->horizontalScrollBar(), &QScrollBar::valueChanged, footer_, repaintFooter);

    // A sort made on another thread: the grid is locked until its order is in.
    connect(model_, &ResultModel::sortStarted, this, [this] {
        // beginUpdate writes "Executing..." first, so the sort text has to be set after it.
        beginUpdate();
        setLockText(QStringLiteral("Sorting..."));
    });
    // The lock is counted, so a sort during a run does not unlock the grid before the run ends.
    connect(model_, &ResultModel::sortFinished, this, &ResultGrid::endUpdate);

    // shared_ is a QPointer, so if the shared object is destroyed, styles() falls back to
    // localStyles_.
    if (shared_)
        connect(shared_, &SharedGridStyles::changed, this, &ResultGrid::applyStyles);
    applyStyles();
}

ResultGrid::~ResultGrid() = default;

const db::ResultPtr& ResultGrid::result() const
{
    return model_->result();
}

const GridStyles& ResultGrid::styles() const
{
    return shared_ ? shared_->styles() : localStyles_;
}

void ResultGrid::setStyles(const GridStyles& styles)
{
    // After this the grid keeps its own styles for good, and later shared changes no longer reach
    // it.
    if (shared_)
        disconnect(shared_, nullptr, this, nullptr);
    shared_ = nullptr;
    localStyles_ = styles;
    applyStyles();
}

void ResultGrid::setAltRowStyleRemoved(bool removed)
{
    // Skipping an unchanged value avoids a full restyle.
    if (altRowRemoved_ == removed)
        return;
    altRowRemoved_ = removed;
    applyStyles();
}

GridStyles ResultGrid::effectiveStyles() const
{
    GridStyles s = styles();
    if (altRowRemoved_)
        s.altRow = CellStyle{};
    return s;
}

void ResultGrid::applyStyles()
{
    const GridStyles s = effectiveStyles();
    applyGridStyles(view_, delegate_, s);
    model_->setNullText(s.nullText);
    // applyGridStyles sets the view's font, and the footer copies it. updateGeometry runs because
    // the footer's height may change with the font.
    footer_->setFont(view_->font());
    footer_->updateGeometry();
    footer_->update();
}

void ResultGrid::setResult(db::ResultPtr result)
{
    QHeaderView* header = view_->horizontalHeader();
    {
        // The new result starts in result order; the model drops its sort.
        const QSignalBlocker block(header);
        header->setSortIndicator(-1, Qt::AscendingOrder);
    }
    // The row count is read before the result is moved into the model. A null result leaves the
    // footer empty, while an empty result shows "0".
    const std::int64_t rows = result ? result->rowCount() : 0;
    const bool hasResult = result != nullptr;
    model_->setResult(std::move(result));
    fitColumns();
    footer_->setText(hasResult ? formatCount(rows) : QString());
}

void ResultGrid::fitColumns()
{
    const db::ResultPtr& result = model_->result();
    if (!result)
        return;
    QHeaderView* header = view_->horizontalHeader();
    const GridStyles& s = styles();
    const QFontMetrics contentMetrics(view_->font());
    // NULL cells are measured in the null-string font when one is set, otherwise in the view's
    // font.
    const QFontMetrics nullMetrics(s.nullString.font.value_or(view_->font()));
    const int records = int(std::min<std::int64_t>(kRecordsForWidth, result->rowCount()));
    // For example, a focus margin of 1 gives 2 * (1 + 1) + 2 = 6 pixels of padding.
    const int cellPadding = 2 * (view_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view_) + 1) + 2;
    for (int c = 0; c < result->columnCount(); ++c) {
        int width = header->sectionSizeHint(c);
        for (int r = 0; r < records; ++r) {
            const QFontMetrics& fm = result->isNull(r, c) ? nullMetrics : contentMetrics;
            width = std::max(width, fm.horizontalAdvance(model_->displayText(r, c)) + cellPadding);
        }
        // The caption's size hint is the starting width. For example, a 20-pixel fit becomes 35,
        // and text 400 pixels wide is cut to 150.
        header->resizeSection(c, std::clamp(width, kMinColumnWidth, kMaxInitialColumnWidth));
    }
}

void ResultGrid::clearSort()
{
    view_->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    model_->clearSort();
}

void ResultGrid::beginUpdate()
{
    // Only the outermost call locks; nested calls just raise the count.
    if (lockDepth_++ > 0)
        return;
    overlay_->setGeometry(rect());
    overlay_->setText(QStringLiteral("Executing..."));
    // The picture is grabbed before updates are turned off so it shows the grid as it is now.
    // Header clicks are off too, so no sort can start while the grid is locked.
    overlay_->lock(grab());
    view_->setUpdatesEnabled(false);
    view_->horizontalHeader()->setSectionsClickable(false);
}

void ResultGrid::endUpdate()
{
    // An extra call at depth 0 is ignored, so the count never goes below 0.
    if (lockDepth_ == 0 || --lockDepth_ > 0)
        return;
    view_->horizontalHeader()->setSectionsClickable(true);
    view_->setUpdatesEnabled(true);
    overlay_->unlock();
    // The viewport is repainted because changes made while updates were off were never drawn.
    view_->viewport()->update();
    footer_->update();
}

void ResultGrid::setProgress(std::int64_t rows)
{
    // For example, 123456 rows give "Fetching... 123,456 rows" with the default locale's
    // separator.
    setLockText(QStringLiteral("Fetching... %1 rows").arg(formatCount(rows)));
}

void ResultGrid::setLockText(const QString& text)
{
    overlay_->setText(text);
}

QString ResultGrid::lockText() const
{
    return overlay_->text();
}

QString ResultGrid::footerText() const
{
    return footer_->text();
}

QList<int> ResultGrid::visibleColumns() const
{
    return visibleColumnOrder(*view_->horizontalHeader());
}

QMenu* ResultGrid::createColumnMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    QHeaderView* header = view_->horizontalHeader();
    const int visibleCount = int(visibleColumns().size());
    // The loop walks visual positions, so the menu entries follow the on-screen column order.
    for (int v = 0; v < header->count(); ++v) {
        const int logical = header->logicalIndex(v);
        QAction* action = menu->addAction(model_->headerData(logical, Qt::Horizontal).toString());
        action->setCheckable(true);
        action->setChecked(!header->isSectionHidden(logical));
        // The last visible column stays: a header without columns offers no menu.
        action->setEnabled(header->isSectionHidden(logical) || visibleCount > 1);
        // The logical index is captured, so the action still targets the right column after
        // columns are moved.
        connect(action, &QAction::toggled, this, [this, logical](bool shown) {
            view_->horizontalHeader()->setSectionHidden(logical, !shown);
            footer_->update();
        });
    }
    return menu;
}

void ResultGrid::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Keeps the overlay covering the whole grid, even while it is not locked.
    overlay_->setGeometry(rect());
}

QList<int> visibleColumnOrder(const QHeaderView& header)
{
    QList<int> columns;
    for (int v = 0; v < header.count(); ++v) {
        const int logical = header.logicalIndex(v);
        // For example, with logical column 2 dragged to the front and column 1 hidden, the result
        // is [2, 0].
        if (!header.isSectionHidden(logical))
            columns.push_back(logical);
    }
    return columns;
}

QString formatCount(std::int64_t value, const QLocale& locale)
{
    QString separator = locale.groupSeparator();
    if (separator.isEmpty())
        separator = QStringLiteral(",");
    const bool negative = value < 0;
    // Digits of the magnitude; unsigned so the smallest int64 has one too.
    const QString digits = QString::number(negative ? 0 - static_cast<quint64>(value) : quint64(value));
    QString out;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        // A separator goes before each digit that has a multiple of three digits after it. For
        // "1234567" (7 digits) that happens at i = 1 and i = 4, giving "1,234,567".
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += separator;
        out += digits[i];
    }
    return negative ? QStringLiteral("-") + out : out;
}

} // namespace pelmar
