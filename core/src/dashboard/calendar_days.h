// Calendar days: one summary per trading day of the dashboard's trades (P&L, counts by
// outcome, win rate, journalled trades and the day's own outcome), the trades whose P&L
// counts paired with it, and the test that keeps a strategy's row under a strategy choice.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/dashboard/periods.h"
#include "core/metrics/analytics.h"
#include "core/metrics/trade_pnl.h"
#include "core/metrics/trade_refs.h"
#include "core/outcome.h"

namespace quillmark::core::json {
class Writer;
}

namespace quillmark::core::dashboard {

// One trading day of the selected trades.
struct DayStats {
  double pnl = 0;                 // sum of the resolved P&L, not rounded
  std::uint64_t trades = 0;       // every trade of the day
  std::uint64_t resolved = 0;     // trades whose P&L resolved
  std::uint64_t wins = 0;
  std::uint64_t losses = 0;
  std::uint64_t breakeven = 0;
  std::optional<double> win_rate;  // wins / (wins + losses) x 100, one decimal
  std::uint64_t journalled = 0;
  Outcome outcome = Outcome::Breakeven;  // set when the day is finished
  std::optional<std::int64_t> band;      // smallest breakeven band of its resolved trades, cents
};

// Day key -> its summary, in byte order of the keys (calendar order).
using CalendarDays = std::map<std::string, DayStats, std::less<>>;

// The days of the trades (in their order) that hold at least one resolved trade. Trades
// whose day key is no date are skipped. A day's outcome compares its P&L in whole cents
// with the smallest breakeven band of its trades: beyond it a win or a loss, within it (or
// exactly zero) breakeven.
CalendarDays build_calendar_days(metrics::TradeSpan trades);
// The same from what was read of each trade already (one per trade, in their order).
CalendarDays build_calendar_days(std::span<const metrics::TradeDayFacts> facts);

// What the per-day figures read of each trade, one per trade in their order.
std::vector<metrics::TradeDayFacts> trade_day_facts(metrics::TradeSpan trades);

// A day's outcome: its P&L in whole cents (halves away from zero, saturating) against the
// breakeven band in cents: a loss or a win beyond the band, breakeven within it, and
// always breakeven at exactly zero.
Outcome day_outcome(double pnl, std::int64_t band);

// {pnl, trades, resolved, wins, losses, breakeven, winRate, journalled, outcome}; pnl and
// winRate null when not finite or absent.
void write_day_stats(json::Writer& out, const DayStats& day);

// The trades, in their order, whose day key is a date and whose P&L resolves, each with
// that P&L. Borrowed: the trades must outlive the list.
std::vector<metrics::TradePnl> resolved_day_trades(metrics::TradeSpan trades);
// The same from what was read of each trade already (`facts[i]` of `trades[i]`).
std::vector<metrics::TradePnl> resolved_day_trades(metrics::TradeSpan trades,
                                                   std::span<const metrics::TradeDayFacts> facts);

// Whether a strategy row named `name` stays under the strategy choice: its name is chosen,
// or it is the "(untagged)" row and "__untagged__" is chosen.
bool strategy_row_selected(const StrategySet& selection, std::string_view name);

}  // namespace quillmark::core::dashboard
