#include "core/metrics/trade_risk.h"

#include <algorithm>

#include "core/model.h"

namespace quillmark::core::metrics {

Result<TradeRFigures> compute_trade_risk(Database& db, std::int64_t row_index, std::optional<double> stop,
                                         std::optional<double> target) {
  auto trades = load_trades(db);
  if (!trades) return fail(std::move(trades.error()));
  auto it = std::find_if(trades->begin(), trades->end(), [&](const Trade& t) { return t.row_index == row_index; });
  if (it == trades->end()) return invalid("Trade no longer exists");
  return trade_r(it->side, it->entry, it->exit, stop, target);
}

}  // namespace quillmark::core::metrics
