// The R figures of one saved trade for a stop and target the trader is still typing, before
// anything is saved.
#pragma once

#include <cstdint>
#include <optional>

#include "core/error.h"
#include "core/metrics/r_figures.h"

namespace quillmark::core {
class Database;
}

namespace quillmark::core::metrics {

// Loads the trade list and takes the first trade with the row index; its figures come
// from its side, entry and exit with `stop` and `target` in place of the stored ones (an
// absent one counts as none even when the trade has one stored). Fails with "Trade no
// longer exists" when no trade has the index, or with the trade list's error. Writes
// nothing.
Result<TradeRFigures> compute_trade_risk(Database& db, std::int64_t row_index, std::optional<double> stop,
                                         std::optional<double> target);

}  // namespace quillmark::core::metrics
