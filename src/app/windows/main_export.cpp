// Exporting results to Excel, CSV, HTML and JSON files.
#include "app/dm.h"
#include "app/windows/editor_tab.h"
#include "app/windows/main_window.h"
#include "app/windows/session_tab.h"

namespace pelmar {

void Tmain::buExportXLSClick() { notAvailableYet(QStringLiteral("Export to Excel")); }
void Tmain::buExportCSVClick() { notAvailableYet(QStringLiteral("Export to CSV")); }
void Tmain::buExportHTMLClick() { notAvailableYet(QStringLiteral("Export to HTML")); }
void Tmain::buExportJSONClick() { notAvailableYet(QStringLiteral("Export to JSON")); }

} // namespace pelmar
