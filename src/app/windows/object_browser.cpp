/*
 * Implements the inspector's sideways model, the key-press filter and the catalog-connection
 * helpers. ObjectInspectorModel turns a catalog result on its side: each field of the result
 * becomes a model row and each record a model column, so data() swaps the index's row and column
 * before asking the result for text. setResult replaces the result between the begin and end of a
 * model reset, so views drop every old index first. KeyDownWatcher is made a child of the object
 * it filters, so it is destroyed with that object.
 */
#include "app/windows/object_browser.h"

#include "platform/db/connection.h"

#include <QApplication>
#include <QKeyEvent>
#include <algorithm>
#include <limits>

namespace pelmar
{

void ObjectInspectorModel::setResult(db::ResultPtr result)
{
    beginResetModel();
    result_ = std::move(result);
    endResetModel();
}

int ObjectInspectorModel::rowCount(const QModelIndex& parent) const
{
    // A flat table: any valid parent has no rows, and a null result shows no rows at all.
    return parent.isValid() || !result_ ? 0 : result_->columnCount();
}

int ObjectInspectorModel::columnCount(const QModelIndex& parent) const
{
    if (parent.isValid() || !result_)
        return 0;
    // Without records the field names still show, beside an empty column.
    return int(std::clamp<std::int64_t>(result_->rowCount(), 1, std::numeric_limits<int>::max()));
}

QVariant ObjectInspectorModel::data(const QModelIndex& index, int role) const
{
    if (!result_ || !index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    const std::int64_t record = index.column();
    // The empty column shown for zero records lands here: column 0 is not below a rowCount of 0,
    // so the cell stays blank.
    if (record >= result_->rowCount() || index.row() >= result_->columnCount())
        return {};
    // The result is asked by (record, field), so the model's column picks the record and its row
    // picks the field.
    return result_->text(record, index.row());
}

QVariant ObjectInspectorModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || !result_)
        return {};
    if (orientation == Qt::Vertical)
        return section < result_->columnCount() ? result_->field(section).name : QVariant();
    return QString::number(section + 1);
}

KeyDownWatcher::KeyDownWatcher(QObject* watched, std::function<void(QKeyEvent*)> onKeyDown)
    : QObject(watched), onKeyDown_(std::move(onKeyDown))
{
    watched->installEventFilter(this);
}

bool KeyDownWatcher::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && onKeyDown_)
        onKeyDown_(static_cast<QKeyEvent*>(event));
    // The event always goes on to the base filter and the widget; the callback only watches and
    // cannot swallow the key.
    return QObject::eventFilter(watched, event);
}

objects::CatalogContext catalogContext(const db::Connection& c)
{
    return {c.providerName(), c.database(), c.option(QStringLiteral("SCHEMA"))};
}

std::unique_ptr<db::Connection> makeCatalogConnection(const db::Connection& main)
{
    auto c = std::make_unique<db::Connection>();
    c->setProviderName(main.providerName());
    c->setServer(main.server());
    c->setPort(main.port());
    c->setUserName(main.userName());
    c->setPassword(main.password());
    c->setDatabase(main.database());
    // The whole option map is copied, including the SCHEMA option that catalogContext reads, so
    // both connections see the same schema.
    c->options() = main.options();
    c->setAutoCommit(true);
    return c;
}

} // namespace pelmar
