/*
 * Measures a trade's result and plan against the risk between entry and stop. trade_r does all the
 * arithmetic and trade_r_for_trade only feeds it a stored trade. The figures then leave either as
 * a Boost.JSON object or through a json::Writer, under the same three names, which must be kept in
 * step.
 */
#include "core/metrics/r_figures.h"

#include <boost/json.hpp>

#include <cmath>

#include "core/json.h"
#include "core/money.h"
#include "core/pnl.h"

namespace quillmark::core::metrics {

namespace {

constexpr std::string_view kStopAtEntry =
    "Stop is at the entry price. If this is a trailed stop, enter your initial stop for an accurate R.";
constexpr std::string_view kStopAboveLong =
    "Stop is above entry for a long. If this is a trailed stop, enter your initial stop for an accurate R.";
constexpr std::string_view kStopBelowShort =
    "Stop is below entry for a short. If this is a trailed stop, enter your initial stop for an accurate R.";

// A price of 0 counts as missing, the same as an absent one.
bool usable(const std::optional<double>& v) { return v && std::isfinite(*v) && *v > 0; }

boost::json::value figure(const std::optional<double>& v) {
  if (!v || !std::isfinite(*v)) return nullptr;
  return *v;
}

}  // namespace

TradeRFigures trade_r(std::string_view side, std::optional<double> entry, std::optional<double> exit,
                      std::optional<double> stop, std::optional<double> target) {
  TradeRFigures out;
  if (!usable(entry) || !usable(stop)) return out;
  std::string_view normalized = normalize_side(side);
  if (normalized.empty()) return out;
  double direction = normalized == "Long" ? 1.0 : -1.0;
  double risk = *entry - *stop;
  // A stop equal to the entry gives a risk of 0 and leaves here as well, which keeps the divisions
  // below from dividing by zero.
  if (!(risk * direction > 0)) {
    out.stop_warning = *stop == *entry ? kStopAtEntry : direction > 0 ? kStopAboveLong : kStopBelowShort;
    return out;
  }
  // The direction turns a short's falling price into a gain. A long from 100 with stop 95 and exit
  // 110 gives 10 / 5 = 2; a short from 100 with stop 105 and exit 90 gives 2 too.
  if (usable(exit)) out.realized_r = round_places((*exit - *entry) * direction / std::fabs(risk), 2);
  if (usable(target)) out.planned_rr = round_places(std::fabs((*target - *entry) / risk), 2);
  return out;
}

TradeRFigures trade_r_for_trade(const Trade& trade) {
  return trade_r(trade.side, trade.entry, trade.exit, trade.initial_stop, trade.target);
}

boost::json::object r_figures_to_json(const TradeRFigures& f) {
  boost::json::object o;
  o.emplace("realizedR", figure(f.realized_r));
  o.emplace("plannedRR", figure(f.planned_rr));
  if (f.stop_warning) o.emplace("stopWarning", *f.stop_warning);
  else o.emplace("stopWarning", nullptr);
  return o;
}

void write_r_figure_fields(json::Writer& out, const TradeRFigures& f) {
  out.key("realizedR");
  if (f.realized_r) out.number(*f.realized_r);
  else out.null();
  out.key("plannedRR");
  if (f.planned_rr) out.number(*f.planned_rr);
  else out.null();
  out.key("stopWarning");
  if (f.stop_warning) out.string(*f.stop_warning);
  else out.null();
}

}  // namespace quillmark::core::metrics
