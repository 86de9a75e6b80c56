// The small measures the recap stories of a day, a week and a month are made of, each over
// a list of saved trades as load_trades returns them (with their outcome, breakeven band and
// trading day): the trades of a span of days, a trade as a story lists it, the best trade,
// the clean trades, the net result and its colour, and the quick re-entries after a loss.
// The showcase's cards read the same measures.
//
// Everything here is pure and never fails; nothing reads the database. Lists are pointers
// into a trade list that the caller keeps alive.
#pragma once

#include <boost/json/fwd.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/day_key.h"
#include "core/metrics/trade_refs.h"
#include "core/outcome.h"

namespace quillmark::core::recaps {

using metrics::TradeRefs;
using metrics::TradeSpan;
using Date = std::chrono::year_month_day;

// The open time text of a trade and its clock (core/day_key.h).
using core::clock_text;
using core::open_time_text;

// An amount rounded to the cent (halves away from zero) as JSON; null when not finite.
boost::json::value cents_value(double amount);

// The trades whose day (trade_day_key) is a whole "%Y-%m-%d" date from `first` to `last`,
// both inclusive, compared as text; in the given order, then stably sorted by their open
// time text byte by byte (no trimming, "T" stays "T"), equal texts by ascending row index.
TradeRefs trades_in_span(TradeSpan trades, Date first, Date last);
TradeRefs trades_in_span(std::span<const Trade> trades, Date first, Date last);

// A trade as the stories list it: {"rowIndex", "date" (its day), "time" (clock of its open
// time), "symbol", "side" (normalized), "pnl" (to the cent, null when unresolved), "outcome"
// (null when none), "level" (its Execution level with the mindset question on, when
// journalled; else null)}.
boost::json::object trade_list_item(const Trade& trade);

// The winning trade with the highest resolved P&L (of equal ones the first in the list):
// the item fields "rowIndex", "date", "time", "symbol", "side", then "pnl", "qty",
// "sizeUnit" ("contract", "lot" or null), "entry", "exit", "exitTime" (its clock) and
// "level". Null when no trade of the list is a win with a resolved P&L.
boost::json::value best_trade(TradeSpan trades);

// Journalled trades, and those of them taken cleanly: no mistake tag, and the plan
// followed ("yes", or with no plan answer at all, the older risk answer true).
struct CleanCounts {
  std::int64_t clean = 0;
  std::int64_t journalled = 0;
  // clean / journalled as a whole percentage (halves up); none without journalled trades.
  std::optional<std::int64_t> rate() const;
  bool operator==(const CleanCounts&) const = default;
};
CleanCounts clean_trades(TradeSpan trades);
// {"clean", "journalled", "rate" (null when none)}.
boost::json::object clean_counts_to_json(const CleanCounts& counts);

// The resolved P&L of the trades, added in list order and rounded to the cent; trades
// without a P&L are left out, and no trade gives 0.
double sum_resolved_pnl(TradeSpan trades);

// Win, breakeven or loss of the trades' summed P&L (sum_resolved_pnl of the same trades)
// against the smallest breakeven band among them (a trade without one counts 0; no trades
// give 0): the rule of a trading day's colour.
Outcome combined_outcome(TradeSpan trades, double pnl);

// Losses followed, in time order (compare_trades_by_time), by the very next trade within
// 0 to 5 whole minutes of the loss's close (its recorded exit time, else its own open time
// when that has a time of day); a next trade whose open time has no time of day never
// counts. Each loss adds at most 1.
std::size_t quick_reentries(TradeSpan trades);

}  // namespace quillmark::core::recaps
