// A trade's result and plan in units of its initial risk: the realised R multiple, the
// planned reward-to-risk ratio, and a warning instead of both when the stop sits on the
// wrong side of the entry. Computed on the fly, never stored.
#pragma once

#include <boost/json/fwd.hpp>

#include <optional>
#include <string_view>

#include "core/model.h"

namespace quillmark::core {
namespace json {
class Writer;
}

namespace metrics {

struct TradeRFigures {
  std::optional<double> realized_r;  // two decimals
  std::optional<double> planned_rr;  // two decimals
  // Set only when both figures are absent. Points at static text.
  std::optional<std::string_view> stop_warning;
  bool operator==(const TradeRFigures&) const = default;
};

// The figures from the side, entry, exit, stop and target. Prices are usable when present,
// finite and above 0: without a usable entry and stop, or without a Long or Short side
// (normalize_side), nothing is set. A stop at or beyond the entry on the losing side sets
// only the warning. Otherwise realized_r = (exit - entry) x direction / |risk| when the
// exit is usable and planned_rr = |(target - entry) / risk| when the target is, each
// rounded to two decimals (halves away from zero), not clamped. Pure.
TradeRFigures trade_r(std::string_view side, std::optional<double> entry, std::optional<double> exit,
                      std::optional<double> stop, std::optional<double> target);

// trade_r of the trade's side, entry, exit, initialStop and target.
TradeRFigures trade_r_for_trade(const Trade& trade);

// {"realizedR", "plannedRR", "stopWarning"}, null for what is absent or not finite.
boost::json::object r_figures_to_json(const TradeRFigures& figures);
// The same three members written into the object the writer has open.
void write_r_figure_fields(json::Writer& out, const TradeRFigures& figures);

}  // namespace metrics
}  // namespace quillmark::core
