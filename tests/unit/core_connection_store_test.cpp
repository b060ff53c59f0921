// The connection store and preferences as whole records: a profile and the
// preferences are each one replacement of their file, an interrupted update
// leaves the old record, the data folder is tightened and rid of the copies
// of interrupted saves, and writes through symbolic links reach the target.
#include "core/atomic_file.h"
#include "core/connection_profile.h"
#include "core/data_folder.h"
#include "core/error.h"
#include "core/ini_file.h"
#include "core/preference_keys.h"
#include "core/scrambler.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <sys/stat.h>

using namespace pelmar;

namespace
{

// Returns an empty array when the file cannot be opened, so a missing file compares equal to empty
// content.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ASSERT_TRUE inside a void helper ends only this helper; the calling test keeps running.
void writeRaw(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

// lstat reports a link's own mode rather than its target's. The mask keeps the permission, setuid,
// setgid and sticky bits and drops the file type, so 0700 compares directly.
mode_t modeOf(const QString& path)
{
    struct stat st {
    };
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

// Each secret gets a distinct marker ("secret", "phrase", "/keys/id") that the round-trip test can
// look for in the raw file.
ConnectionProfile sshProfile(const QString& name, const QString& server)
{
    ConnectionProfile p;
    p.name = name;
    p.sessionType = 1;
    p.sshHost = "bastion";
    p.sshPort = "22";
    p.sshUser = "jump";
    p.sshPassword = "phrase";
    p.sshKey = "/keys/id";
    p.sshListenPort = "";
    p.provider = "PostgreSQL";
    p.server = server;
    p.user = "app";
    p.password = "secret";
    p.port = "5432";
    p.database = "sales";
    p.environment = 2;
    p.autoCommit = true;
    return p;
}

// Each test gets its own fresh temporary folder, deleted when the fixture is destroyed.
class StoreTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QString path(const char* name = "ConnectionManager.ini") const { return dir.path() + "/" + name; }
};

} // namespace

TEST_F(StoreTest, AProfileRoundTripsWithItsSecretsScrambled)
{
    // The same key must be used to save and to load, or the scrambled secrets would not come back.
    const quint16 key = scrambleStartKey();
    IniFile store(path());
    sshProfile("Prod", "db.internal").save(store, key);
    const QByteArray text = readAll(path());
    EXPECT_FALSE(text.contains("secret")) << text.toStdString();
    EXPECT_FALSE(text.contains("phrase"));
    EXPECT_FALSE(text.contains("/keys/id"));

    IniFile other(path());
    // Saved as "Prod" and loaded as "prod", so this also checks that section lookup ignores case.
    const ConnectionProfile p = ConnectionProfile::load(other, "prod", key); // names ignore case
    EXPECT_EQ(p.sessionType, 1);
    EXPECT_EQ(p.password, "secret");
    EXPECT_EQ(p.sshPassword, "phrase");
    EXPECT_EQ(p.sshKey, "/keys/id");
    EXPECT_EQ(p.server, "db.internal");
    EXPECT_EQ(p.environment, 2);
    EXPECT_TRUE(p.autoCommit);
}

// Only ODBC profiles store db_driver_process, as "1" or "0". For other providers the key is not
// written and a load gives false even when true was saved.
TEST_F(StoreTest, TheDriverProcessKeyIsKeptForOdbcOnly)
{
    struct Case {
        const char* provider;
        bool driverProcess;
        const char* stored; // db_driver_process as written; "missing": not written
        bool loaded;
    } cases[] = {
        {"ODBC", true, "1", true},
        {"ODBC", false, "0", false},
        {"PostgreSQL", true, "missing", false},
        {"Access", true, "missing", false},
    };
    IniFile store(path());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.provider) + (c.driverProcess ? " on" : " off"));
        ConnectionProfile p = sshProfile("Conn", "dsn");
        p.sessionType = 0;
        p.provider = c.provider;
        p.driverProcess = c.driverProcess;
        // Without erasing, the "0" written by the ODBC case before it would stay and the
        // PostgreSQL case could never read "missing".
        store.EraseSection("Conn");
        p.save(store, 1);
        // A second IniFile reads what reached the disk instead of the first object's memory.
        IniFile other(path());
        EXPECT_EQ(other.ReadString("Conn", "db_driver_process", "missing"), c.stored);
        EXPECT_EQ(ConnectionProfile::load(other, "Conn", 1).driverProcess, c.loaded);
    }

    // A store of an older build has no key: the driver stays in the program.
    writeRaw(path("Old.ini"), "[Old]\nsession_type=0\ndb_provider=ODBC\ndb_server=DSN=x\n");
    IniFile old(path("Old.ini"));
    EXPECT_FALSE(ConnectionProfile::load(old, "Old", 1).driverProcess);
}

