#pragma once
// Completion in the SQL editors: while typing (unless the preference
// [Editor] AutoCompletion is "0") and on Ctrl+Space, the editor offers the
// words that fit the caret: the tab's tables after FROM, JOIN, INTO and
// UPDATE; a table's columns after "alias." or "table."; elsewhere the
// dialect's keywords, the tables and the columns of the statement's tables.
// The tables are the ones the object browser read from the catalog; a
// table's columns are read on first use, on a thread of their own over a
// catalog session of the tab, never on the main thread. Esc closes the
// list; Enter and Tab take the chosen name; typing on narrows it.

#include "app/windows/window_part.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <memory>

namespace pelmar
{

class SqlEditor;
class EditorTab;
class SessionTab;
class SqlCompletion : public WindowPart
{
    Q_OBJECT
public:
    explicit SqlCompletion(Tmain& window);

    // Hooks an editor tab's editor.
    void attach(EditorTab* tab);
    // Shows the list for the caret of the editor; `asked` is Ctrl+Space
    // (then also an empty word gets the whole list).
    void complete(SqlEditor* editor, bool asked);

    // The entries of the list last shown, as they are inserted.
    QStringList lastList() const { return lastList_; }

    struct Catalog;

signals:
    void listShown(SqlEditor* editor, const QStringList& entries);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Catalog& catalogOf(SessionTab* session);
    void loadColumns(SessionTab* session, const QString& table, SqlEditor* editor, bool asked);

    QHash<SessionTab*, std::shared_ptr<Catalog>> catalogs_;
    QStringList lastList_;
};

} // namespace pelmar
