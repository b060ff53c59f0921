#pragma once
// Where the connection store keeps secrets when not in the file itself: the
// desktop's secret store. Each secret is named by the store file, the
// connection and the store key it stands for ("db_pass", "ssh_password").

#include <QString>
#include <optional>

namespace pelmar
{

class SecretKeeper
{
public:
    virtual ~SecretKeeper() = default;
    // Keeps `secret`; false when it could not (the caller keeps it itself).
    virtual bool keep(const QString& store, const QString& connection, const QString& key, const QString& secret) = 0;
    // The kept secret; nothing when none is kept or the keeper cannot be reached.
    virtual std::optional<QString> find(const QString& store, const QString& connection, const QString& key) = 0;
    // Drops a kept secret (nothing happens when there is none).
    virtual void forget(const QString& store, const QString& connection, const QString& key) = 0;
};

} // namespace pelmar
