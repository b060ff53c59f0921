// The Oracle provider without an Oracle client library on the machine:
// connecting says what to install, and nothing else is disturbed.

#include "platform/db/command.h"
#include "platform/db/connection.h"
#include "platform/db/errors.h"

#include <QFile>
#include <QTemporaryDir>
#include <dlfcn.h>
#include <gtest/gtest.h>

using namespace pelmar::db;

namespace
{

bool clientInstalled()
{
    void* lib = dlopen("libclntsh.so", RTLD_NOW | RTLD_LOCAL);
    if (lib)
        dlclose(lib);
    return lib != nullptr;
}

TEST(OracleProvider, ConnectWithoutClientLibrarySaysWhatToInstall)
{
    if (clientInstalled())
        GTEST_SKIP() << "an Oracle client library is installed here; the message for a missing one cannot show";
    Connection c;
    c.setProviderName(QStringLiteral("Oracle"));
    c.setServer(QStringLiteral("localhost:1521/XEPDB1"));
    c.setUserName(QStringLiteral("scott"));
    c.setPassword(QStringLiteral("tiger"));
    for (int attempt = 0; attempt < 2; ++attempt) { // the answer stays the same on a retry
        try {
            c.connect();
            ADD_FAILURE() << "connected without a client library";
        } catch (const ServerError& e) {
            EXPECT_EQ(e.kind().toStdString(), "EOraError");
            EXPECT_EQ(e.message().toStdString(),
                      "Oracle client library libclntsh.so not found: install Oracle Instant Client and make it "
                      "findable (LD_LIBRARY_PATH or ldconfig)");
        }
        EXPECT_FALSE(c.connected());
    }
    // A statement on it fails the same way, without a crash.
    Query q(&c);
    q.setSql(QStringLiteral("select 1 from dual"));
    EXPECT_THROW(q.execute(), ServerError);

    // Other providers keep working.
    QTemporaryDir dir;
    Connection lite;
    lite.setProviderName(QStringLiteral("SQLite"));
    const QString file = dir.filePath(QStringLiteral("x.db"));
    QFile(file).open(QIODevice::WriteOnly); // an empty file is an empty database
    lite.setDatabase(file);
    lite.setOption(QStringLiteral("Direct"), QStringLiteral("True"));
    lite.connect();
    Query one(&lite);
    one.setSql(QStringLiteral("select 1"));
    one.execute();
    EXPECT_EQ(one.result()->integer(0, 0), 1);
}

} // namespace
