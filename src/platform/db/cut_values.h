#pragma once
// Values a driver handed over cut at its own length limit (the MDB Tools
// driver returns at most 16,383 bytes of a Memo): the warning the status line
// and the exports show for such a result.

#include "platform/db/result_set.h"

#include <QString>

namespace pelmar::db
{

// "Cut at the driver's limit: column f2 (1 cell at 16383 characters)",
// columns joined by "; "; empty when nothing was cut.
QString cutValuesWarning(const ResultSet& result);

} // namespace pelmar::db
