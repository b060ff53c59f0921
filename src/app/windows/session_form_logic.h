#pragma once
// What the connection dialog edits, apart from its widgets: the values of one
// stored connection, how they are read from and written to the connection
// store, and the texts the dialog shows. Tests drive these without a window.

#include <QString>
#include <cstdint>

namespace pelmar
{

class IniFile;

// One stored connection as the dialog shows it. Port texts stay as typed:
// the store keeps them unconverted and the readers convert.
struct SessionFields {
    QString name;
    int sessionType = 0; // 0 direct, 1 over an SSH tunnel; -1 (nothing chosen) counts as direct
    QString sshHost;
    QString sshPort;
    QString sshUser;
    QString sshPassword; // the key's pass phrase when a key is used
    QString sshKey;      // key file path; empty: password login
    QString sshListenPort;
    QString provider;
    QString server;
    QString user;
    QString password;
    QString port;
    QString database;
    int environment = 0; // 0 Development, 1 Testing, 2 Production, -1 none
    bool autoCommit = false;
    bool useUnicode = false;
    // ODBC: run the driver in a helper process (db_driver_process, written
    // for ODBC connections only; missing in older stores: off).
    bool driverProcess = false;
};

// Reads the connection `name`. The SSH values are read only when
// session_type is 1; secrets come back unscrambled.
SessionFields readSessionFields(IniFile& store, const QString& name, std::uint16_t key);

// Writes the section of f.name in the store's key order: session_type, the
// SSH keys (only for session_type 1), then the database keys. Secrets are
// scrambled; everything else is written as typed. Keys of the section that
// are not written (old SSH keys of a connection now direct) stay.
void writeSessionFields(IniFile& store, const SessionFields& f, std::uint16_t key);

// A whole number, or an EConvertError naming the text (ports used for a test).
int strictPort(const QString& text);

namespace sessionText
{
QString emptyName();
QString overwriteQuestion(const QString& name);
QString saved(const QString& name);
QString testSucceeded();
QString deleteQuestion(const QString& name);
} // namespace sessionText

} // namespace pelmar
