/*
 * Picks trades by a test on each one and returns pointers in input order. Period selections first
 * turn the request into a window of day numbers, then compare each trade's day with it. A request
 * that cannot be read or leaves the calendar yields no window and so an empty selection, not an
 * error. Selections by day key or row index sort a private copy of the wanted values and search it
 * by halves.
 */
#include "core/metrics/windows.h"

#include <algorithm>
#include <limits>

#include "core/metrics/day_key.h"
#include "core/pnl.h"
#include "core/text.h"

namespace quillmark::core::metrics {

namespace {

using std::chrono::sys_days;

// Days since the epoch of the first day the calendar holds.
std::int64_t first_calendar_day() {
  return sys_days(std::chrono::year::min() / std::chrono::January / 1).time_since_epoch().count();
}

// today - n days as a day number, or none when that falls before the calendar.
std::optional<std::int64_t> days_before(std::chrono::year_month_day today, std::int64_t n) {
  if (!today.ok()) return std::nullopt;
  std::int64_t t = sys_days(today).time_since_epoch().count();
  // Compares n with the room left before subtracting, so a huge n cannot overflow. Callers have
  // already ruled out a negative n.
  if (n > t - first_calendar_day()) return std::nullopt;
  return t - n;
}

std::optional<std::int64_t> day_number(const Trade& t) {
  auto d = trade_day_date(t);
  if (!d) return std::nullopt;
  return sys_days(*d).time_since_epoch().count();
}

// A day count in decimal digits only.
std::optional<std::int64_t> read_day_count(std::string_view s) {
  // Without this, empty text would read as 0 days and select from today on.
  if (s.empty()) return std::nullopt;
  std::int64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    // Tests for overflow before multiplying. With 922337203685477580 read so far, a next digit of
    // 7 just fits and an 8 is refused.
    if (n > (std::numeric_limits<std::int64_t>::max() - (c - '0')) / 10) return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

template <class Keep>
TradeRefs select(TradeSpan trades, Keep keep) {
  TradeRefs out;
  for (const Trade* t : trades)
    if (keep(*t)) out.push_back(t);
  return out;
}

}  // namespace

std::optional<DayWindow> period_window(std::int64_t days, std::chrono::year_month_day today) {
  if (days < 0) return std::nullopt;
  auto from = days_before(today, days);
  if (!from) return std::nullopt;
  return DayWindow{*from, std::nullopt};
}

std::optional<DayWindow> previous_period_window(std::int64_t days, std::chrono::year_month_day today) {
  // A negative count is an empty window (its start lies after its end).
  if (days < 0 || days > std::numeric_limits<std::int64_t>::max() / 2) return std::nullopt;
  // Doubling cannot overflow, as larger counts were refused above. If today is day 100 and days is
  // 30, the window runs from 40 up to but not including 70, where the current period starts.
  auto from = days_before(today, 2 * days);
  auto until = days_before(today, days);
  if (!from || !until) return std::nullopt;
  return DayWindow{*from, *until};
}

TradeRefs trades_in_period(TradeSpan trades, std::string_view period, std::chrono::year_month_day today) {
  // Handled before any day is read, so trades without a readable date are included here but in no
  // numbered period.
  if (period == "all") return TradeRefs(trades.begin(), trades.end());
  auto n = read_day_count(period);
  if (!n) return {};
  auto window = period_window(*n, today);
  if (!window) return {};
  return select(trades, [&](const Trade& t) {
    auto d = day_number(t);
    return d && window->holds(*d);
  });
}

TradeRefs trades_in_previous_period(TradeSpan trades, std::int64_t days, std::chrono::year_month_day today) {
  auto window = previous_period_window(days, today);
  if (!window) return {};
  return select(trades, [&](const Trade& t) {
    auto d = day_number(t);
    return d && window->holds(*d);
  });
}

TradeRefs trades_on_days(TradeSpan trades, std::span<const std::string> days) {
  // These are views into the caller's strings, used only within this call; sorting them leaves the
  // caller's list as it was.
  std::vector<std::string_view> keys(days.begin(), days.end());
  std::sort(keys.begin(), keys.end());
  return select(trades, [&](const Trade& t) { return std::binary_search(keys.begin(), keys.end(), trade_day_key(t)); });
}

TradeRefs resolved_strategy_trades(TradeSpan trades, std::string_view name) {
  return select(trades, [&](const Trade& t) {
    // Only the setup is trimmed, so a name passed with outer spaces matches nothing. The P&L and
    // date are looked at only once the name fits.
    return text::trim(t.setup) == name && resolved_pnl(t) && trade_day_date(t);
  });
}

TradeRefs trades_with_row_indices(const std::vector<Trade>& trades, std::span<const std::int64_t> row_indices) {
  // A sorted copy serves the binary search. Walking the trades rather than the numbers gives list
  // order without repeats: 5, 2, 5 against rows 2, 3, 5 gives 2, 5.
  std::vector<std::int64_t> wanted(row_indices.begin(), row_indices.end());
  std::sort(wanted.begin(), wanted.end());
  TradeRefs out;
  // Taken by reference, since the addresses kept must be those of the list's own elements, which
  // has to outlive the result.
  for (const Trade& t : trades)
    if (std::binary_search(wanted.begin(), wanted.end(), t.row_index)) out.push_back(&t);
  return out;
}

}  // namespace quillmark::core::metrics
