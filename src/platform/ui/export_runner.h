#pragma once
// Runs an export off the main thread while a progress dialog with Cancel is
// shown; the window stays responsive for the length of the write.

#include "platform/ui/export_writer.h"

class QWidget;

namespace pelmar
{

enum class ExportOutcome { Written, Cancelled };

// Returns when the file is written or the user cancelled; an error of the
// writer is rethrown on the calling (main) thread. The dialog appears only
// when the export takes longer than a moment. `cut`, when given, receives
// the columns whose cells were cut to fit.
ExportOutcome runExport(const ExportJob& job, QWidget* parent, std::vector<CutColumn>* cut = nullptr);

} // namespace pelmar
