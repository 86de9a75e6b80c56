// The plain figures of one period's trades (a day, a week or a month): net P&L, counts,
// wins and losses, win rate, the best and worst trade and the mistake named most often.
// Computed on request from the whole trade list, never stored; the goals status, the
// recap detail and the recap list read it.
#pragma once

#include <boost/json/fwd.hpp>

#include <chrono>
#include <map>
#include <span>
#include <string>

#include "core/trade.h"

namespace quillmark::core::goals {

// The figures of the trades whose day text (metrics::trade_day_key) reads whole as a date
// and lies, compared as text, from `first` to `last`. Keys in this order: "netPnl" (cents,
// 0.0 with nothing resolved), "trades", "resolved", "unresolved", "wins", "losses",
// "breakeven", "winRate" (one decimal, null without a win or a loss), "best" and "worst"
// (period_trade_json, null without a win, respectively a loss), "topMistake" ({"id",
// "label", "count"} or null). Ties: best is the later of equal P&Ls, worst the earlier, the
// top mistake the first id in byte order. A mistake id missing from `labels` is its own
// label. Never fails.
boost::json::object period_summary(std::span<const Trade> trades, std::chrono::year_month_day first,
                                   std::chrono::year_month_day last,
                                   const std::map<std::string, std::string>& labels);

// The same figures of trades already chosen, in the trade list's order (the order decides
// sums to the last cent and ties).
boost::json::object period_summary_of(std::span<const Trade* const> trades,
                                      const std::map<std::string, std::string>& labels);

// A short trade item: "rowIndex", "symbol", "date" (the day text), "pnl" (the given P&L in
// cents, null when not finite), "outcome" ("win", "breakeven", "loss" or null).
boost::json::object period_trade_json(const Trade& trade, double pnl);

}  // namespace quillmark::core::goals
