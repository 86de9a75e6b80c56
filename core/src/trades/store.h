// Rewriting a saved trade's row: the one whole-row write behind every trade edit, time-zone
// repair, cost re-pricing, tag merge and backup merge.
#pragma once

#include "core/error.h"

namespace quillmark::core {

class Database;
struct Trade;

// Rewrites all 45 columns of the row whose row_index is the trade's rowIndex, from the
// trade column table in table order ("UPDATE trades SET date_time=?,...,setup_grade=?
// WHERE row_index=?"). A missing row is not an error. Opens no transaction: callers run it
// inside theirs. Fails with the database error (or "Unexpected trade field").
Status update_trade(Database& db, const Trade& trade);

}  // namespace quillmark::core
