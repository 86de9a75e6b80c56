/*
 * Feeds each trade's discipline marks to a tally and its P&L, where there is one, to the trading
 * score. The discipline result must come first because it is an input of the trading score. A
 * single window can be scored directly, while a book first stores the per-trade readings and then
 * filters them by day for each window asked for. Both routes end in the same settling step.
 */
#include "core/metrics/window_scores.h"

#include <cmath>
#include <string>
#include <string_view>

#include "core/memory.h"
#include "core/metrics/day_key.h"
#include "core/pnl.h"
#include "core/wall_clock.h"

namespace quillmark::core::metrics {

namespace {

WindowScores settle(const DisciplineTally& tally, const std::vector<TradePnl>& priced) {
  WindowScores out;
  auto discipline = tally.score().score;
  // Only the reported figure is rounded; the trading score below receives the unrounded one.
  if (discipline) out.discipline = static_cast<std::int64_t>(std::round(*discipline));
  out.trading = trading_score(priced, discipline);
  return out;
}

// Ten bytes "DDDD-DD-DD" of ASCII digits and dashes.
bool plain_date_key(std::string_view key) {
  // The length is tested first, so the fixed positions read here and below exist. Only the shape
  // is checked: "2024-99-99" passes.
  if (key.size() != 10 || key[4] != '-' || key[7] != '-') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (key[i] < '0' || key[i] > '9') return false;
  return true;
}

}  // namespace

WindowScores window_scores(TradeSpan window, const std::vector<Strategy>& strategies, const RuleViolationIndex& index) {
  DisciplineRules rules(strategies, index);
  DisciplineTally tally;
  std::vector<TradePnl> priced;
  for (const Trade* t : window) {
    tally.add(rules.marks(*t));
    // A trade without a resolved P&L still counts for discipline, but the trading score does not
    // see it.
    if (auto pnl = resolved_pnl(*t)) priced.emplace_back(t, *pnl);
  }
  return settle(tally, priced);
}

ScoreBook::ScoreBook(TradeSpan trades, const std::vector<Strategy>& strategies, const RuleViolationIndex& index)
    : ScoreBook(trades, strategies, index, std::chrono::sys_days::min(), std::chrono::sys_days::max()) {}

ScoreBook::ScoreBook(TradeSpan trades, const std::vector<Strategy>& strategies, const RuleViolationIndex& index,
                     std::chrono::sys_days first, std::chrono::sys_days last) {
  DisciplineRules rules(strategies, index);
  // The day of each trade some places ahead is asked for while this one is read.
  constexpr std::size_t kAhead = 12;
  auto ask_ahead = [&](std::size_t i) {
    // Lets callers ask past the end of the list, as both loops below do near its end or when it is
    // short.
    if (i >= trades.size()) return;
    const Trade& t = *trades[i];
    prefetch_members(t.day, t.entry_time, t.date);
  };
  // A day key written as ten digits and dashes ("YYYY-MM-DD") orders as its date does, so
  // one outside the first and last day's keys is passed over without reading it as a date.
  const bool bounded = first != std::chrono::sys_days::min() && last != std::chrono::sys_days::max();
  // The open limits of sys_days lie far outside the years a year_month_day can hold, so they are
  // not formatted.
  const std::string first_key = bounded ? format_date(std::chrono::year_month_day{first}) : std::string();
  const std::string last_key = bounded ? format_date(std::chrono::year_month_day{last}) : std::string();
  // If a limit does not format to the plain ten-byte shape, text order cannot be relied on and
  // every trade is judged by its date.
  const bool keys_order = bounded && plain_date_key(first_key) && plain_date_key(last_key);
  for (std::size_t i = 0; i < kAhead; ++i) ask_ahead(i);
  for (std::size_t i = 0; i < trades.size(); ++i) {
    ask_ahead(i + kAhead);
    const Trade* t = trades[i];
    if (keys_order) {
      const std::string_view key = trade_day_key(*t);
      if (plain_date_key(key) && (key < first_key || last_key < key)) continue;
    }
    auto date = trade_day_date(*t);
    if (!date) continue;
    const std::chrono::sys_days day{*date};
    // Still needed after the text test, which is skipped for keys of another shape and when a
    // limit is open.
    if (day < first || last < day) continue;
    entries_.push_back(Entry{t, day, resolved_pnl(*t), rules.marks(*t)});
  }
}

WindowScores ScoreBook::window(std::chrono::sys_days end) const {
  // Both ends count, so 29 days back makes 30 days: an end on the 30th starts on the 1st.
  const auto first = end - std::chrono::days{29};
  DisciplineTally tally;
  std::vector<TradePnl> priced;
  for (const auto& e : entries_) {
    // The entries keep the order of the trades, which need not be by day, so the scan cannot stop
    // early.
    if (e.day < first || end < e.day) continue;
    tally.add(e.marks);
    if (e.pnl) priced.emplace_back(e.trade, *e.pnl);
  }
  return settle(tally, priced);
}

}  // namespace quillmark::core::metrics
