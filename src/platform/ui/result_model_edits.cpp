// The editing overlay of the result model: edited, inserted and removed
// records kept beside the immutable result until they are written or reverted.
#include "platform/ui/result_model.h"

#include <algorithm>

namespace pelmar
{

// Empty roles mark all roles as changed, because both flags() and EditRole output depend on
// editable_.
void ResultModel::setEditable(bool on)
{
    if (editable_ == on)
        return;
    editable_ = on;
    if (rowCount() > 0 && columnCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), {});
}

const ResultModel::RecordEdits* ResultModel::editsOf(std::int64_t record) const
{
    const auto it = edits_.find(record);
    return it == edits_.end() ? nullptr : &it->second;
}

// operator[] creates the entry, and the first use sizes both value vectors to the column count.
ResultModel::RecordEdits& ResultModel::editsFor(std::int64_t record)
{
    RecordEdits& e = edits_[record];
    if (e.stored.empty()) {
        e.stored.resize(size_t(columnCount()));
        e.pending.resize(size_t(columnCount()));
    }
    return e;
}

bool ResultModel::isInserted(std::int64_t record) const
{
    const RecordEdits* e = editsOf(record);
    return e && e->inserted;
}

bool ResultModel::isStored(std::int64_t record) const
{
    const RecordEdits* e = editsOf(record);
    // A record without an overlay is a result row and is therefore stored. An insert counts as
    // stored only after acceptPending().
    return !e || !e->inserted || e->storedInsert;
}

bool ResultModel::hasPending(std::int64_t record) const
{
    const RecordEdits* e = editsOf(record);
    if (!e)
        return false;
    if (e->inserted && !e->storedInsert)
        return true; // a new record is written even when nothing was typed
    for (const auto& v : e->pending)
        if (v)
            return true;
    return false;
}

std::vector<std::int64_t> ResultModel::pendingRecords() const
{
    std::vector<std::int64_t> out;
    // edits_ is unordered, so the ids are sorted afterwards. Result rows then come before inserts,
    // and inserts come in creation order.
    for (const auto& [record, e] : edits_)
        if (hasPending(record))
            out.push_back(record);
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<int> ResultModel::pendingColumns(std::int64_t record) const
{
    std::vector<int> out;
    if (const RecordEdits* e = editsOf(record))
        for (size_t c = 0; c < e->pending.size(); ++c)
            if (e->pending[c])
                out.push_back(int(c));
    return out;
}

QVariant ResultModel::storedValue(std::int64_t record, int column) const
{
    if (const RecordEdits* e = editsOf(record)) {
        if (e->stored[size_t(column)])
            return *e->stored[size_t(column)];
        // An inserted id is at least the result's row count, so it must not reach
        // result_->value().
        if (e->inserted)
            return {};
    }
    return result_->value(record, column);
}

QVariant ResultModel::currentValue(std::int64_t record, int column) const
{
    if (const RecordEdits* e = editsOf(record))
        if (e->pending[size_t(column)])
            return *e->pending[size_t(column)];
    return storedValue(record, column);
}

bool ResultModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!editable_ || !index.isValid() || !result_ || role != Qt::EditRole)
        return false;
    // The gate is asked only after the cheap checks pass.
    if (editGate && !editGate())
        return false;
    const std::int64_t record = sourceRow(index.row());
    RecordEdits& e = editsFor(record);
    // An empty text from the cell editor stays an empty text; NULL comes from
    // an invalid or null variant.
    QVariant v = value.isValid() && !value.isNull() ? value : QVariant();
    // An empty entry in a column that holds no text means NULL.
    const db::FieldType type = result_->field(index.column()).type;
    // For example, clearing an Integer cell gives an empty string, which becomes NULL here. Text
    // and Memo cells keep the empty string.
    if (v.typeId() == QMetaType::QString && v.toString().isEmpty() && type != db::FieldType::Text &&
        type != db::FieldType::Memo)
        v = QVariant();
    // Typing back the stored value drops the pending entry, so the record stops counting as
    // pending. The isNull check also requires both values or neither to be NULL. Inserted records
    // always keep what was typed.
    if (!e.inserted && v == storedValue(record, index.column()) &&
        v.isNull() == storedValue(record, index.column()).isNull())
        e.pending[size_t(index.column())].reset();
    else
        e.pending[size_t(index.column())] = v;
    emit dataChanged(index, index);
    return true;
}

void ResultModel::refreshRows()
{
    // Reruns the current sort, which reapplies withEdits(). With no sort column set, sort() leaves
    // the order unchanged.
    sort(sortColumn_, sortOrder_);
}

