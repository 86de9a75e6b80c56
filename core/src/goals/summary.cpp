/*
 * Works out a period's trading figures in one pass over its trades and one over those with a P&L.
 * period_summary picks the trades by day text and passes pointers to them, in list order, to
 * period_summary_of, which does the counting. Best and worst trades are written through
 * period_trade_json, and amounts go through money_or_null.
 */
#include "core/goals/summary.h"

#include <boost/json.hpp>

#include <cmath>
#include <compare>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/metrics/day_key.h"
#include "core/money.h"
#include "core/pnl.h"
#include "core/wall_clock.h"

namespace quillmark::core::goals {

namespace {

// JSON has no number for infinity or NaN, so these become null. The test is repeated after
// rounding in case the rounded value is no longer finite.
boost::json::value money_or_null(double value) {
  if (!std::isfinite(value)) return nullptr;
  const double rounded = round_places(value, 2);
  return std::isfinite(rounded) ? boost::json::value(rounded) : boost::json::value(nullptr);
}

// Keeps the P&L beside its trade so that it is worked out once per trade.
struct Resolved {
  const Trade* trade;
  double pnl;
};

}  // namespace

boost::json::object period_trade_json(const Trade& trade, double pnl) {
  boost::json::object o;
  o["rowIndex"] = trade.row_index;
  o["symbol"] = trade.symbol;
  o["date"] = metrics::trade_day_key(trade);
  o["pnl"] = money_or_null(pnl);
  write_outcome_field(o, trade_outcome(trade));
  return o;
}

boost::json::object period_summary(std::span<const Trade> trades, std::chrono::year_month_day first,
                                   std::chrono::year_month_day last,
                                   const std::map<std::string, std::string>& labels) {
  const std::string from = format_date(first);
  const std::string to = format_date(last);
  std::vector<const Trade*> chosen;
  for (const Trade& t : trades) {
    // For May 2024, "2024-5-7" is left out, because '5' sorts after the '0' of "2024-05-31". The
    // parse then drops texts that sort inside the range but are no date.
    const std::string_view day = metrics::trade_day_key(t);
    // Text order: a day written other than YYYY-MM-DD but still a date (2024-5-7) compares
    // as it is written.
    if (day < from || day > to || !parse_date(day)) continue;
    chosen.push_back(&t);
  }
  return period_summary_of(chosen, labels);
}

boost::json::object period_summary_of(std::span<const Trade* const> trades,
                                      const std::map<std::string, std::string>& labels) {
  const auto count = static_cast<std::int64_t>(trades.size());
  std::vector<Resolved> resolved;
  std::map<std::string, std::int64_t> mistakes;
  for (const Trade* t : trades) {
    // A trade without a P&L still counts in "trades" and adds its mistakes. An id listed twice on
    // one trade counts twice.
    if (auto pnl = resolved_pnl(*t)) resolved.push_back({t, *pnl});
    for (const std::string& id : t->mistakes) ++mistakes[id];
  }

  double net = 0.0;
  std::int64_t wins = 0, losses = 0;
  // These point into resolved, which must not grow from here on.
  const Resolved* best = nullptr;
  const Resolved* worst = nullptr;
  for (const Resolved& r : resolved) {
    net += r.pnl;
    const std::optional<Outcome> outcome = trade_outcome(*r.trade);
    if (outcome == Outcome::Win) {
      ++wins;
      // With wins of 50 and 50 the second is best, as >= lets a later equal replace it; the strict
      // < below keeps the first of equal losses. std::strong_order is a total order, so even a NaN
      // has a fixed place.
      if (!best || std::strong_order(r.pnl, best->pnl) >= 0) best = &r;
    } else if (outcome == Outcome::Loss) {
      ++losses;
      if (!worst || std::strong_order(r.pnl, worst->pnl) < 0) worst = &r;
    }
  }

  const auto resolved_count = static_cast<std::int64_t>(resolved.size());
  boost::json::object o;
  o["netPnl"] = money_or_null(net);
  o["trades"] = count;
  o["resolved"] = resolved_count;
  o["unresolved"] = count - resolved_count;
  o["wins"] = wins;
  o["losses"] = losses;
  // Whatever is resolved but neither a win nor a loss lands here. Five trades, four resolved, with
  // 2 wins and 1 loss give unresolved 1, breakeven 1 and a win rate of 66.7.
  o["breakeven"] = resolved_count - wins - losses;
  if (wins + losses == 0)
    o["winRate"] = nullptr;
  else
    o["winRate"] = round_places(static_cast<double>(wins) / static_cast<double>(wins + losses) * 100.0, 1);
  o["best"] = best ? boost::json::value(period_trade_json(*best->trade, best->pnl)) : boost::json::value(nullptr);
  o["worst"] = worst ? boost::json::value(period_trade_json(*worst->trade, worst->pnl)) : boost::json::value(nullptr);
  const std::pair<const std::string, std::int64_t>* top = nullptr;
  // The map runs in byte order of ids and only a higher count replaces the top, so the first id
  // wins a tie.
  for (const auto& entry : mistakes)
    if (!top || entry.second > top->second) top = &entry;
  if (top) {
    auto label = labels.find(top->first);
    o["topMistake"] = boost::json::object{{"id", top->first},
                                          {"label", label == labels.end() ? top->first : label->second},
                                          {"count", top->second}};
  } else {
    o["topMistake"] = nullptr;
  }
  return o;
}

}  // namespace quillmark::core::goals
