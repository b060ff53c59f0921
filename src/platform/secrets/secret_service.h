#pragma once
// SecretService keeps secrets in the desktop's secret store (the freedesktop
// Secret Service, e.g. GNOME Keyring or KWallet) through libsecret, in its
// default collection. Every call gives up after a few seconds, so a service
// that does not answer never freezes the window. Only a session bus that is
// there already is used: none is started (no X11 autolaunch), and without
// one the service counts as absent at once.

#include "core/secret_keeper.h"

namespace pelmar
{

class SecretService : public SecretKeeper
{
public:
    // True when a session bus is named (DBUS_SESSION_BUS_ADDRESS or
    // $XDG_RUNTIME_DIR/bus) and a Secret Service answers on it.
    bool available();

    bool keep(const QString& store, const QString& connection, const QString& key, const QString& secret) override;
    std::optional<QString> find(const QString& store, const QString& connection, const QString& key) override;
    void forget(const QString& store, const QString& connection, const QString& key) override;

    // The longest one call waits for the service.
    static constexpr int kTimeoutMs = 3000;

    // Why the last call failed; empty after a success.
    QString lastError() const { return lastError_; }

private:
    QString lastError_;
};

} // namespace pelmar
