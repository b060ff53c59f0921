#pragma once
// Table model over a fetched result. Cells are read straight from the
// result's column storage when the view asks for them; nothing is copied on
// the main thread. Sorting keeps the result untouched: the model holds a row
// permutation, sourceRow() maps a view row back to the result row, and
// clearSort() returns to result order (which exports use).

#include "platform/db/result_set.h"
#include "platform/ui/export_writer.h"

#include <QAbstractTableModel>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <unordered_set>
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

    // Shows a new result (or none); any sort is dropped. A previous result
    // nobody else holds is freed on a pool thread.
    void setResult(db::ResultPtr result);
    static void releaseInBackground(db::ResultPtr result);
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

    // ---- Editing: an overlay on the immutable result. A record is a result
    // row (id < result rows) or an inserted one (id >= result rows). A value
    // typed into a cell is pending until acceptPending() (it was written to
    // the database) or revertPending(); accepted values become the record's
    // stored values, which write-backs use to find the row again.
    void setEditable(bool on);
    bool editable() const { return editable_; }
    // Asked before a value is taken; false refuses the edit.
    std::function<bool()> editGate;
    // EditRole: a null QVariant (or an empty one for a NULL cell) sets NULL.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    std::int64_t insertRecord(); // a new empty record at the end; its id
    bool isInserted(std::int64_t record) const;
    bool isStored(std::int64_t record) const; // in the database (not a new insert)
    bool hasPending(std::int64_t record) const;
    std::vector<std::int64_t> pendingRecords() const;
    // Columns with a pending value.
    std::vector<int> pendingColumns(std::int64_t record) const;
    // The value the cell shows (pending, else stored); invalid for NULL.
    QVariant currentValue(std::int64_t record, int column) const;
    // The value the database holds (stored overlay, else the result).
    QVariant storedValue(std::int64_t record, int column) const;
    void acceptPending(std::int64_t record);
    // A value the database gave the record (a generated key).
    void setStoredValue(std::int64_t record, int column, const QVariant& value);
    void revertPending(std::int64_t record); // a never-stored insert goes away
    void removeRecord(std::int64_t record);  // deleted in the database
    // View row of a record, -1 when not shown.
    int viewRowOf(std::int64_t record) const;
    // The records in result order and the cells that differ from the result,
    // as exports write them; null while nothing was edited.
    std::shared_ptr<const ExportEdits> exportEdits() const;

    // Column < 0 clears the sort. A result of more than kBackgroundSortRows
    // rows is sorted on a pool thread: sortStarted() now, the new order and
    // sortFinished() when it is ready (a later sort or result wins).
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    static constexpr std::int64_t kBackgroundSortRows = 100000;
    bool sorting() const { return sorting_; }
    void clearSort() { sort(-1); }
    int sortColumn() const { return sortColumn_; }
    Qt::SortOrder sortOrder() const { return sortOrder_; }

    std::int64_t sourceRow(std::int64_t viewRow) const { return order_.empty() ? viewRow : order_[size_t(viewRow)]; }

    // The text shown for one result cell (row in result order).
    QString displayText(std::int64_t sourceRow, int column) const;

    // At most this many characters of a value are shown in a cell.
    static constexpr int kMaxDisplayChars = 1000;

signals:
    void sortStarted();
    void sortFinished();

private:
    void finishSort(std::uint64_t request, const db::ResultPtr& sorted, std::vector<std::int64_t> order, int column,
                    Qt::SortOrder sortOrder);
    void endSorting();
    struct RecordEdits {
        std::vector<std::optional<QVariant>> stored, pending;
        bool inserted = false;
        bool storedInsert = false;
    };
    const RecordEdits* editsOf(std::int64_t record) const;
    RecordEdits& editsFor(std::int64_t record);
    std::vector<std::int64_t> withEdits(std::vector<std::int64_t> order) const;
    void refreshRows();
    void emitRecordChanged(std::int64_t record);
    void applyOrder(std::vector<std::int64_t> order, int column, Qt::SortOrder sortOrder);

    db::ResultPtr result_;
    QString nullText_;
    std::vector<std::int64_t> order_; // empty: result order
    int sortColumn_ = -1;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
    bool editable_ = false;
    bool sorting_ = false;
    std::uint64_t sortRequest_ = 0; // the sort whose order may still be applied
    bool mapped_ = false;           // records were inserted or removed: order_ lists every shown record
    std::unordered_map<std::int64_t, RecordEdits> edits_;
    std::unordered_set<std::int64_t> removed_;
    std::vector<std::int64_t> insertedIds_;
};

} // namespace pelmar
