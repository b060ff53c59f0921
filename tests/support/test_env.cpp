/*
 * Redirects HOME and XDG_DATA_HOME to new temporary folders, creates .local/share and .ssh inside
 * them, and reads values the test script exports.
 */
#include "support/test_env.h"

#include <QDir>
#include <QTemporaryDir>
#include <memory>
#include <vector>

namespace pelmar::test
{

QString isolateHome()
{
    // Kept alive until the process ends; removed on exit.
    static std::vector<std::unique_ptr<QTemporaryDir>> dirs;
    auto home = std::make_unique<QTemporaryDir>();
    const QString root = home->path();
    QDir().mkpath(root + "/.local/share");
    QDir().mkpath(root + "/.ssh");
    qputenv("HOME", root.toLocal8Bit());
    qputenv("XDG_DATA_HOME", (root + "/.local/share").toLocal8Bit());
    // A QTemporaryDir removes its folder when destroyed, so the static list has to own it.
    dirs.push_back(std::move(home));
    return root + "/.local/share";
}

QString serverEnv(const char* name)
{
    return qEnvironmentVariable(name);
}

} // namespace pelmar::test
