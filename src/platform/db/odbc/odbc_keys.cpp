// Keys and indexes through the ODBC catalog functions: SQLPrimaryKeys,
// SQLForeignKeys and SQLStatistics (unique indexes stand for unique
// constraints; ODBC has no function for CHECK constraints).

#include "platform/db/odbc/odbc_driver.h"

#include "platform/db/errors.h"
#include "platform/db/odbc/catalog_rows.h"

namespace pelmar::db
{

using namespace odbc;

namespace
{

// One row of the constraints result. columns and referencedColumns stay in key order and are
// joined with ", " on output; definition holds a foreign key's ON UPDATE/ON DELETE rules.
struct Constraint {
    QString name;
    QString type;
    QStringList columns;
    QString referencedTable;
    QStringList referencedColumns;
    QString definition;
};

// One index, built from consecutive SQLStatistics rows that share a name. type is CLUSTERED,
// HASHED or OTHER in readIndexes and stays empty in readConstraints.
struct IndexInfo {
    QString name;
    bool unique = false;
    QStringList columns;
    QString type;
};

} // namespace

// For each table, gathers the primary key, the foreign keys and the unique indexes into found,
// then sorts them and filters by CONSTRAINT_NAME. Each catalog call runs only when the driver
// reports that function, so a missing function leaves only that kind of constraint out.
void OdbcDriver::readConstraints(const CatalogRequest& r, ResultBuilder& out)
{
    const QString wanted = r.value("CONSTRAINT_NAME");
    for (const TableRef& t : tablesFor(r)) {
        const QByteArray cat = catalogArg(t.catalog);
        const QByteArray schema = schemaArg(t.schema, false);
        const QByteArray table = t.name.toUtf8();
        std::vector<Constraint> found;

        Constraint pk;
        if (caps_.has(SQL_API_SQLPRIMARYKEYS)) {
            std::vector<TextRow> rows = rowsOf([&](SQLHSTMT st) {
                return SQLPrimaryKeys(st, arg(cat), argLength(cat), arg(schema), argLength(schema), arg(table),
                                      argLength(table));
            });
            // Cells are zero-based, so cell 4 is KEY_SEQ. Sorting by it puts the key's columns in
            // key order: rows with sequences 2 then 1 give the column of sequence 1 first. The
            // PK_NAME of the last row becomes the name.
            std::sort(rows.begin(), rows.end(),
                      [](const TextRow& a, const TextRow& b) { return cell(a, 4).toInt() < cell(b, 4).toInt(); });
            for (const TextRow& row : rows) {
                pk.columns << cell(row, 3);
                pk.name = cell(row, 5);
            }
            if (!pk.columns.isEmpty()) {
                pk.type = QStringLiteral("PRIMARY KEY");
                if (pk.name.isEmpty()) // SQLite names no keys
                    pk.name = QStringLiteral("PK_") + t.name;
                found.push_back(pk);
            }
        }

        if (caps_.has(SQL_API_SQLFOREIGNKEYS)) {
            std::vector<TextRow> rows = rowsOf([&](SQLHSTMT st) {
                // The first three argument pairs (the primary-key side) are left open and this
                // table is given as the foreign-key table, so the rows are the keys this table
                // holds on other tables.
                return SQLForeignKeys(st, nullptr, 0, nullptr, 0, nullptr, 0, arg(cat), argLength(cat), arg(schema),
                                      argLength(schema), arg(table), argLength(table));
            });
            Constraint* current = nullptr;
            for (const TextRow& row : rows) {
                const QString name = cell(row, 11);
                // A new key starts at key sequence 1 (or with a new name).
                if (!current || cell(row, 8).toInt() == 1 || (!name.isEmpty() && name != current->name)) {
                    Constraint fk;
                    fk.type = QStringLiteral("FOREIGN KEY");
                    // An unnamed key is called FK_<table>_<n>, where n is found's size at that
                    // moment. For example, on table Orders with a primary key already found, the
                    // first unnamed foreign key becomes FK_Orders_1.
                    fk.name = name.isEmpty() ? QStringLiteral("FK_%1_%2").arg(t.name).arg(found.size()) : name;
                    fk.referencedTable = cell(row, 2);
                    fk.definition = QStringLiteral("ON UPDATE %1 ON DELETE %2")
                                        .arg(QLatin1String(ruleName(cell(row, 9).toInt())),
                                             QLatin1String(ruleName(cell(row, 10).toInt())));
                    found.push_back(fk);
                    // current points into found. A later push_back may reallocate, but each push
                    // is followed at once by resetting current to the new back element, so current
                    // is only used while it is valid.
                    current = &found.back();
                }
                // Cell 7 is the foreign-key column and cell 3 the referenced column, so the two
                // lists line up by position.
                current->columns << cell(row, 7);
                current->referencedColumns << cell(row, 3);
            }
        }

        // Unique constraints show as unique indexes (ODBC has no other way);
        // the primary key's own index is left out.
        if (caps_.has(SQL_API_SQLSTATISTICS) && flavor_ != Flavor::Access) {
            std::vector<TextRow> rows = rowsOf([&](SQLHSTMT st) {
                return SQLStatistics(st, arg(cat), argLength(cat), arg(schema), argLength(schema), arg(table),
                                     argLength(table), SQL_INDEX_UNIQUE, SQL_QUICK);
            });
            std::vector<IndexInfo> indexes;
            for (const TextRow& row : rows) {
                // Skips table-statistics rows and non-unique indexes (cell 3, NON_UNIQUE, not 0).
                // Rows of one index arrive together, so a change of name starts a new index.
                if (cell(row, 6).toInt() == SQL_TABLE_STAT || cell(row, 3).toInt() != 0)
                    continue;
                if (indexes.empty() || indexes.back().name != cell(row, 5))
                    indexes.push_back({cell(row, 5), true, {}, {}});
                indexes.back().columns << cell(row, 8);
            }
            for (const IndexInfo& ix : indexes) {
                // Leaves out the index that backs the primary key, found by the same name or by an
                // identical column list when the names differ, e.g. an index named otherwise over
                // the key's columns.
                if (ix.name == pk.name || ix.columns == pk.columns)
                    continue;
                found.push_back({ix.name, QStringLiteral("UNIQUE"), ix.columns, {}, {}, {}});
            }
        }

        // Primary key, foreign keys, unique constraints; by name within a kind.
        auto rank = [](const Constraint& c) {
            return c.type == QLatin1String("PRIMARY KEY") ? 0 : c.type == QLatin1String("FOREIGN KEY") ? 1 : 2;
        };
        // stable_sort keeps arrival order among equal keys. Names compare as QStrings, so the
        // order is case-sensitive.
        std::stable_sort(found.begin(), found.end(), [&](const Constraint& a, const Constraint& b) {
            return rank(a) != rank(b) ? rank(a) < rank(b) : a.name < b.name;
        });
        for (const Constraint& c : found) {
            // The filter runs after names are assigned, so a generated name such as PK_<table> can
            // be asked for.
            if (!matches(wanted, c.name))
                continue;
            // Nine cells per constraint in a fixed column order, then endRow.
            put(out, nonEmpty(t.catalog));
            put(out, nonEmpty(t.schema));
            put(out, t.name);
            put(out, c.name);
            put(out, c.type);
            put(out, c.columns.join(QLatin1String(", ")));
            put(out, nonEmpty(c.referencedTable));
            put(out, nonEmpty(c.referencedColumns.join(QLatin1String(", "))));
            put(out, nonEmpty(c.definition));
            out.endRow();
        }
    }
}

// Lists every index of each table with its uniqueness, primary flag, columns and kind. The primary
// key is read first only to decide the primary flag.
void OdbcDriver::readIndexes(const CatalogRequest& r, ResultBuilder& out)
{
    // The MDB Tools driver offers SQLStatistics but crashes in it.
    if (!caps_.has(SQL_API_SQLSTATISTICS) || flavor_ == Flavor::Access)
        return;
    const QString wanted = r.value("INDEX_NAME");
    for (const TableRef& t : tablesFor(r)) {
        const QByteArray cat = catalogArg(t.catalog);
        const QByteArray schema = schemaArg(t.schema, false);
        const QByteArray table = t.name.toUtf8();

        QString pkName;
        QStringList pkColumns;
        if (caps_.has(SQL_API_SQLPRIMARYKEYS)) {
            std::vector<TextRow> rows = rowsOf([&](SQLHSTMT st) {
                return SQLPrimaryKeys(st, arg(cat), argLength(cat), arg(schema), argLength(schema), arg(table),
                                      argLength(table));
            });
            std::sort(rows.begin(), rows.end(),
                      [](const TextRow& a, const TextRow& b) { return cell(a, 4).toInt() < cell(b, 4).toInt(); });
            for (const TextRow& row : rows) {
                pkColumns << cell(row, 3);
                pkName = cell(row, 5);
            }
        }

        std::vector<TextRow> rows = rowsOf([&](SQLHSTMT st) {
            return SQLStatistics(st, arg(cat), argLength(cat), arg(schema), argLength(schema), arg(table),
                                 argLength(table), SQL_INDEX_ALL, SQL_QUICK);
        });
        std::vector<IndexInfo> indexes;
        for (const TextRow& row : rows) {
            const int type = cell(row, 6).toInt();
            // Rows whose INDEX_NAME (cell 5) is NULL describe no index, so they are skipped along
            // with table-statistics rows.
            if (type == SQL_TABLE_STAT || isNullCell(row, 5))
                continue;
            if (indexes.empty() || indexes.back().name != cell(row, 5)) {
                const char* kind = type == SQL_INDEX_CLUSTERED ? "CLUSTERED"
                                   : type == SQL_INDEX_HASHED  ? "HASHED"
                                                               : "OTHER";
                // Uniqueness and kind come from the index's first row; NON_UNIQUE equal to 0 means
                // unique.
                indexes.push_back({cell(row, 5), cell(row, 3).toInt() == 0, {}, QLatin1String(kind)});
            }
            indexes.back().columns << cell(row, 8);
        }
        std::stable_sort(indexes.begin(), indexes.end(),
                         [](const IndexInfo& a, const IndexInfo& b) { return a.name < b.name; });
        for (const IndexInfo& ix : indexes) {
            if (!matches(wanted, ix.name))
                continue;
            // When the primary key has a name, the index name must match it. When it has none (as
            // with SQLite), the column lists must be equal in key order, e.g. [id] matches only an
            // index on exactly [id].
            const bool primary =
                !pkColumns.isEmpty() && (pkName.isEmpty() ? ix.columns == pkColumns : ix.name == pkName);
            put(out, nonEmpty(t.catalog));
            put(out, nonEmpty(t.schema));
            put(out, t.name);
            put(out, ix.name);
            put(out, ix.unique ? QStringLiteral("1") : QStringLiteral("0"));
            put(out, primary ? QStringLiteral("1") : QStringLiteral("0"));
            put(out, ix.columns.join(QLatin1String(", ")));
            put(out, ix.type);
            out.endRow();
        }
    }
}

} // namespace pelmar::db
