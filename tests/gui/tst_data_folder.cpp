// The data folder at start-up: one that exists with wider permissions is made
// owner-only, temporary copies left by an interrupted save are removed, and
// a save over the file-size limit fails with a message instead of ending the
// program.
#include "gui_harness.h"

#include "core/error.h"
#include "core/ini_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace pelmar;
using namespace pelmar::test;

// Each slot builds its own Harness and main window; the checks below read the folder and store
// only after makeMain has run the program's start-up handling.
class DataFolderTest : public QObject
{
    Q_OBJECT
private slots:
    void startTightensTheFolderAndRemovesLeftovers();
    void aSaveOverTheSizeLimitFailsWithAMessage();
};

void DataFolderTest::startTightensTheFolderAndRemovesLeftovers()
{
    Harness h;
    const QString folder = h.dataHome + "/Pelmar";
    QVERIFY(QDir().mkpath(folder));
    // Group and others get wider bits (0775) so the start-up has something to tighten; afterwards
    // exactly 0700 is expected.
    QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0775), 0);
    // Hidden names shaped like temporary save copies (leading dot, file name, suffix); the real
    // ConnectionManager.ini is written beside them with the same content so its survival can be
    // checked.
    const QStringList leftovers = {".ConnectionManager.ini.q1W2e3", ".Config.ini.Zx9Yw8"};
    for (const QString& name : leftovers + QStringList{"ConnectionManager.ini"}) {
        QFile f(folder + "/" + name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[Prod]\ndb_server=prod\n");
    }
    auto main = h.makeMain<RecordingMain>();
    struct stat st {
    };
    QCOMPARE(::stat(QFile::encodeName(folder).constData(), &st), 0);
    // Only the permission bits are compared: owner read, write and execute, nothing for group or
    // others.
    QCOMPARE(st.st_mode & 0777, 0700u);
    for (const QString& name : leftovers)
        QVERIFY2(!QFileInfo::exists(folder + "/" + name), qPrintable(name));
    // The store still reads "prod" from the kept file, so removing leftovers left
    // ConnectionManager.ini alone.
    QCOMPARE(h.dm->GetSessionIniFile()->ReadString("Prod", "db_server", ""), QString("prod"));
}

void DataFolderTest::aSaveOverTheSizeLimitFailsWithAMessage()
{
    Harness h;
    auto main = h.makeMain<RecordingMain>(); // sets the program's signal handling up
    struct sigaction now {
    };
    // A null new action only reads the current disposition; with SIGXFSZ ignored, a write past the
    // size limit returns an error instead of ending the process.
    QCOMPARE(::sigaction(SIGXFSZ, nullptr, &now), 0);
    QVERIFY(now.sa_handler == SIG_IGN);

    const auto store = h.dm->GetSessionIniFile();
    // Saved before the limit is lowered, so the later read can show a failed save left the
    // existing content intact.
    store->WriteString("Prod", "db_server", "prod");
    rlimit old{};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    // Only the soft limit drops to 64 bytes, so the saved old value can be restored; a
    // 1000-character value cannot fit.
    small.rlim_cur = 64;
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
    QString message;
    try {
        store->WriteString("Prod", "db_database", QString(1000, 'x'));
    } catch (const FileError& e) {
        message = e.message();
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    QVERIFY2(message.contains("File too large"), qPrintable(message));
    // No hidden temporary copy of ConnectionManager.ini may stay behind after the failed save.
    QCOMPARE(QDir(h.dm->AppDataFolder).entryList(QDir::Files | QDir::Hidden).filter(".ConnectionManager.ini.").size(),
             0);
    QCOMPARE(h.dm->GetSessionIniFile()->ReadString("Prod", "db_server", ""), QString("prod"));
}

QTEST_MAIN(DataFolderTest)
#include "tst_data_folder.moc"
