/*
 * Presents a shared, immutable result set as a Qt table model whose cells are read on demand from
 * the result. An optional row permutation (order_) maps view rows to result rows through
 * sourceRow(), and an editing overlay is consulted before the result itself. setResult() resets
 * every piece of state and bumps sortRequest_, so a background sort still running for the old
 * result is discarded. sort() orders small results at once and large ones on the global thread
 * pool. Either way the new order passes through withEdits() and applyOrder(), which carries
 * persistent indexes such as the selection to their new rows.
 */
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

// Used only for alignment: Integer, Float and Decimal columns are right-aligned, every other type
// left-aligned.
bool isNumeric(db::FieldType type)
{
    return type == db::FieldType::Integer || type == db::FieldType::Float || type == db::FieldType::Decimal;
}

// Bytes enough for kMaxDisplayChars characters, cut at a character boundary.
std::string_view displayPrefix(std::string_view bytes)
{
    // A UTF-8 character takes at most 4 bytes, so 4000 bytes always hold the first 1000
    // characters.
    const size_t limit = size_t(ResultModel::kMaxDisplayChars) * 4;
    if (bytes.size() <= limit)
        return bytes;
    size_t end = limit;
    // Steps back over continuation bytes (10xxxxxx) so that the byte at end is a lead byte and
    // substr stops just before it. For example, a 3-byte character starting at 3999 makes
    // bytes[4000] a continuation byte, so end becomes 3999 and the prefix keeps 3999 bytes.
    // bytes[end] is in range because size exceeds limit here.
    while (end > 0 && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80)
        --end;
    return bytes.substr(0, end);
}

// One line of at most kMaxDisplayChars characters: rows have a fixed height,
// so line breaks would only push the first line out of the cell.
QString singleLine(QString text, bool cut)
{
    // Truncation also sets cut, so "..." is added when either the byte prefix or this character
    // limit dropped text.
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
    // The prefix ends on a character boundary, so hasError() only reports bytes that are not valid
    // UTF-8, not a split character.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(QByteArrayView(prefix.data(), qsizetype(prefix.size())));
    bool printable = !decoder.hasError();
    // Any control character other than tab, newline or carriage return makes the value a blob. For
    // example, a 12-byte value holding a NUL byte shows as "(BLOB 12 bytes)". The count is the
    // size of the whole value, not of the prefix.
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
    // The previous result is kept alive past endResetModel(), so the view no longer reads it when
    // it is released.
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
    // Emits sortFinished() if a background sort was under way, because its order can no longer be
    // applied.
    endSorting();
    releaseInBackground(std::move(previous));
}

// When another holder such as a running sort task still shares the result, nothing is done here,
// and the memory goes when that holder drops its reference.
void ResultModel::releaseInBackground(db::ResultPtr result)
{
    // Giving a million rows back to the system takes tens of milliseconds:
    // the last holder lets them go on a pool thread, not the window's.
    if (!result || result.use_count() > 1)
        return;
    // The lambda is mutable so reset() can run on its own captured copy, the last reference.
    QThreadPool::globalInstance()->start([result = std::move(result)]() mutable { result.reset(); });
}

// Only DisplayRole changes, because the NULL text is used for display only.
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
    // When mapped_ is set and order_ is empty, every record was removed, so the count is 0 rather
    // than the result's row count. The count is clamped to int because Qt rows are ints.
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
    // The edit overlay is checked first, and the check is skipped entirely while nothing has been
    // edited.
    if (!edits_.empty()) {
        if (const RecordEdits* e = editsOf(row)) {
            // A pending value takes precedence over the stored one.
            const auto& slot = e->pending[size_t(column)] ? e->pending[size_t(column)] : e->stored[size_t(column)];
            // An inserted record has no result row to fall back to, so a cell with neither pending
            // nor stored value shows as NULL.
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
        // Only the display prefix is decoded, so a multi-megabyte memo costs at most 4000 bytes of
        // decoding.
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
        // Blob columns, and every column while editing is off, return the full value from the
        // overlay or the result.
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
        // With no edits the result's own NULL flag is read directly, without building a QVariant.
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
    // The request number is taken before any early return, so even a sort that is cleared or done
    // at once makes a pending background order stale.
    const std::uint64_t request = ++sortRequest_;
    if (!result_ || column < 0 || column >= result_->columnCount()) {
        // Clearing applies only when a sort column is set. withEdits({}) then gives result order,
        // including any inserted or removed records.
        if (sortColumn_ >= 0)
            applyOrder(withEdits({}), -1, Qt::AscendingOrder);
        endSorting();
        return;
    }
    // The threshold counts result rows only; inserted records are added afterwards by withEdits().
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
    // The QPointer lets the queued call see that the model was deleted while the task ran.
    QPointer<ResultModel> self(this);
    // The task holds its own copy of the result pointer, so the data stays valid even if
    // setResult() replaces it meanwhile.
    QThreadPool::globalInstance()->start([self, result = result_, request, column, order] {
        auto rows = std::make_shared<std::vector<std::int64_t>>(sortedRowOrder(*result, column, order));
        // Queued to the application object, so finishSort runs on the main thread.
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
    // For example, sort request 5 is still running when the user clicks another header, making
    // request 6. When 5 arrives it is dropped, and the sorting state ends only with 6.
    if (request != sortRequest_ || sorted != result_)
        return; // a later sort or another result came first
    // withEdits() adds inserts and removals made while the sort ran.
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
    // The source rows of persistent indexes are read before order_ is replaced, because
    // sourceRow() depends on it.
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
            // Record ids span the result rows and the inserted ids, so the inverse map covers
            // both. Entries left at -1 are records no longer shown, and their indexes become
            // invalid.
            viewRowOf.assign(size_t(result_->rowCount()) + insertedIds_.size(), -1);
            for (size_t v = 0; v < order_.size(); ++v)
                viewRowOf[size_t(order_[v])] = std::int64_t(v);
        }
        QModelIndexList moved;
        moved.reserve(persistent.size());
        for (qsizetype i = 0; i < persistent.size(); ++i) {
            const std::int64_t src = oldSourceRows[size_t(i)];
            // Without an order, the view row equals the source row. For example, order_ {2,0,1}
            // gives viewRowOf[0] = 1, so a selection on result row 0 moves to view row 1.
            const std::int64_t view = viewRowOf.empty() ? src : viewRowOf[size_t(src)];
            moved.push_back(view < 0 ? QModelIndex() : index(int(view), persistent[i].column()));
        }
        changePersistentIndexList(persistent, moved);
    }
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

} // namespace pelmar
