#include "core/metrics/trade_risk.h"

#include "core/model.h"

namespace quillmark::core::metrics {

// The figures use only the trade's side, entry and exit, which are stored as they are read:
// one row is read, never the whole list (the page asks as the trader types).
Result<TradeRFigures> compute_trade_risk(Database& db, std::int64_t row_index, std::optional<double> stop,
                                         std::optional<double> target) {
  auto trade = read_trade_row(db, row_index);
  if (!trade) return fail(std::move(trade.error()));
  if (!*trade) return invalid("Trade no longer exists");
  return trade_r((*trade)->side, (*trade)->entry, (*trade)->exit, stop, target);
}

}  // namespace quillmark::core::metrics
