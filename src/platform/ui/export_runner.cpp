/*
 * Runs writeExport on a worker thread while the calling thread runs a local event loop that
 * updates a window-modal progress dialog every 100 ms from the shared ExportControl counter.
 * Cancel sets the control's flag, which the writer checks. The worker stores its result or
 * exception, sets finished and queues quit on the loop. After the join, the exception is rethrown
 * on this thread, the cut columns are handed over, and the result maps to Written or Cancelled.
 */
#include "platform/ui/export_runner.h"

#include <QEventLoop>
#include <QProgressDialog>
#include <QTimer>
#include <exception>
#include <thread>

namespace pelmar
{

ExportOutcome runExport(const ExportJob& job, QWidget* parent, std::vector<CutColumn>* cut)
{
    ExportControl control;
    std::exception_ptr error;
    bool written = false;
    std::atomic<bool> finished{false};
    QEventLoop loop;

    const std::int64_t total = job.result ? job.result->rowCount() : 0;
    QProgressDialog progress(QStringLiteral("Exporting..."), QStringLiteral("Cancel"), 0, 1000, parent);
    progress.setObjectName(QStringLiteral("dlgExportProgress"));
    progress.setWindowTitle(QStringLiteral("Export"));
    progress.setAccessibleName(QStringLiteral("Export progress"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(500);
    progress.setAutoReset(false);
    progress.setAutoClose(false);
    QObject::connect(&progress, &QProgressDialog::canceled, &loop, [&] { control.cancel = true; });

    std::thread worker([&] {
        try {
            written = writeExport(job, control);
        } catch (...) {
            error = std::current_exception();
        }
        finished = true;
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });

    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &progress, [&] {
        if (total > 0)
            progress.setValue(int(control.rowsWritten.load() * 1000 / total));
    });
    tick.start(100);
    if (!finished)
        loop.exec();
    worker.join();
    tick.stop();
    progress.hide();
    if (error)
        std::rethrow_exception(error);
    if (cut)
        *cut = std::move(control.cut);
    return written ? ExportOutcome::Written : ExportOutcome::Cancelled;
}

} // namespace pelmar
