/*
 * Tests an INI store that works through whole-file writes. A missing file reads as empty. Section
 * and key names match without regard to case, while the first spelling and the file order are
 * kept. Typed reads fall back to the caller's default, and a write through one object is seen by
 * another object on the same path. Damaged input is read without failing. A failed write throws
 * FileError and leaves both the file and the object's view unchanged. Each test gets the fixture's
 * own QTemporaryDir, so no file carries over between tests.
 */
#include "core/atomic_file.h"
#include "core/error.h"
#include "core/ini_file.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace pelmar;

namespace
{

// Gives an empty array when the file cannot be opened, so a missing file fails the comparison
// instead of stopping the test.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ASSERT_TRUE inside a void helper returns only from this helper, so the calling test keeps
// running even if the file could not be opened.
void writeRaw(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

class IniFileTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    // The file name is fixed, but the folder is new for each test and is removed with the fixture.
    QString path() const { return dir.path() + "/ConnectionManager.ini"; }
};

} // namespace

// Reads of an absent file give an empty section list and the caller's default. The first write
// then creates exactly one header and one key line, each ended by "\n".
TEST_F(IniFileTest, MissingFileReadsAsEmptyAndFirstWriteCreatesIt)
{
    IniFile ini(path());
    EXPECT_TRUE(ini.ReadSections().isEmpty());
    EXPECT_EQ(ini.ReadString("a", "b", "def"), "def");
    ini.WriteString("Local DB", "db_provider", "SQLite");
    EXPECT_EQ(readAll(path()), QByteArray("[Local DB]\ndb_provider=SQLite\n"));
    struct stat st {
    };
    ASSERT_EQ(::stat(QFile::encodeName(path()).constData(), &st), 0);
    // Masking with 0777 keeps only the permission bits: the created file is readable and writable
    // by its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(IniFileTest, NamesIgnoreCaseAndFileOrderIsKept)
{
    IniFile ini(path());
    ini.WriteString("Zeta", "session_type", "0");
    ini.WriteString("alpha", "db_provider", "MySQL");
    // ZETA matches the existing Zeta section. DB_PROVIDER is new there, so it is added after
    // session_type with this spelling, and the alpha key of the same name is untouched.
    ini.WriteString("ZETA", "DB_PROVIDER", "PostgreSQL");
    ini.WriteString("zeta", "session_type", "1"); // overwritten in place
    // The section keeps the spelling of its first write, "Zeta", and sections stay in the order
    // they were first written.
    EXPECT_EQ(ini.ReadSections(), QStringList({"Zeta", "alpha"}));
    EXPECT_EQ(ini.ReadSection("zeta"), QStringList({"session_type", "DB_PROVIDER"}));
    EXPECT_EQ(ini.ReadString("zEtA", "db_provider", ""), "PostgreSQL");
    EXPECT_TRUE(ini.SectionExists("ALPHA"));
    EXPECT_EQ(readAll(path()),
              QByteArray("[Zeta]\nsession_type=1\nDB_PROVIDER=PostgreSQL\n[alpha]\ndb_provider=MySQL\n"));

    ini.EraseSection("ZeTa");
    EXPECT_EQ(ini.ReadSections(), QStringList({"alpha"}));
}

TEST_F(IniFileTest, TypedReadsGiveTheReadersDefault)
{
    writeRaw(
        path(),
        "[s]\nint=42\nneg=-1\nspaced= 7 \nword=abc\nhalf=1.5\nhuge=99999999999\nempty=\nbool1=1\nbool2=5\nbool0=0\n");
    IniFile ini(path());
    struct Case {
        const char* key;
        int def;
        int expected;
    };
    // The spaced value shows that blanks around a number are accepted. Text, a decimal and
    // 99999999999 (beyond the 32-bit int limit of 2147483647) all give the default, and so do an
    // empty value and a missing key.
    const Case ints[] = {{"int", 0, 42},   {"neg", 0, -1},   {"spaced", 0, 7}, {"word", -1, -1},
                         {"half", -1, -1}, {"huge", -1, -1}, {"empty", 3, 3},  {"missing", 9, 9}};
    for (const Case& c : ints)
        EXPECT_EQ(ini.ReadInteger("s", c.key, c.def), c.expected) << c.key;
    EXPECT_TRUE(ini.ReadBool("s", "bool1", false));
    // A stored 5 reads as true, so any non-zero number counts as true.
    EXPECT_TRUE(ini.ReadBool("s", "bool2", false));
    EXPECT_FALSE(ini.ReadBool("s", "bool0", true));
    EXPECT_FALSE(ini.ReadBool("s", "word", false));
    EXPECT_TRUE(ini.ReadBool("s", "missing", true));
    // Unlike ReadInteger, ReadString returns an empty value as it is instead of the default.
    EXPECT_EQ(ini.ReadString("s", "empty", "x"), "");

    ini.WriteInteger("s", "n", -5);
    ini.WriteBool("s", "b", true);
    EXPECT_EQ(ini.ReadString("s", "n", ""), "-5");
    // WriteBool stores true as "1", and WriteInteger stores the plain decimal text.
    EXPECT_EQ(ini.ReadString("s", "b", ""), "1");
}

// Both objects use one path. The second object's later write must not drop the key the first
// object wrote, and a third object created afterwards reads both keys with lower-case names.
TEST_F(IniFileTest, AWriteIsSeenByAnotherObjectAndNothingIsLost)
{
    IniFile first(path());
    IniFile second(path());
    EXPECT_EQ(second.ReadString("General", "ShowObjectInspector", "none"), "none");
    first.WriteString("General", "ShowObjectInspector", "1");
    EXPECT_EQ(second.ReadString("General", "ShowObjectInspector", "none"), "1");
    // The second object's write keeps what the first one wrote.
    second.WriteString("Editor", "FontSize", "10");
    IniFile third(path());
    EXPECT_EQ(third.ReadString("general", "showobjectinspector", ""), "1");
    EXPECT_EQ(third.ReadString("editor", "fontsize", ""), "10");
}

TEST_F(IniFileTest, DamagedFilesAreReadWithoutACrash)
{
    QByteArray junk;
    // 37 and 256 share no factor, so every 256 steps of (i*37)%256 visit every byte value once.
    // The 4096 bytes hold each value 16 times, including NUL, CR and '['.
    for (int i = 0; i < 4096; ++i)
        junk.append(char((i * 37) % 256));
    // The content holds a byte-order mark and a key before any section. It has CRLF line ends, a
    // line without '=', a line with an empty key and the binary junk. It also has a 100000-byte
    // line without '=', a 100000-byte value, a second [conn] block and a header that is never
    // closed.
    const QByteArray content = QByteArray("\xEF\xBB\xBF") + "orphan=before any section\r\n" +
                               "[conn]\r\nno equals sign here\r\ndb_server=host1\r\n=no key\r\n" + junk + "\n" +
                               "[other]\n" + QByteArray(100000, 'v') + "\nkey=" + QByteArray(100000, 'w') + "\n" +
                               "[conn]\ndb_user=alice\n[broken\n";
    writeRaw(path(), content);
    IniFile ini(path());
    EXPECT_EQ(ini.ReadString("conn", "db_server", ""), "host1");
    // db_user sits in the second [conn] block, yet it is found under the same section name.
    EXPECT_EQ(ini.ReadString("conn", "db_user", ""), "alice");
    EXPECT_EQ(ini.ReadString("other", "key", "").size(), 100000);
    EXPECT_TRUE(ini.SectionExists("other"));
    // A later write keeps the readable lines.
    ini.WriteString("conn", "db_port", "5432");
    IniFile again(path());
    EXPECT_EQ(again.ReadString("conn", "db_server", ""), "host1");
    EXPECT_EQ(again.ReadString("conn", "db_port", ""), "5432");
    // After the rewrite, the file starts with the orphan line, ended by "\n" alone and with no
    // byte-order mark in front.
    EXPECT_TRUE(readAll(path()).startsWith("orphan=before any section\n"));
}

// If either line break in the value began a new file line, the section would list more than two
// keys.
TEST_F(IniFileTest, LineBreaksInAValueStayOnOneLine)
{
    IniFile ini(path());
    ini.WriteString("s", "k", "one\ntwo\r\nthree");
    ini.WriteString("s", "next", "x");
    EXPECT_EQ(ini.ReadString("s", "next", ""), "x");
    EXPECT_EQ(ini.ReadSection("s").size(), 2);
}

// The inner block lets the first object go before the file-size limit is lowered.
TEST_F(IniFileTest, AFailedWriteLeavesTheOldFileWhole)
{
    {
        IniFile ini(path());
        ini.WriteString("keep", "value", "old");
    }
    const QByteArray before = readAll(path());

    // A full disk: limit the file size this process may write.
    std::signal(SIGXFSZ, SIG_IGN);
    // RLIMIT_FSIZE caps the bytes this process may write to a file. With SIGXFSZ ignored, going
    // past the cap makes the write fail with EFBIG instead of ending the process.
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    // The existing file is 17 bytes, but the new value alone is 1000 characters, so the rewrite
    // must pass the 64-byte cap.
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    IniFile ini(path());
    try {
        ini.WriteString("keep", "value", QString(1000, 'n'));
        // The limit is restored on both paths before any further assertion, because FAIL() returns
        // from the test and later tests need the normal limit.
        setrlimit(RLIMIT_FSIZE, &old);
        FAIL() << "the write should have failed";
    } catch (const FileError& e) {
        setrlimit(RLIMIT_FSIZE, &old);
        // The message must carry the system error text for EFBIG as well as the path.
        EXPECT_TRUE(e.message().contains("File too large")) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(path())) << e.message().toStdString();
    }
    EXPECT_EQ(readAll(path()), before);
    // The read after the failure must still give the old value.
    EXPECT_EQ(ini.ReadString("keep", "value", ""), "old"); // the failed change is not kept in memory
    // QDir::Hidden is included so that a dot-named temporary file would also be counted.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1) << "no temporary file left";
}

// Both writes must throw: one names a file under folders that do not exist, and the other names a
// path that is a directory.
TEST_F(IniFileTest, AWriteIntoAMissingFolderOrOverANonFileFails)
{
    IniFile missing(dir.path() + "/no/such/folder/x.ini");
    EXPECT_THROW(missing.WriteString("a", "b", "c"), FileError);

    QDir(dir.path()).mkdir("adir");
    IniFile notAFile(dir.path() + "/adir");
    EXPECT_THROW(notAFile.WriteString("a", "b", "c"), FileError);
    // The failed write must leave the directory in place as a directory.
    EXPECT_TRUE(QFileInfo(dir.path() + "/adir").isDir());
}
