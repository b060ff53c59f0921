// Handlers whose features are built elsewhere in the program. Each one tells
// the user plainly instead of doing nothing.
#include "app/dm.h"
#include "app/windows/main_window.h"

namespace pelmar {

void Tmain::notAvailableYet(const QString& what)
{
    prompts().message(QStringLiteral("notAvailable"), what + QStringLiteral(" is not available in this build yet."));
}

void Tmain::acSessionManagerExecute() { notAvailableYet(QStringLiteral("The connection manager")); }
void Tmain::acNewSessionExecute() { notAvailableYet(QStringLiteral("Creating a database connection")); }
void Tmain::acNewEditorExecute() { notAvailableYet(QStringLiteral("Creating an SQL editor")); }
void Tmain::acOpenSQLExecute() { notAvailableYet(QStringLiteral("Opening SQL files")); }
void Tmain::acSaveSQLExecute() { notAvailableYet(QStringLiteral("Saving SQL files")); }
void Tmain::buCommitClick() { notAvailableYet(QStringLiteral("Commit")); }
void Tmain::buRollbackClick() { notAvailableYet(QStringLiteral("Rollback")); }
void Tmain::buExportXLSClick() { notAvailableYet(QStringLiteral("Export to Excel")); }
void Tmain::buExportCSVClick() { notAvailableYet(QStringLiteral("Export to CSV")); }
void Tmain::buExportHTMLClick() { notAvailableYet(QStringLiteral("Export to HTML")); }
void Tmain::buExportJSONClick() { notAvailableYet(QStringLiteral("Export to JSON")); }
void Tmain::buHistoryClick() { notAvailableYet(QStringLiteral("The statement history")); }
void Tmain::buPreferencesClick() { notAvailableYet(QStringLiteral("Preferences")); }

void Tmain::buExitClick()
{
    close();
}

void Tmain::OpenLogDB()
{
    // The statement history database arrives with the history window.
}

void Tmain::StopSSHTunnels(QWidget*)
{
    // Tunnels arrive with tunnelled connections.
}

bool Tmain::pcEditorsCanCloseEx(PageControl*, int)
{
    return true;
}

bool Tmain::manualCommit(db::Connection*) const
{
    return false;
}

} // namespace pelmar
