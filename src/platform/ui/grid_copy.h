#pragma once
// Copying cells of a result grid to the clipboard: Ctrl+C copies the
// selected cells as tab-separated text, and the grid's context menu offers
// the same with the column captions, as CSV, as a JSON array and as INSERT
// statements for the result's base table. The text of a large selection is
// built on a thread of its own from the immutable result, so the window
// keeps painting; the clipboard gets it when it is done.

#include "core/copy_writers.h"
#include "platform/db/result_set.h"
#include "platform/db/sql_parser.h"
#include "platform/ui/export_writer.h"

#include <QList>
#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

class QAction;
class QMenu;

namespace pelmar
{

class ResultGrid;

// What to copy: records (result rows or inserted ones) and result columns,
// both in the order the grid shows them.
struct CopyJob {
    db::ResultPtr result;
    std::shared_ptr<const ExportEdits> edits; // null: the result as it is
    std::vector<std::int64_t> records;
    QList<int> columns;
    CopyFormat format = CopyFormat::Tsv;
    InsertTarget target; // CopyFormat::Insert
};

// The copied text. Safe on any thread.
QString buildCopyText(const CopyJob& job);

// The INSERT target of `columns` of the result: the one table they come
// from and their names in it (columns of no table are left out of
// `columns`). False, with the reason, when there is no single table.
bool insertTargetOf(const db::ResultSet& result, QList<int>& columns, const db::SqlDialect& dialect,
                    InsertTarget& target, QString& why);

class GridCopy : public QObject
{
    Q_OBJECT
public:
    // Attaches to the grid (and is owned by it).
    GridCopy(ResultGrid* grid, const db::SqlDialect& dialect);

    // Copies the selected cells (the current cell when none is selected).
    void copy(CopyFormat format);
    QMenu* menu() const { return menu_; }
    // True while a copy's text is still being built.
    bool busy() const { return running_ > 0; }

signals:
    // The clipboard holds the text of a copy.
    void copied();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showMenu(const QPoint& pos);

    ResultGrid* grid_;
    // The grid's view, compared by address only: its events keep coming while
    // the grid is being destroyed, when the grid may no longer be asked.
    const QObject* view_;
    db::SqlDialect dialect_;
    QMenu* menu_;
    QAction* insertAction_ = nullptr;
    int running_ = 0;
    std::uint64_t generation_ = 0;
};

} // namespace pelmar
