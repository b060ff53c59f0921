#pragma once
// The one owner of a prepared SQLite statement: finalized when it goes,
// however the scope ends.

#include <memory>
#include <sqlite3.h>

namespace pelmar
{

struct SqliteFinalize {
    void operator()(sqlite3_stmt* s) const noexcept { sqlite3_finalize(s); }
};

using SqliteStatement = std::unique_ptr<sqlite3_stmt, SqliteFinalize>;

// Prepares the first statement of `sql` (`length` -1: up to the NUL). The
// owner is empty for blank text or a comment, and on failure: `rc` says which.
inline SqliteStatement prepareStatement(sqlite3* db, const char* sql, int length, int& rc, const char** tail = nullptr)
{
    sqlite3_stmt* s = nullptr;
    rc = sqlite3_prepare_v2(db, sql, length, &s, tail);
    return SqliteStatement(s);
}

} // namespace pelmar
