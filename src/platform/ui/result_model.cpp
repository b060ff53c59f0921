#include "platform/ui/result_model.h"

#include "platform/ui/result_sort.h"

#include <QCoreApplication>
#include <QPointer>
#include <QStringDecoder>
#include <QThreadPool>
#include <algorithm>
#include <limits>
#include <utility>

namespace pelmar
{

namespace
{

bool isNumeric(db::FieldType type)
{
    return type == db::FieldType::Integer || type == db::FieldType::Float || type == db::FieldType::Decimal;
}

// Bytes enough for kMaxDisplayChars characters, cut at a character boundary.
std::string_view displayPrefix(std::string_view bytes)
{
    const size_t limit = size_t(ResultModel::kMaxDisplayChars) * 4;
    if (bytes.size() <= limit)
        return bytes;
    size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80)
        --end;
    return bytes.substr(0, end);
}

// One line of at most kMaxDisplayChars characters: rows have a fixed height,
// so line breaks would only push the first line out of the cell.
QString singleLine(QString text, bool cut)
{
    if (text.size() > ResultModel::kMaxDisplayChars) {
        text.truncate(ResultModel::kMaxDisplayChars);
        cut = true;
    }
    for (QChar& c : text)
        if (c == u'\n' || c == u'\r')
            c = u' ';
    if (cut)
        text += QStringLiteral("...");
    return text;
}

// Blob bytes that are readable text are shown as text, anything else by size.
QString blobText(std::string_view bytes)
{
    const std::string_view prefix = displayPrefix(bytes);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(QByteArrayView(prefix.data(), qsizetype(prefix.size())));
    bool printable = !decoder.hasError();
    for (QChar c : text) {
        if (!printable)
            break;
        printable = c.unicode() >= 32 || c == u'\t' || c == u'\n' || c == u'\r';
    }
    if (!printable)
        return QStringLiteral("(BLOB %1 bytes)").arg(qulonglong(bytes.size()));
    return singleLine(std::move(text), prefix.size() < bytes.size());
}

} // namespace

ResultModel::ResultModel(QObject* parent) : QAbstractTableModel(parent) {}

void ResultModel::setResult(db::ResultPtr result)
{
    beginResetModel();
    db::ResultPtr previous = std::exchange(result_, std::move(result));
    order_.clear();
    order_.shrink_to_fit();
    edits_.clear();
    removed_.clear();
    insertedIds_.clear();
    mapped_ = false;
    sortColumn_ = -1;
    sortOrder_ = Qt::AscendingOrder;
    ++sortRequest_; // a sort of the previous result is not applied
    endResetModel();
    endSorting();
    releaseInBackground(std::move(previous));
}

void ResultModel::releaseInBackground(db::ResultPtr result)
{
    // Giving a million rows back to the system takes tens of milliseconds:
    // the last holder lets them go on a pool thread, not the window's.
    if (!result || result.use_count() > 1)
        return;
    QThreadPool::globalInstance()->start([result = std::move(result)]() mutable { result.reset(); });
}

void ResultModel::setNullText(const QString& text)
{
    if (text == nullText_)
        return;
    nullText_ = text;
    if (rowCount() > 0 && columnCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), {Qt::DisplayRole});
}

int ResultModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() || !result_)
        return 0;
    const std::int64_t rows = mapped_ || !order_.empty() ? std::int64_t(order_.size()) : result_->rowCount();
    return int(std::min<std::int64_t>(rows, std::numeric_limits<int>::max()));
}

int ResultModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() || !result_ ? 0 : result_->columnCount();
}

QString ResultModel::displayText(std::int64_t row, int column) const
{
    const db::ResultSet& r = *result_;
    if (!edits_.empty()) {
        if (const RecordEdits* e = editsOf(row)) {
            const auto& slot = e->pending[size_t(column)] ? e->pending[size_t(column)] : e->stored[size_t(column)];
            if (slot || e->inserted) {
                const QVariant v = slot ? *slot : QVariant();
                return v.isNull() ? nullText_ : singleLine(v.toString(), false);
            }
        }
    }
    if (r.isNull(row, column))
        return nullText_;
    switch (r.field(column).type) {
    case db::FieldType::Text:
    case db::FieldType::Memo: {
        const std::string_view bytes = r.bytes(row, column);
        const std::string_view prefix = displayPrefix(bytes);
        return singleLine(QString::fromUtf8(prefix.data(), qsizetype(prefix.size())), prefix.size() < bytes.size());
    }
    case db::FieldType::Blob:
        return blobText(r.bytes(row, column));
    default:
        return r.text(row, column);
    }
}

QVariant ResultModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || !result_)
        return {};
    const std::int64_t row = sourceRow(index.row());
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        return displayText(row, column);
    case Qt::EditRole:
        if (editable_ && result_->field(column).type != db::FieldType::Blob) {
            // While editing, every cell is edited as text in a line editor
            // (a spin box would cut numbers to its range and decimals).
            const QVariant v = currentValue(row, column);
            return v.isNull() ? QString() : v.toString();
        }
        return currentValue(row, column);
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::Alignment(Qt::AlignVCenter) |
                                   (isNumeric(result_->field(column).type) ? Qt::AlignRight : Qt::AlignLeft));
    case IsNullRole:
        return edits_.empty() ? result_->isNull(row, column) : currentValue(row, column).isNull();
    case SourceRowRole:
        return qint64(row);
    default:
        return {};
    }
}

