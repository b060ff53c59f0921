// The statement history: its database, logging each run, the history window.
#include "app/dm.h"
#include "app/windows/editor_tab.h"
#include "app/windows/main_window.h"
#include "app/windows/session_tab.h"

namespace pelmar {

void Tmain::OpenLogDB()
{
    // The statement history database arrives with the history window.
}

qint64 Tmain::LogStatement(const QString&, const QString&)
{
    return 0; // no history row
}

void Tmain::buHistoryClick() { notAvailableYet(QStringLiteral("The statement history")); }

void Tmain::StatusViewCellDblClick(std::int64_t) {}

} // namespace pelmar
