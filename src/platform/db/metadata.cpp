/*
 * Keeps restrictions keyed by trimmed, upper-cased names and passes them with the kind to the
 * connection's driver, which fills a builder that becomes the reader's result.
 */
#include "platform/db/metadata.h"

#include "platform/db/errors.h"

namespace pelmar::db
{

void MetaData::setRestriction(const QString& name, const QString& value)
{
    // " table_name" and "TABLE_NAME" land on the same entry, so a later call overwrites an earlier
    // one.
    restrictions_[name.trimmed().toUpper()] = value;
}

QString MetaData::restriction(const QString& name) const
{
    const auto it = restrictions_.find(name.trimmed().toUpper());
    return it == restrictions_.end() ? QString() : it->second;
}

void MetaData::open()
{
    if (!connection_)
        throw DbError(QStringLiteral("No connection is assigned to the metadata reader"));
    CatalogRequest request;
    request.kind = catalogKindFromName(kind_);
    request.restrictions = restrictions_;
    // The old result goes before the read, so a read that throws leaves the reader closed.
    result_.reset();
    ResultBuilder builder;
    connection_->guarded([&](Driver& driver) { driver.readCatalog(request, builder); });
    // A driver that set no fields still yields an empty result carrying the kind's catalog fields.
    if (!builder.hasFields())
        builder.setFields(catalogFields(request.kind));
    result_ = builder.finish();
}

} // namespace pelmar::db
