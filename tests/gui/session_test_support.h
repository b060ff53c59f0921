#pragma once
// Helpers of the connection window tests: stored connections in a few lines,
// and a script of steps for modal dialogs shown by code under test.

#include "gui_harness.h"

#include "app/dm.h"
#include "core/ini_file.h"
#include "support/test_env.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pelmar::test
{

// The harness with the per-user folder in place (the main window would make
// it), for tests of the dialogs alone.
struct StoreFixture : Harness {
    StoreFixture()
    {
        dm->AppDataFolder = dataHome + "/Pelmar/";
        QDir().mkpath(dm->AppDataFolder);
    }
    QString storePath() const { return dm->AppDataFolder + "ConnectionManager.ini"; }
    QStringList storeLines() const
    {
        QFile f(storePath());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }
};

// Picks the item of that text as the user would.
inline void selectText(QComboBox* box, const QString& text)
{
    const int i = box->findText(text);
    QVERIFY2(i >= 0, qPrintable(text));
    box->setCurrentIndex(i);
}

// A local port nobody listens on right now (for a tunnel's listen port).
inline int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// A stored connection with only what the manager looks at.
inline void storeConnection(Tdm& dm, const QString& name, const QString& provider, int environment = 0)
{
    const auto store = dm.GetSessionIniFile();
    store->WriteInteger(name, "session_type", 0);
    store->WriteString(name, "db_provider", provider);
    store->WriteInteger(name, "db_environment", environment);
}

// The value of a variable the test script exports for a server; empty when
// the server is not configured (the caller fails the test, naming it).
inline QString needEnv(const char* name, QString& missing)
{
    const QString value = serverEnv(name);
    if (value.isEmpty())
        missing += QString::fromLatin1(name) + " ";
    return value;
}

// Steps for modal dialogs: each step waits until the active modal widget is
// of its type, then acts on it (typically ending with a click that closes
// it). The steps run in order from the event loop of whatever exec() is
// running, so a test can start a flow that opens dialogs one after another.
class ModalScript : public QObject
{
public:
    template <typename Dialog> ModalScript& then(std::function<void(Dialog&)> step)
    {
        steps_.push_back({[](QWidget* w) { return qobject_cast<Dialog*>(w) != nullptr; },
                          [step](QWidget* w) { step(*qobject_cast<Dialog*>(w)); },
                          QString::fromLatin1(Dialog::staticMetaObject.className())});
        return *this;
    }

    // Starts polling; a step not reached within timeoutMs fails the script
    // (a hang guard, not a timing check).
    void start(int timeoutMs = 20000)
    {
        timeoutMs_ = timeoutMs;
        clock_.start();
        connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
        timer_.start(10);
    }

    bool finished() const { return next_ == steps_.size(); }
    // What went wrong, for the test's failure message.
    QString problem() const
    {
        if (finished())
            return {};
        return QStringLiteral("modal step %1 (%2) not reached").arg(next_ + 1).arg(steps_[next_].name);
    }

private:
    struct Step {
        std::function<bool(QWidget*)> matches;
        std::function<void(QWidget*)> act;
        QString name;
    };

    void poll()
    {
        if (finished() || clock_.elapsed() > timeoutMs_) {
            timer_.stop();
            // A dialog left open would block the test: close it.
            if (!finished())
                if (auto* w = QApplication::activeModalWidget())
                    w->close();
            return;
        }
        QWidget* w = QApplication::activeModalWidget();
        if (!w || !w->isVisible() || !steps_[next_].matches(w) || acting_)
            return;
        acting_ = true;
        const Step& step = steps_[next_++];
        step.act(w);
        acting_ = false;
    }

    std::vector<Step> steps_;
    size_t next_ = 0;
    bool acting_ = false;
    int timeoutMs_ = 20000;
    QElapsedTimer clock_;
    QTimer timer_;
};

} // namespace pelmar::test
