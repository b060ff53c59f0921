#pragma once
// ExportController: the four export buttons. The active editor's result goes
// to an Excel workbook, a CSV, HTML or JSON file, written while the window
// keeps serving events; the desktop's application may open it afterwards.

#include "app/windows/window_part.h"

#include <QString>

namespace pelmar
{

class ResultGrid;

class ExportController : public WindowPart
{
public:
    explicit ExportController(Tmain& window) : WindowPart(window) {}

    // Kind is "xls", "csv", "html" or "json" (any letter case).
    void ExportResults(const QString& Kind, bool RemoveAltRowStyle);
    // Writes the JSON file of a data grid (visible columns, result order).
    void ExportToJSON(const QString& FileName, ResultGrid* View);
    // The save dialog `sdExport` proposes the last chosen name again.
    const QString& sdExportFileName() const { return sdExportFileName_; }

private:
    QString sdExportFileName_;
    bool exporting_ = false; // one export at a time
};

} // namespace pelmar