std::vector<std::int64_t> ResultModel::withEdits(std::vector<std::int64_t> order) const
{
    // Without inserts or removals, the order is used as given, and an empty order still means
    // result order.
    if (!mapped_)
        return order;
    if (order.empty()) {
        order.resize(size_t(result_->rowCount()));
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = std::int64_t(i);
    }
    if (!removed_.empty())
        order.erase(
            std::remove_if(order.begin(), order.end(), [this](std::int64_t r) { return removed_.count(r) > 0; }),
            order.end());
    // Inserts are appended in creation order whatever the sort column, so new records stay at the
    // end. For example, 3 result rows with row 1 removed and insert id 3 give {0,2,3}.
    for (std::int64_t id : insertedIds_)
        if (!removed_.count(id))
            order.push_back(id);
    return order;
}

std::int64_t ResultModel::insertRecord()
{
    if (!result_)
        return -1;
    // insertedIds_ also keeps removed inserts, so ids are never reused. For example, 10 result
    // rows and two inserts give ids 10 and 11.
    const std::int64_t id = result_->rowCount() + std::int64_t(insertedIds_.size());
    const int row = rowCount();
    // Result order is written out explicitly before mapped_ is set, so existing view rows keep
    // showing the same records.
    if (!mapped_ && order_.empty()) {
        order_.resize(size_t(result_->rowCount()));
        for (size_t i = 0; i < order_.size(); ++i)
            order_[i] = std::int64_t(i);
    }
    beginInsertRows({}, row, row);
    mapped_ = true;
    insertedIds_.push_back(id);
    editsFor(id).inserted = true;
    order_.push_back(id);
    endInsertRows();
    return id;
}

int ResultModel::viewRowOf(std::int64_t record) const
{
    if (!mapped_ && order_.empty())
        return record < (result_ ? result_->rowCount() : 0) ? int(record) : -1;
    // This is a linear search over every shown record.
    const auto it = std::find(order_.begin(), order_.end(), record);
    return it == order_.end() ? -1 : int(it - order_.begin());
}

void ResultModel::emitRecordChanged(std::int64_t record)
{
    const int row = viewRowOf(record);
    if (row >= 0 && columnCount() > 0)
        emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

void ResultModel::acceptPending(std::int64_t record)
{
    const auto it = edits_.find(record);
    if (it == edits_.end())
        return;
    RecordEdits& e = it->second;
    for (size_t c = 0; c < e.pending.size(); ++c) {
        // The moved-from optional stays engaged, so it is reset explicitly.
        if (e.pending[c])
            e.stored[c] = std::move(e.pending[c]);
        e.pending[c].reset();
    }
    if (e.inserted)
        e.storedInsert = true;
    emitRecordChanged(record);
}

void ResultModel::setStoredValue(std::int64_t record, int column, const QVariant& value)
{
    // Creates the overlay entry if the record had none.
    editsFor(record).stored[size_t(column)] = value;
    emitRecordChanged(record);
}

void ResultModel::revertPending(std::int64_t record)
{
    const auto it = edits_.find(record);
    if (it == edits_.end())
        return;
    // An insert never written has nothing to return to, so it is removed.
    if (it->second.inserted && !it->second.storedInsert) {
        removeRecord(record);
        return;
    }
    for (auto& v : it->second.pending)
        v.reset();
    emitRecordChanged(record);
}

void ResultModel::removeRecord(std::int64_t record)
{
    // The row is looked up before order_ is written out, while the old mapping still holds.
    const int row = viewRowOf(record);
    if (!mapped_ && order_.empty()) {
        order_.resize(size_t(result_->rowCount()));
        for (size_t i = 0; i < order_.size(); ++i)
            order_[i] = std::int64_t(i);
    }
    mapped_ = true;
    // The record is marked removed even when it is not shown, so later calls to withEdits() keep
    // it out.
    removed_.insert(record);
    edits_.erase(record);
    if (row < 0)
        return;
    beginRemoveRows({}, row, row);
    order_.erase(order_.begin() + row);
    endRemoveRows();
}

std::shared_ptr<const ExportEdits> ResultModel::exportEdits() const
{
    if (!result_ || (edits_.empty() && !mapped_))
        return nullptr;
    auto out = std::make_shared<ExportEdits>();
    const std::int64_t rows = result_->rowCount();
    out->records.reserve(size_t(rows) + insertedIds_.size());
    // Records follow result order and then creation order, ignoring the current sort.
    for (std::int64_t r = 0; r < rows; ++r)
        if (removed_.empty() || !removed_.count(r))
            out->records.push_back(r);
    for (std::int64_t id : insertedIds_)
        if (!removed_.count(id))
            out->records.push_back(id);
    for (const auto& [record, e] : edits_) {
        std::vector<std::optional<QVariant>> cells(static_cast<size_t>(columnCount()));
        for (size_t c = 0; c < cells.size(); ++c)
            if (e.pending[c] || e.stored[c] || e.inserted)
                cells[c] = currentValue(record, int(c));
        out->cells.emplace(record, std::move(cells));
    }
    return out;
}

} // namespace pelmar
