#pragma once
// The one owner of a libpq result: cleared when it goes, however the scope ends.

#include <libpq-fe.h>
#include <memory>

namespace pelmar::db
{

struct PgClear {
    void operator()(PGresult* r) const noexcept { PQclear(r); }
};

using PgResult = std::unique_ptr<PGresult, PgClear>;

} // namespace pelmar::db
