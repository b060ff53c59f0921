#pragma once
// Running a whole script: every statement of the editor (or of its
// selection) in order, as one item of the connection tab's worker. Each
// statement gets its status line with its duration and message as soon as
// it is done; the first error stops the rest unless the preference
// [Editor] ScriptContinueOnError says go on; the last statement that
// returned rows fills the grid. Cancel breaks the running statement and
// drops the rest. Ctrl+Shift+F9 in an editor and the toolbar button
// `buExecuteScript` ("Execute script") start it.

#include "app/windows/window_part.h"

#include <QList>
#include <QPointer>
#include <memory>

class QKeyEvent;

namespace pelmar
{

class SqlEditor;
class EditorTab;
class ScriptRunner : public WindowPart
{
public:
    explicit ScriptRunner(Tmain& window);

    // The editor's key handler asks first; true when the key was a script
    // run (then it is not a single-statement run as well).
    bool keyDown(SqlEditor* editor, QKeyEvent* event);
    // Runs the script of an editor tab (the active one from the button).
    void run(EditorTab* tab);
    // True from the start of a tab's script until its last line is shown.
    bool isRunning(EditorTab* tab) const;

    struct State;

private:
    // A statement's line waits for the next turn of the event loop, so the
    // lines that arrived meanwhile go to the history in one write.
    void statementDone(EditorTab* tab, const QString& connection, const QString& sql, const QString& message,
                       const QString& error, qint64 ms);
    void flushLines();
    void finished(const std::shared_ptr<State>& state, const QString& error);

    QList<QPointer<EditorTab>> running_;
    struct Line {
        QPointer<EditorTab> tab;
        QString connection, sql, message, error;
        qint64 ms = 0;
    };
    QList<Line> lines_;
};

} // namespace pelmar
