#pragma once
// The Excel workbook writer behind writeExport: one worksheet written by
// libxlsxwriter in constant-memory mode (texts inline, no shared-strings
// table, nothing held per cell once its row is done).

#include "platform/ui/export_writer.h"

namespace pelmar
{

// Returns false when cancelled; throws FileError / Error. Texts longer than
// a cell holds are cut and reported in control.cut.
bool writeXlsxWorkbook(const ExportJob& job, ExportControl& control);

} // namespace pelmar
