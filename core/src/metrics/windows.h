// Selections of trades: the look-back period of the figures and the period before it,
// the trades of given days, of one strategy, or with given row numbers. Each keeps the
// order of its input and returns pointers into it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/metrics/trade_refs.h"

namespace quillmark::core::metrics {

// The trades of the look-back period ending today. "all" selects every trade, whatever
// its day. A whole number of days N written in decimal digits ("30", "90") selects the
// trades whose day key is a date on or after today - N days (later dates included). Any
// other text, or an N that reaches outside the calendar, selects no trade.
TradeRefs trades_in_period(TradeSpan trades, std::string_view period, std::chrono::year_month_day today);

// The N days before the period of N days: today - 2N <= day < today - N. Together with
// trades_in_period of N the two windows meet without gap or overlap. Trades without a
// readable day, and any N that reaches outside the calendar, select nothing.
TradeRefs trades_in_previous_period(TradeSpan trades, std::int64_t days, std::chrono::year_month_day today);

// The days a look-back window covers, as day numbers (days since 1970-01-01): from `from`,
// and before `until` when it has one.
struct DayWindow {
  std::int64_t from = 0;
  std::optional<std::int64_t> until;
  bool holds(std::int64_t day) const { return day >= from && (!until || day < *until); }
};

// The window trades_in_period of N days selects from, or none when it selects no trade.
std::optional<DayWindow> period_window(std::int64_t days, std::chrono::year_month_day today);
// The window trades_in_previous_period selects from, or none when it selects no trade.
std::optional<DayWindow> previous_period_window(std::int64_t days, std::chrono::year_month_day today);

// The trades whose day key equals one of the keys as text (no date reading).
TradeRefs trades_on_days(TradeSpan trades, std::span<const std::string> days);

// The trades of the strategy `name`: the setup, trimmed of white space, equals the name
// exactly (case matters), the P&L resolves and the day key is a date.
TradeRefs resolved_strategy_trades(TradeSpan trades, std::string_view name);

// The trades whose row index is one of `row_indices`, in the list's order, each once however
// often it is listed; numbers that match no trade are ignored.
TradeRefs trades_with_row_indices(const std::vector<Trade>& trades, std::span<const std::int64_t> row_indices);

}  // namespace quillmark::core::metrics
