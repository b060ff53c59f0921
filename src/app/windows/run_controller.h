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

class EditorTab;
class SessionTab;
class TparamForm;

class RunController : public WindowPart, public WorkerHost
{
public:
    explicit RunController(Tmain& window) : WindowPart(window) {}

    void ExecuteSQL(EditorTab* tab);
    void buCancelExecClick(EditorTab* tab);
    void WorkerTaskStarting(const TWorkerTask& task) override;
    void ExecuteSQLCallback(const TWorkerTask& task, const QString& error) override;
    void ShowError(const QString& message) override;
    void AddStatusRow(EditorTab* tab, const QString& message, qint64 historyId, const QString& error);
    // A line in the status log that is not a run's outcome (a busy editor, a
    // job waiting its turn): the Status page's caption and picture stay.
    void addNoteLine(EditorTab* tab, const QString& message);
    // Runs work on the tab's connection as an item of its worker, in queue
    // order; `done` follows on the main thread with the error text.
    void runOnConnection(SessionTab* session, const QString& description, std::function<void(db::Connection&)> work,
                         std::function<void(const QString&)> done = {}, EditorTab* about = nullptr);
    // Asks for the statement's parameter values; false when cancelled.
    bool collectParameters(EditorTab* tab, db::Command* command, bool rows, TParams& params);
    static QString nowText();

private:
    TparamForm* paramForm();

    TparamForm* paramForm_ = nullptr;
    int cancelAnswerMs_ = 5000; // a cancel not answered within this is reported
};

} // namespace pelmar
