#pragma once
// The Excel workbook writer behind writeExport: one worksheet, its cells
// written as inline strings, numbers and booleans straight into a streamed
// zip entry (no shared-strings table, nothing held per cell).

#include "platform/ui/export_writer.h"

namespace pelmar
{

// Returns false when cancelled; throws FileError / Error. Texts longer than
// a cell holds are cut and reported in control.cut.
bool writeXlsxWorkbook(const ExportJob& job, ExportControl& control);

} // namespace pelmar
