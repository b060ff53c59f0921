#pragma once
// RunController: running statements. The dispatch of the run key, cancel,
// the worker's hand-off (it is the host of every tab's worker), the status
// log, jobs on a tab's connection, and statement parameters.

#include "app/windows/window_part.h"
#include "app/worker.h"
#include "core/editor_slots.h"

namespace pelmar
{

namespace db
{
class Command;
class Connection;
} // namespace db

class TEditorTab;
class TSessionTab;
class TparamForm;

class RunController : public WindowPart, public WorkerHost
{
public:
    explicit RunController(Tmain& window) : WindowPart(window) {}

    void ExecuteSQL(TEditorTab* tab);
    void buCancelExecClick(TEditorTab* tab);
    void WorkerTaskStarting(const TWorkerTask& task) override;
    void ExecuteSQLCallback(const TWorkerTask& task, const QString& error) override;
    void ShowError(const QString& message) override;
    void AddStatusRow(TEditorTab* tab, const QString& message, qint64 historyId, const QString& error);
    // A line in the status log that is not a run's outcome (a busy editor, a
    // job waiting its turn): the Status page's caption and picture stay.
    void addNoteLine(TEditorTab* tab, const QString& message);
    // Runs work on the tab's connection as an item of its worker, in queue
    // order; `done` follows on the main thread with the error text.
    void runOnConnection(TSessionTab* session, const QString& description, std::function<void(db::Connection&)> work,
                         std::function<void(const QString&)> done = {}, TEditorTab* about = nullptr);
    // Asks for the statement's parameter values; false when cancelled.
    bool collectParameters(TEditorTab* tab, db::Command* command, bool rows, TParams& params);
    static QString nowText();

private:
    TparamForm* paramForm();

    TparamForm* paramForm_ = nullptr;
    int cancelAnswerMs_ = 5000; // a cancel not answered within this is reported
};

} // namespace pelmar
