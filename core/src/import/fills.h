// Trades from fills: executions of each account and instrument are matched first in,
// first out into trades that run from a flat position back to flat. Every trade records
// its legs (which quantity of which opening fill was closed by which closing fill) in its
// `fills`, so a later import, a deletion or a duplicate search can recognise the fills
// again. A position still open when the fills run out is handed back to the caller, which
// carries it to the next import.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/import/fill.h"
#include "core/model.h"

namespace quillmark::core::import {

// Quantities closer than this are equal; a position below it is flat.
inline constexpr double kQuantityTolerance = 1e-9;

// Half away from zero at 10 decimal places: prices, quantities and amounts of built trades.
double round10(double value);

// The unfinished trade of one account and instrument when the fills ran out.
struct OpenPosition {
  std::string account;  // of the position's first fill part
  std::string symbol;   // of the first fill part, trimmed, case kept
  std::vector<Fill> fills;  // every part of the unfinished trade, opening and closing, in processing order
  double qty = 0;           // absolute position, rounded to 10 places
  bool long_side = false;   // the position was bought
  bool operator==(const OpenPosition&) const = default;
};

struct TradeBuild {
  std::vector<Trade> trades;  // by entry time
  std::vector<OpenPosition> open_positions;  // by account, then symbol
  std::vector<std::string> warnings;
};

// Builds trades from the fills an earlier import left open (`carried`) and the fills of
// the file (`fresh`); a fresh fill whose non-empty key is a carried fill's is the same
// execution and is dropped. Fills group by account and by symbol trimmed and upper-cased
// (ASCII), ordered by time, then closes before openings at the same time, then id
// (numerically when both are unsigned integers). A fill marked "out" that finds no
// position to close is skipped with the warning "{label}: {buy|sell} {symbol} closes a
// position opened before this file; skipped". Never fails.
TradeBuild build_trades(const std::vector<Fill>& carried, const std::vector<Fill>& fresh);

// The same over fills given by reference, where a fill without an account belongs to
// `default_account` (as if its account had been set to it). The fills must outlive the call.
TradeBuild build_trades(const std::vector<const Fill*>& carried, const std::vector<const Fill*>& fresh,
                        std::string_view default_account);

// A copy of `fill` holding `qty` of it: the four stated amounts scaled to that quantity;
// identity, time, price and the whole execution's size kept. Within the tolerance of the
// fill's own quantity, an exact copy.
Fill split_fill(const Fill& fill, double qty);

// The fills a saved trade's legs describe: one per leg side with a readable price,
// quantity and time; a fill that several legs share (same id, time, price and side) comes
// back once with their total quantity. A trade whose side is not exactly "Long" counts as
// short. Empty when the trade's fills are not a JSON array.
std::vector<Fill> read_trade_legs(const Trade& trade);

// The position key of a symbol: trimmed, ASCII letters upper-cased.
std::string position_symbol(std::string_view symbol);

// The fills of the saved trades (in trade order, then leg order) whose account and
// position symbol form one of `keys`.
std::vector<Fill> fills_of_saved_trades(const std::vector<Trade>& trades,
                                        const std::vector<std::pair<std::string, std::string>>& keys);

}  // namespace quillmark::core::import
