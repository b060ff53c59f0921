/*
 * Reads and writes one connection section of an IniFile, using the same key names in both
 * directions. A password is either scrambled into the file with `key`, or handed to a SecretKeeper
 * and marked with a "<key>_kept" flag that load checks before choosing where to read it from. save
 * groups its writes under an IniFile::Update and commits them at the end. The connectionName
 * helpers trim and check names typed for new sections.
 */
#include "core/connection_profile.h"

#include "core/ini_file.h"
#include "core/scrambler.h"
#include "core/secret_keeper.h"

namespace pelmar
{

namespace
{

// The name a kept secret goes by: section names differ in letter case only
// for the same connection.
QString secretName(const QString& connection)
{
    // Lower case, so keep, find and forget agree for one connection whatever the letter case of
    // its section name: "Prod" and "prod" share one kept secret.
    return connection.toLower();
}

QString markOf(const char* key)
{
    // markOf("db_pass") is "db_pass_kept".
    return QString::fromLatin1(key) + QStringLiteral("_kept");
}

} // namespace

ConnectionProfile ConnectionProfile::load(IniFile& store, const QString& name, std::uint16_t key, SecretKeeper* secrets)
{
    // A missing key reads as an empty string.
    auto text = [&](const char* k) { return store.ReadString(name, QString::fromLatin1(k), QString()); };
    auto secret = [&](const char* k) {
        // An unmarked secret is unscrambled from the file; a marked one comes from the keeper, and
        // is empty without a keeper or when nothing is found.
        if (!store.ReadBool(name, markOf(k), false))
            return UnscrambleText(text(k), key);
        const auto kept = secrets ? secrets->find(store.fileName(), secretName(name), QString::fromLatin1(k))
                                  : std::optional<QString>();
        return kept.value_or(QString());
    };
    ConnectionProfile p;
    p.name = name;
    // -1 when the key is missing, which counts as direct.
    p.sessionType = store.ReadInteger(name, QStringLiteral("session_type"), -1);
    if (p.sessionType == 1) {
        p.sshHost = text("ssh_hostname");
        p.sshPort = text("ssh_port");
        p.sshUser = text("ssh_username");
        p.sshPassword = secret("ssh_password");
        // The key path is scrambled like a secret but never goes to the keeper.
        p.sshKey = UnscrambleText(text("ssh_key"), key);
        p.sshListenPort = text("ssh_listen_port");
    }
    p.provider = text("db_provider");
    p.server = text("db_server");
    p.user = text("db_user");
    p.password = secret("db_pass");
    p.port = text("db_port");
    p.database = text("db_database");
    p.environment = store.ReadInteger(name, QStringLiteral("db_environment"), -1);
    p.autoCommit = store.ReadBool(name, QStringLiteral("db_auto_commit"), false);
    p.useUnicode = store.ReadBool(name, QStringLiteral("db_use_unicode"), false);
    p.driverProcess = store.ReadBool(name, QStringLiteral("db_driver_process"), false);
    p.readOnly = store.ReadBool(name, QStringLiteral("db_read_only"), false);
    return p;
}

void ConnectionProfile::save(IniFile& store, std::uint16_t key, SecretKeeper* secrets) const
{
    IniFile::Update update(store);
    const QString& s = name;
    auto text = [&](const char* k, const QString& v) { store.WriteString(s, QString::fromLatin1(k), v); };
    // A secret kept by `secrets` leaves an empty value and its mark; an
    // empty one, or one it refuses, is scrambled into the file as before.
    auto secret = [&](const char* k, const QString& v) {
        const QString id = QString::fromLatin1(k);
        // Only a non-empty value is offered, and keep may refuse it.
        const bool kept = secrets && !v.isEmpty() && secrets->keep(store.fileName(), secretName(s), id, v);
        // A secret that was kept before and is not kept now is forgotten, so no stale copy stays
        // behind in the keeper.
        if (!kept && secrets && store.ReadBool(s, markOf(k), false))
            secrets->forget(store.fileName(), secretName(s), id);
        // A kept secret leaves an empty value in the file; anything else is scrambled into it.
        text(k, kept ? QString() : ScrambleText(v, key));
        // The mark is written when the secret is kept, or set back to false when it already
        // exists; a store that never used a keeper gets no mark key.
        if (kept || store.ValueExists(s, markOf(k)))
            store.WriteBool(s, markOf(k), kept);
    };
    store.WriteInteger(s, QStringLiteral("session_type"), sessionType);
    if (sessionType == 1) {
        text("ssh_hostname", sshHost);
        text("ssh_port", sshPort);
        text("ssh_username", sshUser);
        secret("ssh_password", sshPassword);
        text("ssh_key", ScrambleText(sshKey, key));
        text("ssh_listen_port", sshListenPort);
    }
    text("db_provider", provider);
    text("db_server", server);
    text("db_user", user);
    secret("db_pass", password);
    text("db_port", port);
    text("db_database", database);
    store.WriteInteger(s, QStringLiteral("db_environment"), environment);
    store.WriteBool(s, QStringLiteral("db_auto_commit"), autoCommit);
    store.WriteBool(s, QStringLiteral("db_use_unicode"), useUnicode);
    if (provider == QLatin1String("ODBC"))
        store.WriteBool(s, QStringLiteral("db_driver_process"), driverProcess);
    // db_read_only is added only once it is set, and then kept up to date.
    if (readOnly || store.ValueExists(s, QStringLiteral("db_read_only")))
        store.WriteBool(s, QStringLiteral("db_read_only"), readOnly);
    update.commit();
}

namespace connectionName
{

QString normalized(const QString& typed)
{
    return typed.trimmed();
}

QString problem(const QString& name)
{
    // Line breaks are checked per character before other control characters, so they get their own
    // message; an empty name passes.
    for (const QChar c : name) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            return QStringLiteral("A connection name must be a single line; remove the line break.");
        if (c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line ||
            c.category() == QChar::Separator_Paragraph)
            return QStringLiteral("A connection name can not hold control characters.");
    }
    return {};
}

} // namespace connectionName

} // namespace pelmar
