// Exporting results to Excel, CSV, HTML and JSON files.
#include "app/windows/export_controller.h"
#include "app/dm.h"
#include "app/windows/editor_tab.h"
#include "app/windows/main_window.h"
#include "app/windows/session_tab.h"
#include "app/windows/window_tabs.h"
#include "core/scope_exit.h"
#include "platform/db/cut_values.h"
#include "platform/ui/export_runner.h"
#include "platform/ui/prompts.h"
#include "platform/ui/result_grid.h"
#include "platform/ui/result_model.h"

#include <QFileInfo>
#include <QLocale>
#include <QPointer>
#include <QProcess>

namespace pelmar
{

namespace
{

struct ExportFormat {
    const char* kind;
    ExportKind writer;
    const char* extension;
    const char* filter;
};

// The old "xls" format holds at most 65,536 rows; the Excel export writes a
// workbook (.xlsx) instead, which holds a million.
constexpr ExportFormat kFormats[] = {
    {"xls", ExportKind::Xlsx, "xlsx", "Excel Files (*.xlsx)"},
    {"csv", ExportKind::Csv, "csv", "CSV Files (*.csv)"},
    {"html", ExportKind::Html, "html", "Html Files (*.html)"},
    {"json", ExportKind::Json, "json", "JSON Files (*.json)"},
};

// What was cut to fit in the cells of an Excel file, column by column.
QString cutCellsMessage(const std::vector<CutColumn>& cut)
{
    QStringList columns;
    for (const CutColumn& c : cut)
        columns << QStringLiteral("\"%1\" (%2 %3)")
                       .arg(c.caption.size() > 60 ? c.caption.left(57) + QStringLiteral("...") : c.caption)
                       .arg(c.cells)
                       .arg(c.cells == 1 ? QStringLiteral("cell") : QStringLiteral("cells"));
    return QStringLiteral("An Excel cell holds at most %1 characters; longer texts were cut to fit in column%2 %3.")
        .arg(QLocale(QLocale::English).toString(kMaxExcelCellChars))
        .arg(cut.size() == 1 ? QString() : QStringLiteral("s"))
        .arg(columns.join(QStringLiteral(", ")));
}

} // namespace

void ExportController::ExportResults(const QString& Kind, bool RemoveAltRowStyle)
{
    const QString kind = Kind.toLower();
    const ExportFormat* format = nullptr;
    for (const ExportFormat& f : kFormats)
        if (kind == QLatin1String(f.kind))
            format = &f;
    if (!format)
        return;

    EditorTab* tab = tabs_.activeEditorTab();
    ResultGrid* grid = tab ? tab->cxDataGrid : nullptr;
    if (!grid) {
        prompts().message(QStringLiteral("exportNoGrid"), QStringLiteral("Error! Can't find data grid!"),
                          MessageKind::Error);
        return;
    }

    // The write runs while the window keeps serving events: one export at a
    // time, and the grid may go with its tab meanwhile.
    if (exporting_)
        return;
    exporting_ = true;
    if (RemoveAltRowStyle)
        grid->setAltRowStyleRemoved(true);
    const auto restore = onScopeExit([this, guard = QPointer<ResultGrid>(grid), on = RemoveAltRowStyle] {
        exporting_ = false;
        if (on && guard)
            guard->setAltRowStyleRemoved(false);
    });

    FileRequest request;
    request.title = QStringLiteral("Save As");
    request.filter = QLatin1String(format->filter);
    request.defaultSuffix = QLatin1String(format->extension);
    if (!sdExportFileName_.isEmpty()) {
        // Proposed again with the extension of this export.
        const QFileInfo last(sdExportFileName_);
        request.directory = last.absolutePath();
        request.fileName = last.absolutePath() + QLatin1Char('/') + last.completeBaseName() + QLatin1Char('.') +
                           QLatin1String(format->extension);
    }
    const std::optional<QString> chosen = prompts().saveFile(QStringLiteral("sdExport"), request);
    if (!chosen || chosen->isEmpty())
        return;
    QString fileName = *chosen;
    if (QFileInfo(fileName).suffix().isEmpty())
        fileName += QLatin1Char('.') + QLatin1String(format->extension);
    sdExportFileName_ = fileName;

    ExportJob job;
    job.result = grid->result();
    job.edits = grid->model()->exportEdits();
    job.columns = grid->visibleColumns();
    job.path = fileName;
    job.kind = format->writer;
    std::vector<CutColumn> cut;
    if (runExport(job, &window_, &cut) == ExportOutcome::Cancelled)
        return;
    if (!cut.empty())
        prompts().message(QStringLiteral("exportCut"), cutCellsMessage(cut), MessageKind::Warning);
    // The file holds what the driver handed over: say where that was cut.
    if (job.result) {
        const QString driverCut = db::cutValuesWarning(*job.result);
        if (!driverCut.isEmpty())
            prompts().message(QStringLiteral("exportCutValues"), driverCut, MessageKind::Warning);
    }

    const QFileInfo info(fileName);
    if (prompts().question(QStringLiteral("exportOpen"),
                           QStringLiteral("Open ") + info.fileName() + QStringLiteral("?")) != Answer::Yes)
        return;
    const QString full = info.absoluteFilePath();
    // Under Wine the file goes to Wine's browser bridge; elsewhere to the
    // desktop's default application. A missing application is not an error.
    if (Tdm::GetWineAvail())
        QProcess::startDetached(QStringLiteral("winebrowser"), {full});
    else
        prompts().openWithDesktop(full);
}

void ExportController::ExportToJSON(const QString& FileName, ResultGrid* View)
{
    ExportJob job;
    job.result = View->result();
    job.edits = View->model()->exportEdits();
    job.columns = View->visibleColumns();
    job.path = FileName;
    job.kind = ExportKind::Json;
    runExport(job, &window_);
}

} // namespace pelmar
