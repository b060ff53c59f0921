// Start-up, the opening choice and the orderly close of the main window.
#include "app/dm.h"
#include "app/windows/main_window.h"
#include "app/windows/session_journal.h"
#include "core/data_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QShowEvent>
#include <QStandardPaths>

namespace pelmar
{

QString Tmain::GetSpecialFolderPath() const
{
    // The per-user data folder: the XDG data home (~/.local/share by default).
    QString path = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (path.isEmpty())
        path = QDir::homePath() + QStringLiteral("/.local/share");
    return path;
}

void Tmain::FormCreate()
{
    dm_.Main = this;

    const QString base = GetSpecialFolderPath();
    const QString folder = base + QStringLiteral("/Pelmar/");
    if (!QFileInfo::exists(folder)) {
        QDir().mkpath(base);
        QDir::setCurrent(base);
    }
    // Owner-only (the folder holds the connection store), and without the
    // temporary copies of a save that was interrupted.
    prepareDataFolder(folder);
    ignoreFileSizeSignal();
    dm_.AppDataFolder = folder;
    dm_.application_name = QCoreApplication::applicationFilePath();
    sessionJournal = new SessionJournal(*this);

    OpenLogDB();
    dm_.LoadGridPreferences();

    connect(pcSessions, &QTabWidget::currentChanged, this, [this] { runGuarded([this] { pcSessionsChange(); }); });
    connect(pcSessions, &PageControl::tabBarMouseDown, this,
            [this](Qt::MouseButton button, const QPoint& pos) { PageControlMouseDown(pcSessions, button, pos); });
    UpdateCommitButtons();

    EditorParams.InitEditorSlots();
}

void Tmain::FormShow()
{
    tiOpen->start();
}

void Tmain::tiOpenTimer()
{
    tiOpen->stop();
    if (sessionJournal->restore())
        return; // the last session's tabs are back
    const auto ini = dm_.GetSessionIniFile();
    const QStringList sections = ini->ReadSections();
    if (!sections.isEmpty())
        performClick(buSessionManager);
    else
        performClick(buNewSession);
}

bool Tmain::FormClose()
{
    sessionJournal->beginClose();
    while (pcSessions->count() > 0) {
        pcSessions->setCurrentIndex(0);
        const int pages = pcSessions->count();
        pcSessions->closeTab(pcSessions->currentIndex());
        if (pcSessions->count() == pages) {
            sessionJournal->endClose(false);
            return false; // a save prompt was refused: the window stays open
        }
    }
    sessionJournal->endClose(true);
    return true;
}

void Tmain::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Restoring a minimised window is not a new showing.
    if (!event->spontaneous())
        FormShow();
}

} // namespace pelmar
