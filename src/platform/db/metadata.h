#pragma once
// The metadata reader: a catalog kind with named restrictions, opened into a
// result set with the fields of catalog.h.

#include "platform/db/catalog.h"
#include "platform/db/connection.h"
#include "platform/db/result_set.h"

#include <QString>
#include <map>

namespace pelmar::db
{

class MetaData
{
public:
    explicit MetaData(Connection* connection = nullptr) : connection_(connection) {}

    void setConnection(Connection* c) { connection_ = c; }
    Connection* connection() const { return connection_; }

    // "Tables", "Procedures", "Columns", "Constraints" or "Indexes"; another
    // name throws DbError naming it (at open()).
    void setKind(const QString& kind) { kind_ = kind; }
    const QString& kind() const { return kind_; }

    // Restriction names compare without regard to letter case. A kind reads
    // only the names it uses; the others stay set for later kinds.
    void setRestriction(const QString& name, const QString& value);
    QString restriction(const QString& name) const;
    void clearRestrictions() { restrictions_.clear(); }

    // Reads the catalog (connecting first when needed). Throws DbError/ServerError.
    void open();
    void close() { result_.reset(); }
    bool isOpen() const { return result_ != nullptr; }
    ResultPtr result() const { return result_; }

private:
    Connection* connection_;
    QString kind_;
    std::map<QString, QString> restrictions_; // upper-case names
    ResultPtr result_;
};

} // namespace pelmar::db
