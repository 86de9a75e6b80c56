// Breakdown rows: running totals of a group of trades (per setup, symbol, side, emotion)
// and their JSON rows, which the page lists as they come; plus the ordering of such rows
// by their trade count.
#pragma once

#include <boost/json/fwd.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/model.h"

namespace quillmark::core::metrics {

// Totals of one group; all start at zero.
struct TradeTally {
  std::uint64_t trades = 0;
  std::uint64_t wins = 0;    // trades whose outcome is win
  std::uint64_t losses = 0;  // trades whose outcome is loss
  double pnl = 0;
  double gross_win = 0;   // the P&L values above 0
  double gross_loss = 0;  // |P&L| of the values at or below 0
};

// Adds a trade with the P&L the caller resolved for it; wins and losses follow
// trade_outcome, the gross sums follow the sign of `pnl`.
void add_trade_to_tally(TradeTally& tally, const Trade& trade, double pnl);

// One row: trades, count (the same number), wins, losses, breakeven, pnl, gw, gl, wr (win
// rate of the decided trades, null without any) and pf: gross win / gross loss when there
// is a gross loss (null when not finite), "∞" with only a gross win, the integer 0 with
// neither.
boost::json::object tally_to_json(const TradeTally& tally);

// The rows of every group, one member per name in byte order of the names.
boost::json::object tally_rows_to_json(std::map<std::string, TradeTally>&& groups);

// Orders rows by their "count" member, larger first; rows with equal counts keep their
// order. A missing count, or one that is not a non-negative integer, counts as 0.
std::vector<boost::json::object> sort_rows_by_count(std::vector<boost::json::object> rows);

}  // namespace quillmark::core::metrics
