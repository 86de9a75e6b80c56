// Recent trades: the newest trades of the dashboard's selection, newest first, each with the
// Execution level of a journalled trade (1 to 5 dots on the card).
#pragma once

#include <boost/json/fwd.hpp>

#include <cstdint>
#include <optional>
#include <span>

#include "core/metrics/trade_refs.h"

namespace quillmark::core {
struct Trade;
namespace json {
class Writer;
}
}  // namespace quillmark::core

namespace quillmark::core::dashboard {

// The journal card's mindset switch: off only when the workspace setting
// `journalCardFields` is an object whose `mindset` is exactly the boolean false.
bool journal_mindset_on(const boost::json::object& settings);

// The Execution level of the trade with `row_index` among `all_trades` (every loaded trade,
// ascending by row index as load_trades returns them): none when no such trade, when it is
// not journalled, or when it has no plan answer; else the `level` of trade_level with the
// switch.
std::optional<std::int64_t> add_recent_executions(std::span<const Trade> all_trades, std::int64_t row_index,
                                                  bool mindset_on);

// Writes the `recentTrades` array: the last 30 of `selected` (in the dashboard's day
// order), from the last backwards, each
//   {"rowIndex", "date", "timestamp", "symbol", "side", "pnl", "outcome", "accountId",
//    "setup", "time", "realizedR", "journalled", "execution"}
// with `execution` from add_recent_executions. `pnl` and `outcome` are null for an
// unresolved trade, `time` ("HH:MM") and `realizedR` null when the trade has none.
void build_recent_trades(json::Writer& out, metrics::TradeSpan selected, std::span<const Trade> all_trades,
                         bool mindset_on);

}  // namespace quillmark::core::dashboard
