/*
 * Keeps the status log's rows in an append-only vector and serves them through Qt model roles,
 * wrapped in a table view set up like the result grid. The view turns a double click into the
 * row's history id. It takes its styles from a shared object, following its changes, until
 * setStyles switches it to a private copy. A helper formats a timestamp from the locale's date and
 * time formats.
 */
#include "platform/ui/status_model.h"

#include "platform/ui/grid_delegate.h"

#include <QHeaderView>
#include <QRegularExpression>

namespace pelmar
{

QString StatusModel::oneLine(const QString& message)
{
    // A server's message may span lines (PostgreSQL adds its position and
    // hints); the cell shows all of it on one line.
    static const QRegularExpression breaks(QStringLiteral("[ \\t]*(\\r\\n|[\\r\\n\\x{2028}\\x{2029}])[ \\t]*"));
    if (!message.contains(QLatin1Char('\n')) && !message.contains(QLatin1Char('\r')) &&
        !message.contains(QChar(0x2028)) && !message.contains(QChar(0x2029)))
        return message;
    QString out = message;
    out.replace(breaks, QStringLiteral(" "));
    return out;
}

StatusModel::StatusModel(QObject* parent) : QAbstractTableModel(parent) {}

// Slot 0 holds the success picture and slot 1 the error picture, matching the outcome column's
// EditRole value. Existing rows are told that only their decoration changed. The notice is skipped
// on an empty log, where the last row would be -1.
void StatusModel::setOutcomeIcons(const QIcon& success, const QIcon& error)
{
    icons_[0] = success;
    icons_[1] = error;
    if (!lines_.empty())
        emit dataChanged(index(0, OutcomeColumn), index(rowCount() - 1, OutcomeColumn), {Qt::DecorationRole});
}

// Trimming before storing means the tooltip and the one-line cell both see the trimmed text. The
// begin/end pair lets attached views add exactly one row at the end.
void StatusModel::append(StatusLine line)
{
    line.message = line.message.trimmed();
    const int row = rowCount();
    beginInsertRows({}, row, row);
    lines_.push_back(std::move(line));
    endInsertRows();
}

int StatusModel::rowCount(const QModelIndex& parent) const
{
    // A flat table: only the invalid root index has rows.
    return parent.isValid() ? 0 : int(lines_.size());
}

int StatusModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant StatusModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const StatusLine& l = lines_[size_t(index.row())];
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        switch (column) {
        case HistoryIdColumn:
            return qint64(l.historyId);
        case OutcomeColumn:
            return {};
        case StatusColumn:
            return oneLine(l.message);
        case TimestampColumn:
            return l.timestamp;
        case DurationColumn:
            return l.duration;
        }
        return {};
    case Qt::EditRole:
        if (column == OutcomeColumn)
            return l.error ? 1 : 0;
        return data(index, Qt::DisplayRole);
    case Qt::ToolTipRole:
        // The whole message, line breaks and all (the cell shows one line).
        return column == StatusColumn && !l.message.isEmpty() ? QVariant(l.message) : QVariant();
    case Qt::DecorationRole:
        return column == OutcomeColumn ? QVariant(icons_[l.error ? 1 : 0]) : QVariant();
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::Alignment(Qt::AlignVCenter) |
                                   (column == DurationColumn ? Qt::AlignRight : Qt::AlignLeft));
    default:
        return {};
    }
}

QVariant StatusModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::DisplayRole) {
        switch (section) {
        case StatusColumn:
            return QStringLiteral("Status");
        case TimestampColumn:
            return QStringLiteral("Timestamp");
        case DurationColumn:
            return QStringLiteral("Duration");
        default:
            return QString();
        }
    }
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignVCenter) |
                                   (section == DurationColumn ? Qt::AlignRight : Qt::AlignLeft));
    return {};
}

Qt::ItemFlags StatusModel::flags(const QModelIndex& index) const
{
    // There is no ItemIsEditable flag, so cells can be selected but never edited in place.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

StatusGrid::StatusGrid(SharedGridStyles* styles, QWidget* parent)
    : QTableView(parent), model_(new StatusModel(this)), delegate_(new GridDelegate(this)), shared_(styles)
{
    setUpGridView(this);
    setItemDelegate(delegate_);
    setModel(model_);
    setSelectionBehavior(QAbstractItemView::SelectRows);

    QHeaderView* header = horizontalHeader();
    // With a minimum of 1, the header's minimum size cannot widen the outcome column past its
    // fixed 24 pixels.
    header->setMinimumSectionSize(1);
    header->setSectionHidden(StatusModel::HistoryIdColumn, true);
    header->setSectionResizeMode(StatusModel::OutcomeColumn, QHeaderView::Fixed);
    header->resizeSection(StatusModel::OutcomeColumn, 24);
    header->resizeSection(StatusModel::StatusColumn, 450);
    header->resizeSection(StatusModel::TimestampColumn, 150);
    header->resizeSection(StatusModel::DurationColumn, 100);

    connect(this, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& index) { emit lineDoubleClicked(model_->line(index.row()).historyId); });

    // Only the shared object's changes are followed. shared_ is a QPointer, so once that object is
    // destroyed, applyStyles falls back to localStyles_.
    if (shared_)
        connect(shared_, &SharedGridStyles::changed, this, &StatusGrid::applyStyles);
    applyStyles();
}

void StatusGrid::setStyles(const GridStyles& styles)
{
    // The link to the shared styles is cut first, so a later change to that object cannot override
    // the styles set here.
    if (shared_)
        disconnect(shared_, nullptr, this, nullptr);
    shared_ = nullptr;
    localStyles_ = styles;
    applyStyles();
}

void StatusGrid::applyStyles()
{
    applyGridStyles(this, delegate_, shared_ ? shared_->styles() : localStyles_);
}

// The regex drops each whole-word run of "t" together with the blanks before it, so "h:mm:ss AP t"
// becomes "h:mm:ss AP". trimmed() then clears any blanks left at the ends.
QString formatStatusTimestamp(const QDateTime& moment, const QLocale& locale)
{
    // Long time formats may name the time zone ("t"); the log shows the
    // wall-clock time only.
    static const QRegularExpression zone(QStringLiteral("\\s*\\bt+\\b"));
    QString timeFormat = locale.timeFormat(QLocale::LongFormat);
    timeFormat.remove(zone);
    return locale.toString(moment.date(), QLocale::ShortFormat) + u' ' +
           locale.toString(moment.time(), timeFormat.trimmed());
}

} // namespace pelmar
