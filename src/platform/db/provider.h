#pragma once
// The provider registry: the providers the program offers, in the order the
// connection dialog lists them, with their capabilities and the driver that
// serves each one.
//
// Drivers register through one function per driver folder (see README.md):
// registerProviderDrivers() in registry.cpp calls them from a single list, so
// a static library never drops a driver for want of a reference.

#include "platform/db/sql_parser.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

namespace pelmar::db
{

class Driver;

using DriverFactory = std::function<std::unique_ptr<Driver>()>;

// What the program does differently per provider asks for its kind; the
// names themselves are compared only here, in the registry.
enum class ProviderKind { Access, MySQL, ODBC, Oracle, PostgreSQL, SQLite, Unknown };

struct ProviderInfo {
    QString name;
    bool hasPort = false;
    bool hasDatabase = false;
    SqlDialect dialect;
    DriverFactory factory; // empty when this build has no driver for it
    ProviderKind kind = ProviderKind::Unknown;
};

// All providers, in the listed order: "Access", "MySQL", "ODBC", "Oracle",
// "PostgreSQL", "SQLite".
const std::vector<ProviderInfo>& providers();
QStringList providerNames();

// The provider of this name (exact letter case, as stored); throws DbError
// naming an empty or unknown name.
const ProviderInfo& findProvider(const QString& name);
// The kind of the provider of this name (exact letter case); Unknown for an
// empty or unknown name.
ProviderKind providerKind(const QString& name);

// Called by a driver's registration function: attaches the factory (and, when
// given, replaces the dialect) of an existing provider name.
void registerDriver(const QString& providerName, DriverFactory factory);
void registerDriver(const QString& providerName, DriverFactory factory, const SqlDialect& dialect);

} // namespace pelmar::db
