// The stored-connection windows as the main window uses them: the add
// dialog, the connection manager and the edit dialog.
#include "app/dm.h"
#include "app/windows/main_window.h"
#include "app/windows/session_form.h"
#include "app/windows/session_manager.h"

namespace pelmar
{

void Tmain::acNewSessionExecute()
{
    // Always the add mode, whatever an earlier choice left behind.
    dm_.connection_name.clear();
    bool saved = false;
    {
        TsessionForm form(dm_, this);
        saved = form.exec() == QDialog::Accepted;
    }
    if (saved)
        performClick(buSessionManager); // the manager again, with the new connection listed
}

void Tmain::ShowSessionManager()
{
    // The manager leaves its choice here; nothing else may.
    dm_.new_session.clear();
    dm_.connection_name.clear();
    sessionManagerOf(*this).exec();
}

bool Tmain::ShowSessionForm()
{
    // Edit mode for dm_.connection_name; the dialog clears it when it closes.
    TsessionForm form(dm_, this);
    return form.exec() == QDialog::Accepted;
}

} // namespace pelmar
