/*
 * Groups trades by day key and sums each day's P&L, counts and outcome. What is needed of each
 * trade is read once into facts, which the day summaries and the list of resolved trades can both
 * use. Building runs in three steps: add up the trades, drop days without a resolved trade, then
 * derive the win rate and outcome from the finished totals.
 */
#include "core/dashboard/calendar_days.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/json.h"
#include "core/metrics/day_key.h"
#include "core/model.h"
#include "core/money.h"
#include "core/pnl.h"
#include "core/trade_journal.h"
#include "core/wall_clock.h"

namespace quillmark::core::dashboard {

// The band itself still counts as breakeven: with a band of 500, -5.00 gives -500 cents and
// breakeven, while -5.01 gives a loss.
Outcome day_outcome(double pnl, std::int64_t band) {
  std::int64_t cents = to_cents(pnl);
  if (cents < 0) {
    // -cents without overflow at the smallest integer.
    bool beyond = cents == std::numeric_limits<std::int64_t>::min() || -cents > band;
    return beyond ? Outcome::Loss : Outcome::Breakeven;
  }
  // The separate test for zero matters only for a negative band, where 0 <= band would fail and a
  // flat day would become a win.
  return cents <= band || cents == 0 ? Outcome::Breakeven : Outcome::Win;
}

std::vector<metrics::TradeDayFacts> trade_day_facts(metrics::TradeSpan trades) {
  std::vector<metrics::TradeDayFacts> out;
  out.reserve(trades.size());
  for (const Trade* t : trades) {
    std::string_view key = metrics::trade_day_key(*t);
    out.push_back({key, parse_date(key).has_value(), is_journalled(*t), resolved_pnl(*t), trade_outcome(*t),
                   t->breakeven_band_cents.value_or(0)});
  }
  return out;
}

CalendarDays build_calendar_days(metrics::TradeSpan trades) { return build_calendar_days(trade_day_facts(trades)); }

CalendarDays build_calendar_days(std::span<const metrics::TradeDayFacts> facts) {
  CalendarDays days;
  DayStats* last = nullptr;
  std::string_view last_key;
  for (const metrics::TradeDayFacts& f : facts) {
    // An undated trade leaves last untouched, so the next trade of the same day still finds it.
    if (!f.dated) continue;
    // Trades come day by day: the previous trade's day is the first guess.
    if (!last || f.day != last_key) {
      // The lookup works on the view; a string is built only for a new day. Map entries do not
      // move, so last and last_key stay valid as further days are added.
      auto it = days.find(f.day);
      if (it == days.end()) it = days.emplace(std::string(f.day), DayStats{}).first;
      last = &it->second;
      last_key = it->first;
    }
    DayStats& day = *last;
    ++day.trades;
    if (f.journalled) ++day.journalled;
    // An unresolved trade counts towards the day's trades and journalled trades only; it affects
    // neither the P&L nor the band.
    if (!f.pnl) continue;
    ++day.resolved;
    day.pnl += *f.pnl;
    // The first resolved trade sets the band, since a starting value of 0 would win every minimum.
    // Bands of 500 and 200 give 200.
    day.band = day.band ? std::min(*day.band, f.band) : f.band;
    // A resolved trade without an outcome counts as breakeven, which keeps wins, losses and
    // breakeven adding up to resolved.
    switch (f.outcome.value_or(Outcome::Breakeven)) {
      case Outcome::Win: ++day.wins; break;
      case Outcome::Loss: ++day.losses; break;
      case Outcome::Breakeven: ++day.breakeven; break;
    }
  }
  std::erase_if(days, [](const auto& d) { return d.second.resolved == 0; });
  for (auto& [key, day] : days) {
    // A day of breakeven trades alone keeps an empty win rate instead of dividing by zero. Two
    // wins and one loss give 66.7, however many breakeven trades there are.
    if (day.wins + day.losses > 0)
      day.win_rate = round_places(static_cast<double>(day.wins) / static_cast<double>(day.wins + day.losses) * 100.0, 1);
    // Judged on the day's total, so two small wins and one large loss can still make a losing day.
    day.outcome = day_outcome(day.pnl, day.band.value_or(0));
  }
  return days;
}

void write_day_stats(json::Writer& out, const DayStats& day) {
  auto count = [](std::uint64_t n) { return static_cast<std::int64_t>(n); };
  out.begin_object();
  out.key("pnl");
  if (std::isfinite(day.pnl)) out.number(day.pnl);
  else out.null();
  out.key("trades").integer(count(day.trades));
  out.key("resolved").integer(count(day.resolved));
  out.key("wins").integer(count(day.wins));
  out.key("losses").integer(count(day.losses));
  out.key("breakeven").integer(count(day.breakeven));
  out.key("winRate");
  if (day.win_rate && std::isfinite(*day.win_rate)) out.number(*day.win_rate);
  else out.null();
  out.key("journalled").integer(count(day.journalled));
  write_outcome_field(out, day.outcome);
  out.end_object();
}

std::vector<metrics::TradePnl> resolved_day_trades(metrics::TradeSpan trades) {
  std::vector<metrics::TradePnl> out;
  out.reserve(trades.size());
  for (const Trade* t : trades) {
    if (!metrics::trade_day_date(*t)) continue;
    // Tests whether a P&L exists, not its value, so a trade that resolved to exactly 0 is kept.
    if (auto pnl = resolved_pnl(*t)) out.push_back({t, *pnl});
  }
  return out;
}

std::vector<metrics::TradePnl> resolved_day_trades(metrics::TradeSpan trades,
                                                   std::span<const metrics::TradeDayFacts> facts) {
  std::vector<metrics::TradePnl> out;
  out.reserve(trades.size());
  for (std::size_t i = 0; i < trades.size(); ++i)
    if (facts[i].dated && facts[i].pnl) out.push_back({trades[i], *facts[i].pnl});
  return out;
}

bool strategy_row_selected(const StrategySet& selection, std::string_view name) {
  // The binary search needs the selection to be sorted in byte order.
  if (std::binary_search(selection.begin(), selection.end(), name, std::less<>())) return true;
  return name == "(untagged)" && std::binary_search(selection.begin(), selection.end(),
                                                    std::string_view("__untagged__"), std::less<>());
}

}  // namespace quillmark::core::dashboard
