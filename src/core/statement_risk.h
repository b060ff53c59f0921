#pragma once
// What a statement may do to a database, judged from its text alone: whether
// it only reads (a query) or changes data or structure, and whether it is an
// UPDATE or DELETE that touches every row of its table. The run path and the
// script runner ask this for every statement before it is queued.

#include <QString>

namespace pelmar
{

struct StatementRisk {
    // The statement's first keyword after blanks and comments, upper case;
    // empty when the text holds no statement.
    QString keyword;
    // Anything but a query (SELECT, SHOW, DESC, DESCRIBE, EXPLAIN, WITH,
    // VALUES, TABLE). A WITH or EXPLAIN that carries an INSERT, UPDATE,
    // DELETE or MERGE changes data too (PostgreSQL runs those), and so does a
    // SELECT ... INTO (a new table on PostgreSQL, a file on MariaDB).
    bool changes = false;
    // An UPDATE or DELETE without a WHERE outside parentheses.
    bool unfilteredWrite = false;
};

// Comments: "--" and "#" to the end of the line, "/* */". Texts in single,
// double and back quotes and PostgreSQL dollar quotes are not looked into.
StatementRisk assessStatement(const QString& sql);

} // namespace pelmar
