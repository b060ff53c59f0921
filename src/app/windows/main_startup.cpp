// Start-up, the opening choice and the orderly close of the main window.
#include "app/windows/main_window.h"

#include "app/dm.h"
#include "app/windows/editor_controller.h"
#include "app/windows/history_controller.h"
#include "app/windows/session_journal.h"
#include "core/data_folder.h"
#include "platform/ui/page_control.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QShowEvent>
#include <QStandardPaths>
#include <QTimer>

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
    createJournal();

    historyLog().OpenLogDB();
    dm_.LoadGridPreferences();

    connect(pcSessions_, &QTabWidget::currentChanged, this, [this] { runGuarded([this] { UpdateCommitButtons(); }); });
    connect(pcSessions_, &PageControl::tabBarMouseDown, this, [this](Qt::MouseButton button, const QPoint& pos) {
        EditorController::PageControlMouseDown(pcSessions_, button, pos);
    });
    UpdateCommitButtons();

    editorSlots_.InitEditorSlots();
}

void Tmain::FormShow()
{
    tiOpen_->start();
}

void Tmain::tiOpenTimer()
{
    tiOpen_->stop();
    if (journal().restore())
        return; // the last session's tabs are back
    const auto ini = dm_.GetSessionIniFile();
    const QStringList sections = ini->ReadSections();
    if (!sections.isEmpty())
        performClick(QStringLiteral("buSessionManager"));
    else
        performClick(QStringLiteral("buNewSession"));
}

bool Tmain::FormClose()
{
    journal().beginClose();
    while (pcSessions_->count() > 0) {
        pcSessions_->setCurrentIndex(0);
        const int pages = pcSessions_->count();
        pcSessions_->closeTab(pcSessions_->currentIndex());
        if (pcSessions_->count() == pages) {
            journal().endClose(false);
            return false; // a save prompt was refused: the window stays open
        }
    }
    journal().endClose(true);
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
