/*
 * Turns a result grid into an editable one and writes its edits back to the single table the
 * result reads. GridEditing adds a hidden navigator bar (Insert, Delete, Post, Cancel), gates the
 * model's edits with refusal, and writes a changed record when the current row leaves it. write
 * copies the record's values on the GUI thread and gives the runner a closure. On the worker
 * connection, that closure builds an UPDATE, INSERT or DELETE that finds the row by its primary
 * key or by all its values, runs it in a savepoint or transaction and requires exactly one
 * affected row. The completion then updates the model and emits written.
 */
#include "app/windows/grid_editing.h"

#include "core/error.h"
#include "core/row_statements.h"
#include "platform/db/command.h"
#include "platform/db/connection.h"
#include "platform/db/metadata.h"
#include "platform/db/sql_parser.h"
#include "platform/ui/guard.h"
#include "platform/ui/prompts.h"
#include "platform/ui/result_grid.h"
#include "platform/ui/result_model.h"

#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>
#include <set>

namespace pelmar
{

namespace
{

// The table a result reads and the result columns that come from it.
struct EditTarget {
    QString schema;
    QString table;
    // columns, names and types are parallel: entry i describes result column columns[i].
    std::vector<int> columns;   // result columns of the table
    std::vector<QString> names; // their names in the table
    std::vector<db::FieldType> types;
    QString error;
};

EditTarget targetOf(const db::ResultSet& r)
{
    EditTarget t;
    for (int c = 0; c < r.columnCount(); ++c) {
        const db::FieldInfo& f = r.field(c);
        if (f.baseTable.isEmpty() || f.baseColumn.isEmpty())
            continue; // an expression: shown, never written
        // The first column with a base table fixes the table. Any later column from another table
        // or schema ends the scan with the error: for columns from T, T and U, the third returns
        // with two columns listed.
        if (t.table.isEmpty()) {
            t.schema = f.baseSchema;
            t.table = f.baseTable;
        } else if (f.baseTable != t.table || f.baseSchema != t.schema) {
            t.error = QStringLiteral("This result cannot be edited: its columns come from more than one table.");
            return t;
        }
        t.columns.push_back(c);
        t.names.push_back(f.baseColumn);
        t.types.push_back(f.type);
    }
    if (t.table.isEmpty())
        t.error = QStringLiteral("This result cannot be edited: its columns do not come from a table.");
    return t;
}

// Primary-key columns of a table as the catalog lists them (empty: none).
QStringList primaryKeyOf(db::Connection& c, const QString& schema, const QString& table)
{
    // Asks the catalog for the constraints of tables with this name; the schema is filtered below,
    // since the restriction names only the table.
    db::MetaData md(&c);
    md.setKind(QStringLiteral("Constraints"));
    md.setRestriction(QStringLiteral("TABLE_NAME"), table);
    md.open();
    const db::ResultPtr r = md.result();
    if (!r)
        return {};
    const int type = r->fieldIndex(QStringLiteral("CONSTRAINT_TYPE"));
    const int cols = r->fieldIndex(QStringLiteral("COLUMNS"));
    const int sch = r->fieldIndex(QStringLiteral("TABLE_SCHEMA"));
    QStringList any;
    for (std::int64_t row = 0; row < r->rowCount(); ++row) {
        if (r->text(row, type).compare(QLatin1String("PRIMARY KEY"), Qt::CaseInsensitive) != 0)
            continue;
        QStringList keys;
        // COLUMNS lists the key's columns separated by commas: "id, part" gives id and part.
        for (const QString& k : r->text(row, cols).split(QLatin1Char(',')))
            keys << k.trimmed();
        // The first primary key in the wanted schema wins; with no schema to compare (none given,
        // or no TABLE_SCHEMA field), the first one found wins.
        if (schema.isEmpty() || sch < 0 || r->text(row, sch).compare(schema, Qt::CaseInsensitive) == 0)
            return keys;
        any = keys; // the catalog may name the schema differently ("main" in SQLite)
    }
    return any;
}

// Runs one statement without parameters on the connection; callers catch Error from it where a
// failure is allowed.
void execSql(db::Connection& c, const QString& sql)
{
    db::Statement s(&c);
    s.setSql(sql);
    s.execute();
}

// Binds a value by the column's field type. A value that does not parse for its type falls back to
// text, and a null or invalid value binds SQL NULL.
void bindValue(db::Param& p, const QVariant& v, db::FieldType type, bool textBooleans)
{
    using db::ParamType;
    if (!v.isValid() || v.isNull()) {
        p.setNull();
        return;
    }
    switch (type) {
    case db::FieldType::Integer: {
        bool ok = false;
        // Text is trimmed and lower-cased before parsing: " 42 " binds 42, "TRUE" binds 1, and
        // "abc" parses to nothing and binds as the text abc.
        const QString t = v.toString().trimmed().toLower();
        // Servers without a boolean type keep flags in integer columns.
        qint64 n = t == QLatin1String("true") ? 1 : 0;
        if (t == QLatin1String("true") || t == QLatin1String("false"))
            ok = true;
        else
            n = v.typeId() == QMetaType::QString ? t.toLongLong(&ok) : v.toLongLong(&ok);
        if (ok) {
            p.setDataType(ParamType::Integer);
            p.setValue(QVariant(n));
            return;
        }
        break;
    }
    case db::FieldType::Float: {
        bool ok = false;
        const double d = v.toDouble(&ok);
        if (ok) {
            p.setDataType(ParamType::Float);
            p.setValue(QVariant(d));
            return;
        }
        break;
    }
    case db::FieldType::Boolean: {
        const QString t = v.toString().trimmed().toLower();
        // A real bool is taken as it is; text counts as true only when it is true or 1 in any
        // letter case, so yes binds false.
        const bool b =
            v.typeId() == QMetaType::Bool ? v.toBool() : (t == QLatin1String("true") || t == QLatin1String("1"));
        // textBooleans, set for PostgreSQL by write, binds the words true or false; elsewhere the
        // flag binds as the integer 0 or 1.
        if (textBooleans) {
            p.setDataType(ParamType::Text);
            p.setValue(b ? QStringLiteral("true") : QStringLiteral("false"));
        } else {
            p.setDataType(ParamType::Integer);
            p.setValue(QVariant(qint64(b)));
        }
        return;
    }
    default:
        break;
    }
    p.setDataType(ParamType::Text);
    p.setValue(v.toString());
}

} // namespace

GridEditing::GridEditing(ResultGrid* grid, Prompts& prompts, Runner runner, QObject* parent)
    : QObject(parent), grid_(grid), prompts_(prompts), runner_(std::move(runner))
{
    navigator_ = new QWidget(grid);
    navigator_->setObjectName(grid->objectName() + QStringLiteral("Navigator"));
    navigator_->setAccessibleName(QStringLiteral("Navigator"));
    auto* layout = new QHBoxLayout(navigator_);
    layout->setContentsMargins(2, 2, 2, 2);
    // Each button's click runs its member function inside guarded with prompts_.
    const auto button = [this, layout](const char* name, const QString& caption, void (GridEditing::*fn)()) {
        auto* b = new QToolButton(navigator_);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(caption);
        b->setToolTip(caption);
        b->setAccessibleName(caption);
        layout->addWidget(b);
        connect(b, &QToolButton::clicked, this, [this, fn] { guarded(prompts_, [&] { (this->*fn)(); }); });
        return b;
    };
    buInsert = button("buNavInsert", QStringLiteral("Insert"), &GridEditing::insertRecord);
    buDelete = button("buNavDelete", QStringLiteral("Delete"), &GridEditing::deleteRecord);
    buPost = button("buNavPost", QStringLiteral("Post"), &GridEditing::post);
    buCancel = button("buNavCancel", QStringLiteral("Cancel"), &GridEditing::cancel);
    layout->addStretch(1);
    // The bar joins the grid's layout only when that layout is a vertical box; it stays hidden
    // until setOn(true).
    if (auto* box = qobject_cast<QVBoxLayout*>(grid->layout()))
        box->addWidget(navigator_);
    navigator_->hide();

    ResultModel* model = grid->model();
    // The model consults the gate before an edit: for a result that cannot be edited, the reason
    // is shown as a warning and the edit is refused.
    model->editGate = [this] {
        const QString why = refusal();
        if (why.isEmpty())
            return true;
        prompts_.message(QStringLiteral("editRefused"), why, MessageKind::Warning);
        return false;
    };
    // Leaving a changed record posts it, as in a data-aware grid.
    connect(grid->view()->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current, const QModelIndex& previous) {
                if (!on_ || !grid_ || !previous.isValid() || current.row() == previous.row())
                    return;
                ResultModel* m = grid_->model();
                if (previous.row() >= m->rowCount())
                    return;
                const std::int64_t record = m->sourceRow(previous.row());
                // Only a record with pending changes is written: a stored record as an update, a
                // new one as an insert.
                if (m->hasPending(record))
                    guarded(prompts_,
                            [&] { write(record, m->isStored(record) ? WriteKind::Update : WriteKind::Insert); });
            });
}

