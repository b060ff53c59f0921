#include "app/windows/session_form_logic.h"

#include "core/error.h"
#include "core/ini_file.h"
#include "core/scrambler.h"

namespace pelmar
{

namespace
{
const QString kSessionType = QStringLiteral("session_type");
} // namespace

SessionFields readSessionFields(IniFile& store, const QString& name, std::uint16_t key)
{
    auto text = [&](const char* k) { return store.ReadString(name, QString::fromLatin1(k), QString()); };
    SessionFields f;
    f.name = name;
    f.sessionType = store.ReadInteger(name, kSessionType, -1);
    if (f.sessionType == 1) {
        f.sshHost = text("ssh_hostname");
        f.sshPort = text("ssh_port");
        f.sshUser = text("ssh_username");
        f.sshPassword = UnscrambleText(text("ssh_password"), key);
        f.sshKey = UnscrambleText(text("ssh_key"), key);
        f.sshListenPort = text("ssh_listen_port");
    }
    f.provider = text("db_provider");
    f.server = text("db_server");
    f.user = text("db_user");
    f.password = UnscrambleText(text("db_pass"), key);
    f.port = text("db_port");
    f.database = text("db_database");
    f.environment = store.ReadInteger(name, QStringLiteral("db_environment"), -1);
    f.autoCommit = store.ReadBool(name, QStringLiteral("db_auto_commit"), false);
    f.useUnicode = store.ReadBool(name, QStringLiteral("db_use_unicode"), false);
    f.driverProcess = store.ReadBool(name, QStringLiteral("db_driver_process"), false);
    return f;
}

void writeSessionFields(IniFile& store, const SessionFields& f, std::uint16_t key)
{
    const QString& s = f.name;
    auto text = [&](const char* k, const QString& v) { store.WriteString(s, QString::fromLatin1(k), v); };
    store.WriteInteger(s, kSessionType, f.sessionType);
    if (f.sessionType == 1) {
        text("ssh_hostname", f.sshHost);
        text("ssh_port", f.sshPort);
        text("ssh_username", f.sshUser);
        text("ssh_password", ScrambleText(f.sshPassword, key));
        text("ssh_key", ScrambleText(f.sshKey, key));
        text("ssh_listen_port", f.sshListenPort);
    }
    text("db_provider", f.provider);
    text("db_server", f.server);
    text("db_user", f.user);
    text("db_pass", ScrambleText(f.password, key));
    text("db_port", f.port);
    text("db_database", f.database);
    store.WriteInteger(s, QStringLiteral("db_environment"), f.environment);
    store.WriteBool(s, QStringLiteral("db_auto_commit"), f.autoCommit);
    store.WriteBool(s, QStringLiteral("db_use_unicode"), f.useUnicode);
    if (f.provider == QLatin1String("ODBC"))
        store.WriteBool(s, QStringLiteral("db_driver_process"), f.driverProcess);
}

int strictPort(const QString& text)
{
    int v = 0;
    if (!IniFile::parseInteger(text, v))
        throw Error(QStringLiteral("'%1' is not a valid integer value").arg(text), QStringLiteral("EConvertError"));
    return v;
}

namespace sessionText
{

QString emptyName()
{
    return QStringLiteral("Connection Name can not be empty!");
}

QString overwriteQuestion(const QString& name)
{
    return QStringLiteral("Database connection with name \"%1\" already exists. Overwrite?").arg(name);
}

QString saved(const QString& name)
{
    return QStringLiteral("Connection \"%1\" saved!").arg(name);
}

QString testSucceeded()
{
    return QStringLiteral("Successfully connected to Database!");
}

QString deleteQuestion(const QString& name)
{
    return QStringLiteral("Are you sure you want to delete database connection \"%1\"?").arg(name);
}

} // namespace sessionText

} // namespace pelmar
