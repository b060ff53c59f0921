#pragma once
// One stored connection of ConnectionManager.ini as a value: read from and
// written to the store in one place, secrets unscrambled on reading and
// scrambled on writing. Port texts stay as typed; the opener converts them.

#include <QString>
#include <cstdint>

namespace pelmar
{

class IniFile;
class SecretKeeper;

struct ConnectionProfile {
    QString name;
    int sessionType = -1; // 0 direct, 1 over an SSH tunnel; anything else counts as direct
    QString sshHost;
    QString sshPort;
    QString sshUser;
    QString sshPassword;   // the key's pass phrase when a key is used
    QString sshKey;        // key file path; empty: password login
    QString sshListenPort; // empty: any free local port
    QString provider;
    QString server;
    QString user;
    QString password;
    QString port;
    QString database;
    int environment = -1; // 0 Development, 1 Testing, 2 Production, -1 none
    bool autoCommit = false;
    bool useUnicode = false;
    // ODBC only: the driver runs in a helper process (db_driver_process,
    // written for ODBC connections only; missing in older stores: off).
    bool driverProcess = false;
    // The session is opened read-only where the provider can (db_read_only,
    // written once set; missing in older stores: off).
    bool readOnly = false;

    bool overSsh() const { return sessionType == 1; }

    // Reads the connection `name`. The SSH values are read only when
    // session_type is 1; secrets come back unscrambled, or from `secrets`
    // where the store marks them as kept there (db_pass_kept,
    // ssh_password_kept; empty when it cannot be reached).
    static ConnectionProfile load(IniFile& store, const QString& name, std::uint16_t key,
                                  SecretKeeper* secrets = nullptr);

    // Writes the section in the store's key order (session_type, the SSH keys
    // only for session_type 1, then the database keys) as one replacement of
    // the file: a failed or interrupted save leaves the old section whole.
    // Keys not written (old SSH keys of a connection now direct, the driver
    // process key of a connection no longer ODBC) stay.
    // With `secrets`, the password and the SSH password (or key pass phrase)
    // go there when it takes them: the store then holds an empty db_pass or
    // ssh_password (what older builds read) and the mark db_pass_kept or
    // ssh_password_kept. Without, or when it refuses, the scrambled form.
    void save(IniFile& store, std::uint16_t key, SecretKeeper* secrets = nullptr) const;
};

// Connection names: surrounding spaces do not count (the store trims section
// names), and the name must fit the one line of a section header (brackets
// inside a name are kept by the store and need no rule).
namespace connectionName
{
// The name as it is stored: without surrounding white space.
QString normalized(const QString& typed);
// Why the (normalized) name cannot be stored; empty when it can. An empty
// name is not judged here (the dialog has its own message for it).
QString problem(const QString& name);
} // namespace connectionName

} // namespace pelmar
