// The accumulator behind the counts, win rates, profit factors and average wins and losses
// of the strategy statistics and of the analysis breakdowns (time of day, session, symbol,
// streak, side). A caller keeps one group per bucket, adds each trade with the P&L it
// resolved for it, and writes the group as a fixed JSON object. A plain value: no
// allocation, no errors.
#pragma once

#include <boost/json/fwd.hpp>

#include <cstdint>
#include <optional>

#include "core/model.h"
#include "core/outcome.h"

namespace quillmark::core::json {
class Writer;
}

namespace quillmark::core::metrics {

// Two classifications side by side: the gross sums follow the sign of the P&L passed in,
// the counts and win/loss sums follow the trade's outcome. A small loss that the account's
// breakeven rule calls breakeven raises gross_loss but not losses. wins + losses never
// exceeds trades.
struct StatsGroup {
  std::uint64_t trades = 0;
  std::uint64_t wins = 0;
  std::uint64_t losses = 0;
  double pnl = 0;         // all trades added
  double gross_win = 0;   // P&L values above 0
  double gross_loss = 0;  // magnitudes of the P&L values below 0
  double win_sum = 0;     // P&L of the winning trades
  double loss_sum = 0;    // negated P&L of the losing trades (positive for real losses)
};

// Adds the trade: a P&L of 0 (or NaN) touches neither gross sum; wins and losses follow
// trade_outcome (breakeven and no outcome add to neither).
void add_trade_to_stats_group(StatsGroup& group, const Trade& trade, double pnl);
// The same with the trade's outcome already worked out.
void add_outcome_to_stats_group(StatsGroup& group, double pnl, std::optional<Outcome> outcome);

// {trades, wins, losses, breakeven, pnl, winRate, profitFactor, noLosses, avgWin, avgLoss}:
// money to two decimals and the win rate to one (halves away from zero), non-finite
// figures as null; profitFactor is null without a gross loss, when noLosses tells a group
// with gains and no losing P&L apart; avgLoss is the mean P&L of the losses (negative).
boost::json::object stats_group_to_json(const StatsGroup& group);

// The same ten members written into the object that `out` has open, so a breakdown can
// append its own keys after them without building a document.
void write_stats_group_fields(json::Writer& out, const StatsGroup& group);

}  // namespace quillmark::core::metrics
