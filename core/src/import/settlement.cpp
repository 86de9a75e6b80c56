#include "core/import/settlement.h"

#include <boost/json.hpp>

#include <algorithm>
#include <cmath>

#include "core/import/brokers/contracts.h"
#include "core/money.h"
#include "core/pnl.h"
#include "core/text.h"
#include "core/trade.h"

namespace quillmark::core::import {

namespace {

// The size the trade's legs add up to; 0 without legs.
double legs_quantity(const Trade& trade) {
  const auto* legs = trade.fills.get().if_array();
  if (!legs) return 0;
  double sum = 0;
  for (const auto& leg : *legs) {
    const auto* o = leg.if_object();
    const auto* q = o ? o->if_contains("qty") : nullptr;
    if (q && q->is_number()) sum += q->to_number<double>();
  }
  return sum;
}

bool has_flag(const Trade& t, std::string_view flag) {
  return std::find(t.flags.begin(), t.flags.end(), flag) != t.flags.end();
}

// The gross the trade's prices give, with the side carrying the direction.
std::optional<double> calculated_gross(const Trade& t) {
  if (!t.qty || !t.entry || !t.exit) return std::nullopt;
  std::string_view side = normalize_side(t.side);
  double size = std::fabs(*t.qty);
  if (side == "Long") return (*t.exit - *t.entry) * size * *t.multiplier;
  if (side == "Short") return (*t.exit - *t.entry) * size * -*t.multiplier;
  return std::nullopt;
}

void settle_money(Trade& t, const AccountCosts& costs, bool point_value_unknown, std::string_view lookup) {
  if (t.net_pnl || has_flag(t, "invalid-broker-net")) return;
  auto calculated = calculated_gross(t);
  bool from_file = t.gross_pnl.has_value();
  std::optional<double> gross = from_file ? t.gross_pnl : calculated;
  if (!gross || !std::isfinite(*gross)) return;
  std::string_view label = "broker-gross";
  if (!from_file) {
    label = "calculated";
    if (point_value_unknown && instrument_unit(lookup) == std::optional<std::string_view>("contract") &&
        !has_flag(t, "point-value-unknown"))
      t.flags.emplace_back("point-value-unknown");
  }
  t.gross_pnl = round_places(*gross, 2);
  if (t.pnl_source.empty()) t.pnl_source = label;
  if (t.commission) {
    double net = *gross - std::fabs(*t.commission) - (t.fees ? std::fabs(*t.fees) : 0) + (t.swap ? *t.swap : 0);
    t.net_pnl = round_places(net, 2);
  } else {
    reprice_trade(t, costs, *gross);
  }
}

}  // namespace

void settle_trade(Trade& trade, const AccountCosts& costs, bool built_from_fills) {
  trade.symbol = text::ascii_upper(text::trim(trade.symbol));
  const std::optional<double> stated_qty = trade.qty;
  // A trade built from fills is priced on every contract its legs moved.
  if (double legs = legs_quantity(trade); built_from_fills && legs > 0) trade.qty = legs;

  std::string lookup = trade.symbol_raw.empty() ? trade.symbol : trade.symbol_raw;
  bool point_value_unknown = false;
  if (!trade.multiplier) {
    trade.multiplier = symbol_point_value(costs.point_values, lookup);
    if (!trade.multiplier) trade.multiplier = symbol_point_value(costs.point_values, trade.symbol);
    if (!trade.multiplier) trade.multiplier = 1, point_value_unknown = true;
  }
  settle_money(trade, costs, point_value_unknown, lookup);
  trade.flags = resolve_pnl(trade).flags;
  trade.qty = stated_qty;
}

}  // namespace quillmark::core::import
