// A saved trade as the P&L check reads it: the trade's JSON object with the P&L that the
// trade model resolves, the review flags that resolution adds, and whether the trade
// carries a time of day.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillmark::core {

struct Trade;

namespace json {
class Writer;
}

// Writes the row object of a trade from load_trades: the 48 keys of write_trade with
// "flags" replaced in place by the resolution's flags, then "pnl" (the resolved P&L, null
// when none or not finite) and "hasTime" (trade_time_of_day found a time). Cannot fail.
void write_trade_row(json::Writer& out, const Trade& trade);

// Appends to `text` the JSON array of the rows of `trades` whose account is `account_id`
// byte for byte, or of every trade when it is exactly "all"; in the list's order.
void write_trade_rows(std::string& text, const std::vector<Trade>& trades, std::string_view account_id);

}  // namespace quillmark::core
