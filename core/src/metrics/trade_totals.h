// Sums and rates over a list of trades, and the mean of a per-day figure over the days of
// one outcome: the plain totals the breakdowns, strategy rows and journal figures share.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "core/metrics/trade_refs.h"
#include "core/outcome.h"

namespace quillmark::core::metrics {

// The sum of the resolved P&L of the trades, in list order, starting from negative zero
// (so an empty or wholly unresolved list gives -0.0). Unresolved trades add nothing.
double total_pnl(TradeSpan trades);

// wins / (wins + losses) x 100 by trade_outcome, not rounded; none when the list holds no
// win and no loss.
std::optional<double> decided_win_rate(TradeSpan trades);

// The mean of the values of the days whose outcome is `wanted`, days taken in key order,
// rounded to two decimals (halves away from zero); none when no day matches. A day that
// has no outcome in `outcomes` is skipped.
std::optional<double> mean_by_day_outcome(const std::map<std::string, double>& values,
                                          const std::map<std::string, Outcome>& outcomes, Outcome wanted);

}  // namespace quillmark::core::metrics