GridEditing::~GridEditing()
{
    // The gate captures this, so it is removed while the grid still exists.
    if (grid_)
        grid_->model()->editGate = nullptr;
}

void GridEditing::setOn(bool on)
{
    on_ = on;
    if (!grid_)
        return;
    grid_->model()->setEditable(on);
    grid_->view()->setEditTriggers(on ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                            QAbstractItemView::AnyKeyPressed
                                      : QAbstractItemView::NoEditTriggers);
    navigator_->setVisible(on);
    // Switching off reverts every pending edit, so callers that keep the edits must post them
    // first, as postGridEdits does.
    if (!on)
        cancel();
}

QString GridEditing::refusal() const
{
    if (!grid_ || !grid_->result())
        return {};
    return targetOf(*grid_->result()).error;
}

std::int64_t GridEditing::currentRecord() const
{
    const QModelIndex i = grid_->view()->currentIndex();
    if (!i.isValid() || i.row() >= grid_->model()->rowCount())
        return -1;
    return grid_->model()->sourceRow(i.row());
}

void GridEditing::insertRecord()
{
    if (!on_ || !grid_ || !grid_->result())
        return;
    const QString why = refusal();
    if (!why.isEmpty()) {
        prompts_.message(QStringLiteral("editRefused"), why, MessageKind::Warning);
        return;
    }
    ResultModel* m = grid_->model();
    const std::int64_t id = m->insertRecord();
    const int row = m->viewRowOf(id);
    const QList<int> cols = grid_->visibleColumns();
    grid_->view()->setCurrentIndex(m->index(row, cols.isEmpty() ? 0 : cols.first()));
}

