/*
 * Copies the selected cells of a result grid to the clipboard, either from Ctrl+C or from the
 * grid's context menu. copy() turns the view's selection into row and column marks. It then fills
 * a CopyJob with the result, the model's exported edits, the marked visible columns and the marked
 * rows mapped to source records. buildCopyText runs a format writer over that job, at once for
 * small copies or on a QThread for large ones. insertTargetOf checks that the columns map to one
 * base table; showMenu uses it to enable the INSERT action, and copy() uses it before an INSERT
 * copy. generation_ lets only the newest copy reach the clipboard, and running_ counts threads
 * still building text.
 */
#include "platform/ui/grid_copy.h"

#include "platform/ui/result_grid.h"
#include "platform/ui/result_model.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMenu>
#include <QTableView>
#include <QThread>

namespace pelmar
{

// Captions come only from the result. For each record, an edited cell wins; otherwise a record
// below the stored row count reads the result, and any other record (an inserted one with no edit
// in that column) writes NULL. For example, with 10 stored rows, record 12 with no edit in column
// 3 writes NULL for that column.
QString buildCopyText(const CopyJob& job)
{
    const auto writer = makeCopyWriter(job.format, job.target);
    QStringList captions;
    if (job.result)
        for (int c : job.columns)
            captions << job.result->field(c).name;
    writer->begin(captions);
    if (job.result) {
        const db::ResultSet& r = *job.result;
        const std::int64_t stored = r.rowCount();
        for (std::int64_t record : job.records) {
            const std::vector<std::optional<QVariant>>* cells = nullptr;
            if (job.edits) {
                const auto it = job.edits->cells.find(record);
                if (it != job.edits->cells.end())
                    cells = &it->second;
            }
            writer->beginRow();
            for (int c : job.columns) {
                // The optional at index c is set only for an edited column, so an unedited column
                // of an edited record still reads the result.
                if (cells && (*cells)[size_t(c)])
                    writeEditedValue(*writer, *(*cells)[size_t(c)]);
                else if (record < stored)
                    writeResultCell(*writer, r, record, c);
                else
                    writer->null();
            }
            writer->endRow();
        }
    }
    writer->end();
    // The writer collects UTF-8 bytes.
    return QString::fromUtf8(writer->buffer());
}

// The quote choice is ordered: backticks win over brackets, and double quotes are used when the
// dialect has neither. Columns with no base table or column are dropped. The first kept column
// fixes the schema and table. On failure `columns` is left as it was. For example, columns
// [0,1,2], where 1 is an expression, become [0,2].
bool insertTargetOf(const db::ResultSet& result, QList<int>& columns, const db::SqlDialect& dialect,
                    InsertTarget& target, QString& why)
{
    // Cleared so nothing from an earlier target leaks into this one.
    target = {};
    target.table.quote = dialect.backtickQuotes  ? IdentifierQuote::Backtick
                         : dialect.bracketQuotes ? IdentifierQuote::Bracket
                                                 : IdentifierQuote::Double;
    target.backslashEscapes = dialect.backslashEscapes;
    QList<int> kept;
    for (int c : columns) {
        const db::FieldInfo& f = result.field(c);
        if (f.baseTable.isEmpty() || f.baseColumn.isEmpty())
            continue; // an expression: no column to insert into
        if (kept.isEmpty()) {
            target.table.schema = f.baseSchema;
            target.table.name = f.baseTable;
        } else if (f.baseTable != target.table.name || f.baseSchema != target.table.schema) {
            why = QStringLiteral("The columns come from more than one table.");
            return false;
        }
        kept << c;
        target.columns << f.baseColumn;
    }
    if (kept.isEmpty()) {
        why = QStringLiteral("The columns do not come from a table.");
        return false;
    }
    columns = kept;
    return true;
}

GridCopy::GridCopy(ResultGrid* grid, const db::SqlDialect& dialect)
    : QObject(grid), grid_(grid), view_(grid->view()), dialect_(dialect), menu_(new QMenu(grid))
{
    menu_->setObjectName(QStringLiteral("pmGrid"));
    auto add = [this](const char* name, const QString& text, CopyFormat format) {
        // Each action captures its own format, so every menu entry calls copy() with a different
        // format.
        QAction* a = menu_->addAction(text, this, [this, format] { copy(format); });
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    add("miCopy", QStringLiteral("Copy"), CopyFormat::Tsv)->setShortcut(QKeySequence::Copy);
    add("miCopyWithCaptions", QStringLiteral("Copy with column captions"), CopyFormat::TsvWithCaptions);
    add("miCopyCsv", QStringLiteral("Copy as CSV"), CopyFormat::Csv);
    add("miCopyJson", QStringLiteral("Copy as JSON"), CopyFormat::JsonArray);
    insertAction_ = add("miCopyInsert", QStringLiteral("Copy as INSERT statements"), CopyFormat::Insert);
    // The shortcut is shown in the menu; the key itself is taken below, in
    // the view, before the view copies its current cell alone.
    for (QAction* a : menu_->actions())
        a->setShortcutContext(Qt::WidgetShortcut);

    QTableView* view = grid->view();
    // The filter sees Ctrl+C before the view does.
    view->installEventFilter(this);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QWidget::customContextMenuRequested, this, &GridCopy::showMenu);
}

bool GridCopy::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == view_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
        copy(CopyFormat::Tsv);
        // Returning true stops the view from also copying its current cell alone.
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void GridCopy::showMenu(const QPoint& pos)
{
    const db::ResultPtr& r = grid_->result();
    QString why;
    bool canInsert = false;
    if (r) {
        QList<int> columns = grid_->visibleColumns();
        InsertTarget target;
        // Works on a local copy of the columns; only the answer and the reason are used. When the
        // answer is true, `why` stays empty, so the tooltip is blank.
        canInsert = insertTargetOf(*r, columns, dialect_, target, why);
    }
    insertAction_->setEnabled(canInsert);
    insertAction_->setToolTip(why);
    for (QAction* a : menu_->actions())
        if (a != insertAction_)
            a->setEnabled(bool(r));
    // The position arrives in viewport coordinates.
    menu_->popup(grid_->view()->viewport()->mapToGlobal(pos));
}

void GridCopy::copy(CopyFormat format)
{
    const db::ResultPtr& result = grid_->result();
    if (!result)
        return;
    QTableView* view = grid_->view();
    ResultModel* model = grid_->model();
    const int rows = model->rowCount();
    const int cols = model->columnCount();

    // Rows and columns that hold a selected cell, read from the selection's
    // ranges (never cell by cell: a whole grid is millions of cells).
    std::vector<char> rowMarks(size_t(rows), 0), colMarks(size_t(cols), 0);
    bool any = false;
    for (const QItemSelectionRange& range : view->selectionModel()->selection()) {
        // Marks are clamped to the model's size, so a range reaching past the last row or column
        // cannot index out of the vectors.
        for (int r = range.top(); r <= range.bottom() && r < rows; ++r)
            rowMarks[size_t(r)] = 1;
        for (int c = range.left(); c <= range.right() && c < cols; ++c)
            colMarks[size_t(c)] = 1;
        any = true;
    }
    // With no selection, the current cell alone is copied; with neither, nothing happens.
    if (!any) {
        const QModelIndex current = view->currentIndex();
        if (!current.isValid())
            return;
        rowMarks[size_t(current.row())] = 1;
        colMarks[size_t(current.column())] = 1;
    }

    CopyJob job;
    job.result = result;
    job.edits = model->exportEdits();
    job.format = format;
    // Columns follow the grid's visible order, not the selection's order.
    for (int c : grid_->visibleColumns())
        if (colMarks[size_t(c)])
            job.columns << c;
    job.records.reserve(size_t(rows));
    // View rows map to source records through sourceRow, so a sorted view copies rows in the order
    // they are shown.
    for (int r = 0; r < rows; ++r)
        if (rowMarks[size_t(r)])
            job.records.push_back(model->sourceRow(r));
    // An INSERT copy with no single target table ends silently here.
    if (format == CopyFormat::Insert) {
        QString why;
        if (!insertTargetOf(*result, job.columns, dialect_, job.target, why))
            return;
    }

    // Small copies are done at once; large ones on a thread of their own.
    const std::uint64_t generation = ++generation_;
    auto text = std::make_shared<QString>();
    // The limit counts cells: 200 rows by 100 columns is 20000 and is built at once, while 201
    // rows goes to a thread.
    if (qsizetype(job.records.size()) * job.columns.size() <= 20000) {
        *text = buildCopyText(job);
        QApplication::clipboard()->setText(*text);
        emit copied();
        return;
    }
    ++running_;
    // The job is moved into the thread. The text is held by a shared pointer so that both the
    // thread and the finished handler own it.
    QThread* thread = QThread::create([job = std::move(job), text] { *text = buildCopyText(job); });
    // `this` is the context object, so the handler runs on this object's thread, not the worker's.
    connect(thread, &QThread::finished, this, [this, text, generation] {
        --running_;
        if (generation != generation_)
            return; // a later copy replaced this one
        QApplication::clipboard()->setText(*text);
        emit copied();
    });
    // The thread object deletes itself once it has finished.
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

} // namespace pelmar
