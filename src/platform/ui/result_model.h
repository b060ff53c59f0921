#pragma once
// Table model over a fetched result. Cells are read straight from the
// result's column storage when the view asks for them; nothing is copied on
// the main thread. Sorting keeps the result untouched: the model holds a row
// permutation, sourceRow() maps a view row back to the result row, and
// clearSort() returns to result order (which exports use).

#include "platform/db/result_set.h"

#include <QAbstractTableModel>
#include <QString>
#include <cstdint>
#include <vector>

namespace pelmar
{

class ResultModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Role {
        IsNullRole = Qt::UserRole + 1, // bool: the cell's value is NULL
        SourceRowRole,                 // qint64: the row in the result
    };

    explicit ResultModel(QObject* parent = nullptr);

    // Shows a new result (or none); any sort is dropped.
    void setResult(db::ResultPtr result);
    const db::ResultPtr& result() const { return result_; }

    // Text of a NULL cell (the preference "NullString"; empty by default).
    void setNullText(const QString& text);
    const QString& nullText() const { return nullText_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    // DisplayRole: the cell text (NULL -> nullText, long values shortened,
    // undisplayable blobs as "(BLOB n bytes)"); EditRole: the full value as
    // QVariant; TextAlignmentRole: numbers right; IsNullRole.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // Horizontal captions are the field names; no tooltips.
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Column < 0 clears the sort.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    void clearSort() { sort(-1); }
    int sortColumn() const { return sortColumn_; }
    Qt::SortOrder sortOrder() const { return sortOrder_; }

    std::int64_t sourceRow(std::int64_t viewRow) const { return order_.empty() ? viewRow : order_[size_t(viewRow)]; }

    // The text shown for one result cell (row in result order).
    QString displayText(std::int64_t sourceRow, int column) const;

    // At most this many characters of a value are shown in a cell.
    static constexpr int kMaxDisplayChars = 1000;

private:
    void applyOrder(std::vector<std::int64_t> order, int column, Qt::SortOrder sortOrder);

    db::ResultPtr result_;
    QString nullText_;
    std::vector<std::int64_t> order_; // empty: result order
    int sortColumn_ = -1;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
};

} // namespace pelmar
