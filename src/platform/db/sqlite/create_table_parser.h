#pragma once
// Reads the constraints out of an SQLite CREATE TABLE text: SQLite keeps
// constraint names and CHECK expressions only there.

#include <QString>
#include <QStringList>
#include <vector>

namespace pelmar::db::sqlite
{

struct TableConstraint {
    QString name; // empty when the text gives none
    QString type; // "PRIMARY KEY", "FOREIGN KEY", "CHECK", "UNIQUE"
    QStringList columns;
    QString referencedTable;
    QStringList referencedColumns;
    QString definition; // the constraint's own text
};

std::vector<TableConstraint> parseCreateTable(const QString& sql);

} // namespace pelmar::db::sqlite