// Two profiles already exist, so the first case replaces a section in place and the second adds
// one.
TEST_F(StoreTest, EverySaveIsOneReplacementOfTheFile)
{
    IniFile store(path());
    sshProfile("Prod", "old.example").save(store, 1);
    sshProfile("Test", "test.example").save(store, 1);

    struct Case {
        const char* what;
        std::function<void()> save;
        QString file;
    };
    prefs::Preferences prefs;
    prefs.sqlDirectory = dir.path();
    const Case cases[] = {
        {"a changed connection", [&] { sshProfile("Prod", "new.example").save(store, 1); }, path()},
        {"a new connection", [&] { sshProfile("Stage", "stage.example").save(store, 1); }, path()},
        {"the preferences",
         [&] {
             IniFile config(path("Config.ini"));
             prefs::writePreferences(config, prefs);
         },
         path("Config.ini")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const quint64 before = atomicFileReplacements();
        c.save();
        // atomicFileReplacements counts whole-file replacements, so a difference of exactly 1
        // rules out both a write per key and a skipped write.
        EXPECT_EQ(atomicFileReplacements() - before, 1u);
    }
    IniFile check(path());
    EXPECT_EQ(check.ReadString("Prod", "db_server", ""), "new.example");
    // Sections keep their order: the changed Prod stays first and the new Stage comes last.
    EXPECT_EQ(check.ReadSections(), (QStringList{"Prod", "Test", "Stage"}));
}

TEST_F(StoreTest, AnUpdateLeftByAnErrorWritesNothing)
{
    IniFile store(path());
    sshProfile("Prod", "old.example").save(store, 1);
    const QByteArray before = readAll(path());
    // The Update is destroyed during the throw without commit, and the checks below expect both
    // the file and the store's in-memory values to be the old ones.
    try {
        IniFile::Update update(store);
        store.WriteString("Prod", "db_server", "new.example");
        store.WriteString("Prod", "db_port", "1");
        throw Error("stopped between two keys");
    } catch (const Error&) {
    }
    EXPECT_EQ(readAll(path()), before);
    EXPECT_EQ(store.ReadString("Prod", "db_server", ""), "old.example");
    EXPECT_EQ(store.ReadString("Prod", "db_port", ""), "5432");
}

TEST_F(StoreTest, TheDataFolderIsTightenedAndRidOfLeftoverCopies)
{
    const QString folder = dir.path() + "/Pelmar";
    ASSERT_TRUE(QDir().mkdir(folder));
    // Opening the folder to 0755 first means the 0700 below proves prepareDataFolder tightened it.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    const struct {
        const char* name;
        bool stays;
    } files[] = {
        {"ConnectionManager.ini", true},
        {"Config.ini", true},
        {"LogDB.sqlite3", true},
        {".ConnectionManager.ini.Ab12Cd", false},
        {".Config.ini.x9Y8z7", false},
        {".ConnectionManager.ini.note", true}, // not a copy of a save
        {"notes.ConnectionManager.ini.Ab12Cd", true},
    };
    for (const auto& f : files)
        writeRaw(folder + "/" + f.name, "x");

    prepareDataFolder(folder + "/");
    EXPECT_EQ(modeOf(folder), mode_t(0700));
    for (const auto& f : files)
        EXPECT_EQ(QFile::exists(folder + "/" + f.name), f.stays) << f.name;

    // A missing folder is made owner-only.
    const QString fresh = dir.path() + "/new/Pelmar";
    prepareDataFolder(fresh + "/");
    EXPECT_TRUE(QFileInfo(fresh).isDir());
    EXPECT_EQ(modeOf(fresh), mode_t(0700));
}

