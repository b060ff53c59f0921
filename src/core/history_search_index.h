#pragma once
// The history's trigram index: an FTS5 table over sql_history's connection
// names and statements (it keeps no copy of the text, only which rows hold
// which three-character sequences), kept by an insert trigger that needs
// nothing but SQLite itself, so a build that knows nothing of it still
// keeps it when it writes. Rows written before the index existed are added
// in chunks; a small table remembers how far that got. The index narrows a
// search to rows holding every three-character sequence of the search text
// and of the connection's name; the search's own LIKE still decides, so the rows found are exactly those
// of the LIKE alone.

#include <QByteArray>
#include <QString>

struct sqlite3;

namespace pelmar::historyindex
{

// The index, its trigger and the fill table with its one row: rows up to
// last_id were written before the index and are added by fill(), rows
// from next_id on are in the index. Run in a write transaction.
extern const char* const kCreateSql;

enum class State {
    Complete, // every row is in the index: searches may use it
    Filling,  // rows written before the index are still being added
    Unusable, // no index (or not one this program made): plain searches only
};

// Makes the index when the file has none; an empty history has it complete
// at once. Failing to make it (a locked file, an SQLite without FTS5) is no
// error: the history is only slower to search.
void create(sqlite3* db);

State state(sqlite3* db);

// Adds the next `rows` rows written before the index, in one transaction;
// the state afterwards.
State fill(sqlite3* db, int rows);

// The FTS5 query that narrows a search for `search` by SQLite's LIKE (the
// three-character sequences of its runs between "%" and "_", a few of
// them) among the rows of a connection (a few sequences of its name);
// empty when the index cannot narrow the search (no run of three
// characters).
QByteArray trigramQuery(const QString& search, const QString& connectionName);

} // namespace pelmar::historyindex
