#include "platform/ui/result_model.h"

#include "platform/ui/result_sort.h"

#include <QStringDecoder>
#include <limits>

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
    result_ = std::move(result);
    order_.clear();
    order_.shrink_to_fit();
    sortColumn_ = -1;
    sortOrder_ = Qt::AscendingOrder;
    endResetModel();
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
    return int(std::min<std::int64_t>(result_->rowCount(), std::numeric_limits<int>::max()));
}

int ResultModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() || !result_ ? 0 : result_->columnCount();
}

QString ResultModel::displayText(std::int64_t row, int column) const
{
    const db::ResultSet& r = *result_;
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
        return result_->value(row, column);
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::Alignment(Qt::AlignVCenter) |
                                   (isNumeric(result_->field(column).type) ? Qt::AlignRight : Qt::AlignLeft));
    case IsNullRole:
        return result_->isNull(row, column);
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
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void ResultModel::sort(int column, Qt::SortOrder order)
{
    if (!result_ || column < 0 || column >= result_->columnCount()) {
        if (sortColumn_ >= 0)
            applyOrder({}, -1, Qt::AscendingOrder);
        return;
    }
    applyOrder(sortedRowOrder(*result_, column, order), column, order);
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
            viewRowOf.resize(order_.size());
            for (size_t v = 0; v < order_.size(); ++v)
                viewRowOf[size_t(order_[v])] = std::int64_t(v);
        }
        QModelIndexList moved;
        moved.reserve(persistent.size());
        for (qsizetype i = 0; i < persistent.size(); ++i) {
            const std::int64_t src = oldSourceRows[size_t(i)];
            const std::int64_t view = viewRowOf.empty() ? src : viewRowOf[size_t(src)];
            moved.push_back(index(int(view), persistent[i].column()));
        }
        changePersistentIndexList(persistent, moved);
    }
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

} // namespace pelmar
