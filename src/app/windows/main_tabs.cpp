// Connection tabs: look-ups, closing, and the toolbar buttons' state.
#include "app/dm.h"
#include "app/windows/main_window.h"
#include "app/windows/session_tab.h"

#include <QToolButton>

namespace pelmar
{

// The first tab whose caption equals name wins; nullptr when none matches.
QWidget* Tmain::GetSessionTab(const QString& name) const
{
    for (int i = 0; i < pcSessions->count(); ++i)
        if (pcSessions->caption(i) == name)
            return pcSessions->widget(i);
    return nullptr;
}

// Null when no tab has that caption, when that tab is not a session tab, or when its connection
// object has not been created yet.
db::Connection* Tmain::GetSessionConnection(const QString& name) const
{
    TSessionTab* tab = sessionTab(GetSessionTab(name));
    return tab && tab->con ? tab->con.get() : nullptr;
}

// Takes the first PageControl found among the current tab's descendants as its editor pages;
// nullptr when no tab is open.
PageControl* Tmain::GetEditorPageControl() const
{
    QWidget* tab = pcSessions->currentWidget();
    if (!tab)
        return nullptr;
    return tab->findChild<PageControl*>();
}

// False keeps the tab. The order is to settle an open transaction, close each editor, shut the
// session down, then stop its tunnels.
bool Tmain::pcSessionsCanCloseEx(int index)
{
    QWidget* tab = pcSessions->widget(index);
    if (!tab)
        return false;
    if (!endOpenTransaction(sessionTab(tab)))
        return false;
    if (PageControl* editors = tab->findChild<PageControl*>()) {
        // Each pass closes the first editor; if the count did not drop, that close was refused,
        // and returning here stops the loop from spinning.
        while (editors->count() > 0) {
            const int before = editors->count();
            editors->setCurrentIndex(0);
            editors->closeTab(0);
            if (editors->count() >= before)
                return false; // the user kept an editor open
        }
    }
    // Cancel and join the worker and close the connection first: a cancel
    // travels through the tunnel, which is stopped only after that.
    if (TSessionTab* session = sessionTab(tab))
        session->shutDown();
    StopSSHTunnels(tab);
    // Runs on a later turn of the event loop, after this check has returned, so the buttons are
    // computed from the tabs as they then stand.
    QTimer::singleShot(0, this, [this] { runGuarded([this] { UpdateCommitButtons(); }); });
    return true;
}

void Tmain::pcSessionsChange()
{
    UpdateCommitButtons();
}

// Commit and Rollback need a connection in manual commit; Save needs a '*' in the current editor's
// caption.
void Tmain::UpdateCommitButtons()
{
    const bool haveTab = pcSessions->count() > 0;
    bool transactionButtons = false;
    PageControl* editors = nullptr;
    if (haveTab) {
        const QString name = pcSessions->caption(pcSessions->currentIndex());
        TSessionTab* tab = sessionTab(GetSessionTab(name));
        transactionButtons = tab && tab->con && !tab->autoCommit;
        editors = GetEditorPageControl();
        if (!editors)
            return; // a tab still being built: leave every button as it is
    }
    const bool haveEditor = editors && editors->count() > 0;
    const bool modified = haveEditor && editors->caption(editors->currentIndex()).contains(QLatin1Char('*'));

    buNewEditor->setEnabled(haveTab);
    buOpenSQL->setEnabled(haveTab);
    buHistory->setEnabled(haveTab);
    buSaveSQL->setEnabled(haveTab && modified);
    for (QToolButton* b : {buExportXLS, buExportCSV, buExportHTML, buExportJSON})
        b->setEnabled(haveTab && haveEditor);
    buCommit->setEnabled(transactionButtons);
    buRollback->setEnabled(transactionButtons);
}

} // namespace pelmar