void GridEditing::deleteRecord()
{
    if (!on_ || !grid_)
        return;
    const std::int64_t record = currentRecord();
    if (record < 0)
        return;
    // A record that was never stored exists only in the model, so it is dropped without a server
    // call. A stored record is deleted on the server and leaves the model only when that write
    // succeeds.
    if (!grid_->model()->isStored(record)) {
        grid_->model()->revertPending(record); // never written: just goes
        return;
    }
    write(record, WriteKind::Delete);
}

void GridEditing::post()
{
    if (!grid_)
        return;
    ResultModel* m = grid_->model();
    // One write per pending record. A write that throws stops the loop, and the records before it
    // have already been handed to the runner.
    for (std::int64_t record : m->pendingRecords())
        write(record, m->isStored(record) ? WriteKind::Update : WriteKind::Insert);
}

bool GridEditing::hasPending() const
{
    return grid_ && !grid_->model()->pendingRecords().empty();
}

void GridEditing::cancel()
{
    if (!grid_)
        return;
    ResultModel* m = grid_->model();
    for (std::int64_t record : m->pendingRecords())
        m->revertPending(record);
}

void GridEditing::write(std::int64_t record, WriteKind kind)
{
    ResultModel* m = grid_->model();
    const db::ResultPtr result = grid_->result();
    if (!result)
        return;
    const EditTarget target = targetOf(*result);
    if (!target.error.isEmpty())
        throw Error(target.error);

    // Everything the worker needs, copied: the model stays on this thread.
    struct Snapshot {
        std::vector<QVariant> stored, current;
        std::vector<bool> changed;
    } snap;
    // Only target columns are copied: the stored value (empty for an insert), the current value,
    // and whether the user changed it.
    const std::vector<int> pending = m->pendingColumns(record);
    const std::set<int> pendingSet(pending.begin(), pending.end());
    for (int c : target.columns) {
        snap.stored.push_back(kind == WriteKind::Insert ? QVariant() : m->storedValue(record, c));
        snap.current.push_back(m->currentValue(record, c));
        snap.changed.push_back(pendingSet.count(c) > 0);
    }
    // An update that touched only expression columns is accepted locally: no work runs, no
    // in-flight count is taken and no written signal is emitted.
    if (kind == WriteKind::Update && std::find(snap.changed.begin(), snap.changed.end(), true) == snap.changed.end()) {
        m->acceptPending(record); // only columns of no table were touched
        return;
    }

    // Counted before the runner is called, and counted down in the completion before written is
    // emitted.
    ++inFlight_;
    const QString description = kind == WriteKind::Delete   ? QStringLiteral("deleting a row")
                                : kind == WriteKind::Insert ? QStringLiteral("inserting a row")
                                                            : QStringLiteral("writing a changed row");
    // The result column of a server-generated key and the value it got.
    auto generated = std::make_shared<std::pair<int, qint64>>(-1, 0);
    auto work = [target, snap, kind, generated](db::Connection& c) {
        const db::SqlDialect d = c.dialect();
        const RowTable table{target.schema, target.table,
                             d.backtickQuotes  ? IdentifierQuote::Backtick
                             : d.bracketQuotes ? IdentifierQuote::Bracket
                                               : IdentifierQuote::Double};
        const bool textBooleans = db::providerKind(c.providerName()) == db::ProviderKind::PostgreSQL;

        // The row is found by its primary key, or by all its values when the
        // table has none (or the result lacks a key column).
        std::vector<ColumnValue> where;
        const QStringList keys = primaryKeyOf(c, target.schema, target.table);
        // Composite keys are never read back; for a single key, the column must be an integer and
        // still null.
        if (kind == WriteKind::Insert && keys.size() == 1) {
            // A key the server generates (an auto-increment or rowid column
            // left empty) is read back, so the new row can be edited at once.
            for (size_t i = 0; i < target.names.size(); ++i)
                if (target.names[i].compare(keys[0], Qt::CaseInsensitive) == 0 &&
                    target.types[i] == db::FieldType::Integer && snap.current[i].isNull())
                    generated->first = target.columns[i];
        }
        if (kind != WriteKind::Insert) {
            for (const QString& k : keys) {
                for (size_t i = 0; i < target.names.size(); ++i)
                    if (target.names[i].compare(k, Qt::CaseInsensitive) == 0)
                        where.push_back({target.names[i], snap.stored[i]});
            }
            // If any key column is missing from the result, or there is no key, the stored values
            // of every non-blob column identify the row instead: with key (id, part) and only id
            // shown, where falls back to all columns.
            if (keys.isEmpty() || where.size() != size_t(keys.size())) {
                where.clear();
                for (size_t i = 0; i < target.names.size(); ++i)
                    if (target.types[i] != db::FieldType::Blob)
                        where.push_back({target.names[i], snap.stored[i]});
            }
        }
        // Only changed columns are set; on an insert, columns left untouched are not named in the
        // statement.
        std::vector<ColumnValue> values;
        for (size_t i = 0; i < target.names.size(); ++i)
            if (snap.changed[i])
                values.push_back({target.names[i], snap.current[i]});
        const RowStatement st = kind == WriteKind::Update   ? buildRowUpdate(table, values, where)
                                : kind == WriteKind::Insert ? buildRowInsert(table, values)
                                                            : buildRowDelete(table, where);
        const auto typeOf = [&](const QString& column) {
            for (size_t i = 0; i < target.names.size(); ++i)
                if (target.names[i] == column)
                    return target.types[i];
            return db::FieldType::Text;
        };

        // Before a change in manual-commit mode, a transaction is opened for
        // the user to end with Commit or Rollback; the write itself runs in a
        // savepoint (or its own transaction) so that only it can be undone.
        if (!c.autoCommit() && !c.inTransaction())
            c.startTransaction();
        // Read after the manual-commit start above, so in that mode the write nests in the
        // transaction just opened; auto-commit without an open transaction gets its own
        // transaction below.
        const bool nested = c.inTransaction();
        // Not every provider has savepoints (Access, SQL Server over ODBC):
        // there the write simply joins the open transaction.
        bool savepoint = false;
        if (nested) {
            try {
                execSql(c, QStringLiteral("SAVEPOINT pelmar_row_write"));
                savepoint = true;
            } catch (const Error&) {
            }
        } else {
            c.startTransaction();
        }
        // Undo rolls back to the savepoint, or rolls back the write's own transaction; a write
        // that joined the open transaction without a savepoint is not undone here.
        const auto undo = [&] {
            if (savepoint)
                execSql(c, QStringLiteral("ROLLBACK TO SAVEPOINT pelmar_row_write"));
            else if (!nested)
                c.rollback();
        };
        std::int64_t rows = 0;
        try {
            db::Statement s(&c);
            s.setSql(st.sql);
            // Parameters follow the column order of the statement text.
            size_t next = 0;
            // Null values are skipped without advancing next. Each other value takes the next
            // entry of st.params, the set values first and then the where values, and is bound
            // with the value stored in that entry and with its column's type.
            const auto bindAll = [&](const std::vector<ColumnValue>& list) {
                for (const ColumnValue& cv : list) {
                    if (!cv.value.isValid() || cv.value.isNull())
                        continue;
                    bindValue(s.paramByName(st.params[next].first), st.params[next].second, typeOf(cv.column),
                              textBooleans);
                    ++next;
                }
            };
            bindAll(values);
            bindAll(where);
            s.execute();
            rows = s.rowsAffected();
            if (generated->first >= 0)
                generated->second = s.lastInsertId();
        } catch (...) {
            try {
                undo();
            } catch (...) {
            }
            throw;
        }
        // Exactly one row must be affected. When all values serve as the key, two identical rows
        // give rows 2: a savepoint undoes both, and the last message explains why.
        if (rows != 1) {
            undo();
            if (rows > 1 && nested && !savepoint)
                throw Error(QStringLiteral("The write matched %1 rows of %2, not one, and this database cannot undo "
                                           "it alone: Rollback undoes the open transaction.")
                                .arg(rows)
                                .arg(target.table));
            if (rows == 0)
                throw Error(QStringLiteral("The row was not written: no row of %1 matched it (it may have been "
                                           "changed or deleted meanwhile).")
                                .arg(target.table));
            throw Error(QStringLiteral("The row was not written: it matched %1 rows of %2, not one. Rows with the "
                                       "same values cannot be told apart without a primary key.")
                            .arg(rows)
                            .arg(target.table));
        }
        // On success the savepoint is released (a refusal is ignored), an own transaction is
        // committed, and a joined transaction stays open for Commit or Rollback.
        if (savepoint) {
            try {
                execSql(c, QStringLiteral("RELEASE SAVEPOINT pelmar_row_write"));
            } catch (const Error&) {
                // Oracle keeps savepoints until the transaction ends.
            }
        } else if (!nested) {
            c.commit();
        }
    };
    // The completion may come after this object or the grid has been deleted; the guards let it
    // skip them.
    QPointer<GridEditing> self(this);
    QPointer<ResultGrid> grid = grid_;
    runner_(description, std::move(work), [self, grid, result, record, kind, generated](const QString& error) {
        if (!self)
            return;
        --self->inFlight_;
        // The model changes only if the grid still shows the result that was written from; the
        // result of a newer run is left alone.
        if (error.isEmpty() && grid && grid->result() == result) {
            if (kind == WriteKind::Delete)
                grid->model()->removeRecord(record);
            else
                grid->model()->acceptPending(record);
            if (generated->first >= 0 && generated->second > 0)
                grid->model()->setStoredValue(record, generated->first, QVariant(generated->second));
        }
        if (!error.isEmpty())
            self->prompts_.message(QStringLiteral("editWriteError"), error, MessageKind::Error);
        // Emitted for every completed write, failed or not, with an empty error on success;
        // postGridEdits counts on this.
        emit self->written(error);
    });
}

} // namespace pelmar
