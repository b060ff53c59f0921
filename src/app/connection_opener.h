#pragma once
// The one way from a stored connection to an open one: ConnectionOpener sets
// a connection object from a ConnectionProfile and, for a connection over
// SSH, starts its tunnel and points the connection at it. Opening a tab, the
// connection dialog's Test and the tests all go through here.
//
// A tunnelled connection goes to 127.0.0.1 on the tunnel's port; the stored
// db_server and db_port are where the SSH server forwards to. The tunnel is
// rebuilt before the connection reconnects when its SSH session was lost,
// and errors met while it is down say so.

#include "core/connection_profile.h"

#include <memory>
#include <vector>

namespace pelmar
{

class Prompts;
class SshTunnel;

namespace db
{
class Connection;
}

class ConnectionOpener
{
public:
    // A key read for a key login lives only while the tunnel starts: the
    // tunnel keeps the parsed key itself, and the pass phrase goes.
    explicit ConnectionOpener(Prompts& prompts);

    // Provider, server, user, password, auto-commit, the provider options
    // (an ODBC driver in a helper process among them), port and database.
    // Throws on an empty or unknown provider name. The port of a direct
    // connection is db_port read leniently (0 when it is not a number); a
    // tunnelled connection gets its port from startTunnel.
    void configure(db::Connection& con, const ConnectionProfile& p) const;

    // For a profile over SSH: starts its tunnel (added to `owner`), sets
    // `con` to 127.0.0.1 on the tunnel's port and installs the rebuild on
    // reconnect. Returns null for a direct profile. A tunnel that does not
    // start throws Error (kind "ESshError") with its LastErrorText; a
    // destination or listen port that is not a number throws EConvertError.
    // An empty listen port lets the tunnel pick a free one.
    SshTunnel* startTunnel(db::Connection& con, const ConnectionProfile& p,
                           std::vector<std::unique_ptr<SshTunnel>>& owner, int timeoutSeconds = 0);

    // Undoes the rebuild hook of startTunnel; call before the tunnel goes.
    static void detachTunnel(db::Connection& con);

    // Lenient and strict conversions of stored port texts.
    static int lenientPort(const QString& text, int fallback);
    static int strictPort(const QString& text);

private:
    Prompts& prompts_;
};

} // namespace pelmar
