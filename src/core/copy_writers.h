#pragma once
// Writers of copied grid cells: tab-separated text as spreadsheets paste it
// (with or without a caption row), CSV, a JSON array of objects and INSERT
// statements. They share the TableTextWriter interface with the export
// writers, so the same cell feeding serves both. NULL is an empty field in
// TSV and CSV, `null` in JSON and `NULL` in SQL. Lines end in CR LF.

#include "core/row_statements.h"
#include "core/table_writers.h"

namespace pelmar
{

enum class CopyFormat { Tsv, TsvWithCaptions, Csv, JsonArray, Insert };

// Where INSERT statements go and how their texts are written.
struct InsertTarget {
    RowTable table;
    QStringList columns;           // column names in the table, in cell order
    bool backslashEscapes = false; // MySQL: a backslash in a string is doubled
};

// `target` is read only for CopyFormat::Insert.
std::unique_ptr<TableTextWriter> makeCopyWriter(CopyFormat format, const InsertTarget& target = {});

// A SQL string literal: single quotes doubled (and backslashes with
// `backslashEscapes`).
void appendSqlString(QByteArray& out, std::string_view utf8, bool backslashEscapes);

} // namespace pelmar
