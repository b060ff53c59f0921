#pragma once
// The data grid of an editor tab: a table view over a ResultModel, a footer
// that counts the records under the first column, a header menu to hide and
// show columns, and a locked state for the length of a run in which a still
// picture of the grid is shown, dimmed, with the progress of the fetch.

#include "platform/db/result_set.h"
#include "platform/ui/grid_styles.h"

#include <QList>
#include <QLocale>
#include <QPointer>
#include <QWidget>
#include <cstdint>

class QHeaderView;
class QMenu;
class QTableView;

namespace pelmar
{

class GridDelegate;
class GridFooter;
class LockOverlay;
class ResultModel;

class ResultGrid : public QWidget
{
    Q_OBJECT
public:
    // With `styles`, the grid follows that shared object (fonts, colours,
    // NULL text); without, it keeps GridStyles::defaults() or setStyles().
    explicit ResultGrid(SharedGridStyles* styles = nullptr, QWidget* parent = nullptr);
    ~ResultGrid() override;

    QTableView* view() const { return view_; }
    ResultModel* model() const { return model_; }
    const db::ResultPtr& result() const;

    // Shows a result: one column per field in field order, captions the field
    // names, widths fitted to the caption and the first 5 records (at least
    // 35, at most 150 pixels), columns movable and hideable, no sort.
    void setResult(db::ResultPtr result);
    // Removes all columns (and the rows with them).
    void clear() { setResult(nullptr); }

    void setStyles(const GridStyles& styles);
    const GridStyles& styles() const;
    // Takes the alternate-row style off this grid (the shared styles stay as
    // they are) or gives it back.
    void setAltRowStyleRemoved(bool removed);
    bool altRowStyleRemoved() const { return altRowRemoved_; }
    // The styles the grid shows (styles() minus what is taken off).
    GridStyles effectiveStyles() const;

    // Back to result order; the header's sort mark goes too.
    void clearSort();

    // Locked state. beginUpdate() freezes the picture (nested calls count),
    // endUpdate() ends it when the count is back at 0.
    void beginUpdate();
    void endUpdate();
    bool isLocked() const { return lockDepth_ > 0; }
    // Text over the frozen picture: "Fetching... 123,456 rows".
    void setProgress(std::int64_t rows);
    void setLockText(const QString& text);
    QString lockText() const;

    // Record count shown in the footer under the first column, "#,##0".
    QString footerText() const;
    // Result columns in their on-screen order, hidden ones left out.
    QList<int> visibleColumns() const;

    // Column menu of the header (checkable entry per column), built fresh.
    QMenu* createColumnMenu(QWidget* parent);

    static constexpr int kMinColumnWidth = 35;
    static constexpr int kMaxInitialColumnWidth = 150;
    static constexpr int kRecordsForWidth = 5;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyStyles();
    void fitColumns();

    QPointer<SharedGridStyles> shared_;
    GridStyles localStyles_ = GridStyles::defaults();
    QTableView* view_;
    ResultModel* model_;
    GridDelegate* delegate_;
    GridFooter* footer_;
    LockOverlay* overlay_;
    int lockDepth_ = 0;
    bool altRowRemoved_ = false;
};

// Logical columns of `header` in visual order, hidden sections left out.
QList<int> visibleColumnOrder(const QHeaderView& header);

// A count with thousands grouping ("#,##0"): 1234567 -> "1,234,567" with the
// locale's group separator (',' where the locale has none).
QString formatCount(std::int64_t value, const QLocale& locale = QLocale());

} // namespace pelmar