QVariant ResultModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || !result_ || section < 0 || section >= result_->columnCount())
        return {};
    if (role == Qt::DisplayRole)
        return result_->field(section).name;
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    return {};
}

Qt::ItemFlags ResultModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | (editable_ ? Qt::ItemIsEditable : Qt::NoItemFlags);
}

void ResultModel::sort(int column, Qt::SortOrder order)
{
    const std::uint64_t request = ++sortRequest_;
    if (!result_ || column < 0 || column >= result_->columnCount()) {
        if (sortColumn_ >= 0)
            applyOrder(withEdits({}), -1, Qt::AscendingOrder);
        endSorting();
        return;
    }
    if (result_->rowCount() <= kBackgroundSortRows) {
        applyOrder(withEdits(sortedRowOrder(*result_, column, order)), column, order);
        endSorting();
        return;
    }
    // A million rows take longer than a frame: the order is made on a pool
    // thread from the immutable result and applied here when it is ready.
    if (!sorting_) {
        sorting_ = true;
        emit sortStarted();
    }
    QPointer<ResultModel> self(this);
    QThreadPool::globalInstance()->start([self, result = result_, request, column, order] {
        auto rows = std::make_shared<std::vector<std::int64_t>>(sortedRowOrder(*result, column, order));
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, result, request, column, order, rows] {
                if (self)
                    self->finishSort(request, result, std::move(*rows), column, order);
            },
            Qt::QueuedConnection);
    });
}

void ResultModel::finishSort(std::uint64_t request, const db::ResultPtr& sorted, std::vector<std::int64_t> order,
                             int column, Qt::SortOrder sortOrder)
{
    if (request != sortRequest_ || sorted != result_)
        return; // a later sort or another result came first
    applyOrder(withEdits(std::move(order)), column, sortOrder);
    endSorting();
}

void ResultModel::endSorting()
{
    if (!sorting_)
        return;
    sorting_ = false;
    emit sortFinished();
}

void ResultModel::applyOrder(std::vector<std::int64_t> order, int column, Qt::SortOrder sortOrder)
{
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList persistent = persistentIndexList();
    std::vector<std::int64_t> oldSourceRows;
    oldSourceRows.reserve(size_t(persistent.size()));
    for (const QModelIndex& i : persistent)
        oldSourceRows.push_back(sourceRow(i.row()));

    order_ = std::move(order);
    sortColumn_ = column;
    sortOrder_ = sortOrder;

    if (!persistent.isEmpty()) {
        // View row of every result row under the new order.
        std::vector<std::int64_t> viewRowOf;
        if (!order_.empty()) {
            viewRowOf.assign(size_t(result_->rowCount()) + insertedIds_.size(), -1);
            for (size_t v = 0; v < order_.size(); ++v)
                viewRowOf[size_t(order_[v])] = std::int64_t(v);
        }
        QModelIndexList moved;
        moved.reserve(persistent.size());
        for (qsizetype i = 0; i < persistent.size(); ++i) {
            const std::int64_t src = oldSourceRows[size_t(i)];
            const std::int64_t view = viewRowOf.empty() ? src : viewRowOf[size_t(src)];
            moved.push_back(view < 0 ? QModelIndex() : index(int(view), persistent[i].column()));
        }
        changePersistentIndexList(persistent, moved);
    }
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// ---- Editing overlay ----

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
    if (editGate && !editGate())
        return false;
    const std::int64_t record = sourceRow(index.row());
    RecordEdits& e = editsFor(record);
    // An empty text from the cell editor stays an empty text; NULL comes from
    // an invalid or null variant.
    QVariant v = value.isValid() && !value.isNull() ? value : QVariant();
    // An empty entry in a column that holds no text means NULL.
    const db::FieldType type = result_->field(index.column()).type;
    if (v.typeId() == QMetaType::QString && v.toString().isEmpty() && type != db::FieldType::Text &&
        type != db::FieldType::Memo)
        v = QVariant();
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
    sort(sortColumn_, sortOrder_);
}

std::vector<std::int64_t> ResultModel::withEdits(std::vector<std::int64_t> order) const
{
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
    for (std::int64_t id : insertedIds_)
        if (!removed_.count(id))
            order.push_back(id);
    return order;
}

std::int64_t ResultModel::insertRecord()
{
    if (!result_)
        return -1;
    const std::int64_t id = result_->rowCount() + std::int64_t(insertedIds_.size());
    const int row = rowCount();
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
    editsFor(record).stored[size_t(column)] = value;
    emitRecordChanged(record);
}

void ResultModel::revertPending(std::int64_t record)
{
    const auto it = edits_.find(record);
    if (it == edits_.end())
        return;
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
    const int row = viewRowOf(record);
    if (!mapped_ && order_.empty()) {
        order_.resize(size_t(result_->rowCount()));
        for (size_t i = 0; i < order_.size(); ++i)
            order_[i] = std::int64_t(i);
    }
    mapped_ = true;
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