TEST_F(StoreTest, WritesThroughALinkKeepTheLinkAndChangeItsTarget)
{
    ASSERT_TRUE(QDir(dir.path()).mkpath("real/deeper"));
    const struct {
        const char* what;
        QString link;
        QString linkTarget; // as stored in the link
        QString real;       // the file that must change
    } cases[] = {
        {"absolute link", path("abs.sql"), dir.path() + "/real/a.sql", dir.path() + "/real/a.sql"},
        {"relative link", path("rel.sql"), "real/deeper/b.sql", dir.path() + "/real/deeper/b.sql"},
        {"link to a link", path("chain.sql"), "abs.sql", dir.path() + "/real/a.sql"},
        {"link to a missing file", path("dangling.sql"), "real/c.sql", dir.path() + "/real/c.sql"},
    };
    writeRaw(dir.path() + "/real/a.sql", "old");
    writeRaw(dir.path() + "/real/deeper/b.sql", "old");
    for (const auto& c : cases)
        ASSERT_TRUE(QFile::link(c.linkTarget, c.link)) << c.what;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFileAtomically(c.link, QByteArray("new ") + c.what);
        // Replacing the file at the link's own path would turn the link into a plain file, so the
        // link must survive each write.
        EXPECT_TRUE(QFileInfo(c.link).isSymLink());
        EXPECT_EQ(readAll(c.real), QByteArray("new ") + c.what);
        EXPECT_EQ(readAll(c.link), QByteArray("new ") + c.what);
    }

    // A linked Config.ini stays a link; its target gets the values.
    const QString config = path("Config.ini");
    ASSERT_TRUE(QFile::link(dir.path() + "/real/Config.ini", config));
    IniFile ini(config);
    {
        IniFile::Update update(ini);
        ini.WriteString("General", "LineEnding", "1");
        update.commit();
    }
    EXPECT_TRUE(QFileInfo(config).isSymLink());
    EXPECT_TRUE(readAll(dir.path() + "/real/Config.ini").contains("LineEnding=1"));
    // No copy of an interrupted save may be left in the link's folder once the update is
    // committed.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).filter(".Config.ini.").size(), 0);
}

TEST(ConnectionName, TrimmedAndOneLine)
{
    const struct {
        const char* typed;
        const char* stored;
        bool accepted;
    } cases[] = {
        {"Prod", "Prod", true},
        {"  prod ", "prod", true},
        {"Test\n", "Test", true},
        {"Te\nst", "Te\nst", false},
        {"Te\r\nst", "Te\r\nst", false},
        {"a\tb", "a\tb", false},
        {"bell\x07", "bell\x07", false},
        {"[x]", "[x]", true},
        {"   ", "", true}, // empty: the dialog's own message
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // normalized trims surrounding whitespace, so the trailing newline in "Test\n" goes, while
        // line breaks, tabs and control characters inside the name are kept and then refused by
        // problem.
        const QString name = connectionName::normalized(QString::fromLatin1(c.typed));
        EXPECT_EQ(name, QString::fromLatin1(c.stored));
        EXPECT_EQ(connectionName::problem(name).isEmpty(), c.accepted);
    }
    // The Unicode line separator U+2028 counts as a line break too.
    EXPECT_FALSE(connectionName::problem(QString::fromUtf8("a\u2028b")).isEmpty());
}
