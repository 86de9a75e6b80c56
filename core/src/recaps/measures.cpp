#include "core/recaps/measures.h"

#include <algorithm>
#include <cmath>

#include <boost/json.hpp>

#include "core/contracts.h"
#include "core/day_key.h"
#include "core/metrics/day_outcome.h"
#include "core/money.h"
#include "core/pnl.h"
#include "core/text.h"
#include "core/trade.h"
#include "core/trade_journal.h"
#include "core/trade_measures.h"
#include "core/wall_clock.h"

namespace quillmark::core::recaps {

namespace bj = boost::json;

namespace {

bj::value optional_number(const std::optional<double>& value) {
  if (!value || !std::isfinite(*value)) return nullptr;
  return *value;
}

// The level a story shows for a trade: only a journalled trade has one, always judged with
// the mindset question on, whatever the trader's journal card shows.
std::optional<int> story_level(const Trade& t) {
  if (!is_journalled(t)) return std::nullopt;
  auto level = trade_level(t, true);
  return level ? level->level : std::nullopt;
}

bj::value level_value(const Trade& t) {
  auto level = story_level(t);
  return level ? bj::value(*level) : bj::value(nullptr);
}

// The moment a trade was entered, only when its open time carries a time of day.
std::optional<SavedDateTime> entry_moment(const Trade& t) {
  if (!trade_time_of_day(t)) return std::nullopt;
  return parse_saved_datetime(text::trim(open_time_text(t)));
}

// When a losing trade was closed: its recorded exit when that is a full date and time,
// else the moment it was entered.
std::optional<SavedDateTime> close_moment(const Trade& t) {
  const std::string_view exit = text::trim(t.exit_time);
  if (exit.size() >= 11)
    if (auto at = parse_saved_datetime(exit)) return at;
  return entry_moment(t);
}

template <class Item, class Get>
TradeRefs span_trades(std::span<const Item> trades, Date first, Date last, Get get) {
  const std::string from = format_date(first), to = format_date(last);
  TradeRefs out;
  for (const Item& item : trades) {
    const Trade& t = get(item);
    const std::string_view day = trade_day_key(t);
    // The text range first: it is cheap and leaves out nearly every trade of a long list.
    if (day < from || day > to || !parse_date(day)) continue;
    out.push_back(&t);
  }
  std::stable_sort(out.begin(), out.end(), [](const Trade* a, const Trade* b) {
    const std::string_view ta = open_time_text(*a), tb = open_time_text(*b);
    if (ta != tb) return ta < tb;
    return a->row_index < b->row_index;
  });
  return out;
}

}  // namespace

bj::value cents_value(double amount) {
  if (!std::isfinite(amount)) return nullptr;
  return round_places(amount, 2) + 0.0;  // no negative zero
}

TradeRefs trades_in_span(TradeSpan trades, Date first, Date last) {
  return span_trades(trades, first, last, [](const Trade* t) -> const Trade& { return *t; });
}

TradeRefs trades_in_span(std::span<const Trade> trades, Date first, Date last) {
  return span_trades(trades, first, last, [](const Trade& t) -> const Trade& { return t; });
}

namespace {

// The fields a listed trade and the best trade share, in their order.
void write_item_head(bj::object& out, const Trade& t) {
  out["rowIndex"] = t.row_index;
  out["date"] = trade_day_key(t);
  out["time"] = clock_text(open_time_text(t));
  out["symbol"] = t.symbol;
  out["side"] = normalize_side(t.side);
}

}  // namespace

bj::object trade_list_item(const Trade& trade) {
  bj::object out;
  write_item_head(out, trade);
  const auto pnl = resolved_pnl(trade);
  out["pnl"] = pnl ? cents_value(*pnl) : bj::value(nullptr);
  write_outcome_field(out, trade_outcome(trade));
  out["level"] = level_value(trade);
  return out;
}

bj::value best_trade(TradeSpan trades) {
  const Trade* best = nullptr;
  double best_pnl = 0;
  for (const Trade* t : trades) {
    if (trade_outcome(*t) != Outcome::Win) continue;
    const auto pnl = resolved_pnl(*t);
    if (!pnl) continue;
    if (!best || *pnl > best_pnl) {
      best = t;
      best_pnl = *pnl;
    }
  }
  if (!best) return nullptr;
  bj::object out;
  write_item_head(out, *best);
  out["pnl"] = cents_value(best_pnl);
  out["qty"] = optional_number(best->qty);
  if (auto unit = instrument_unit(best->symbol)) out["sizeUnit"] = *unit;
  else out["sizeUnit"] = nullptr;
  out["entry"] = optional_number(best->entry);
  out["exit"] = optional_number(best->exit);
  out["exitTime"] = clock_text(best->exit_time);
  out["level"] = level_value(*best);
  return out;
}

std::optional<std::int64_t> CleanCounts::rate() const {
  if (journalled == 0) return std::nullopt;
  return static_cast<std::int64_t>(std::round(double(clean) / double(journalled) * 100.0));
}

CleanCounts clean_trades(TradeSpan trades) {
  CleanCounts counts;
  for (const Trade* t : trades) {
    if (!is_journalled(*t)) continue;
    ++counts.journalled;
    if (!t->mistakes.empty()) continue;
    const std::string_view plan = t->plan_followed;
    // A "partly" or "no" answer is never clean; only a missing answer falls back to the
    // older risk flag.
    const bool followed =
        plan == "yes" || (plan != "partly" && plan != "no" && t->risk_followed.value_or(false));
    counts.clean += followed;
  }
  return counts;
}

bj::object clean_counts_to_json(const CleanCounts& counts) {
  bj::object out;
  out["clean"] = counts.clean;
  out["journalled"] = counts.journalled;
  if (auto rate = counts.rate()) out["rate"] = *rate;
  else out["rate"] = nullptr;
  return out;
}

double sum_resolved_pnl(TradeSpan trades) {
  double sum = 0;
  for (const Trade* t : trades)
    if (auto pnl = resolved_pnl(*t)) sum += *pnl;
  return round_places(sum, 2);
}

Outcome combined_outcome(TradeSpan trades, double pnl) {
  std::optional<std::int64_t> band;
  for (const Trade* t : trades) {
    const std::int64_t b = t->breakeven_band_cents.value_or(0);
    band = band ? std::min(*band, b) : b;
  }
  return metrics::day_outcome(pnl, band.value_or(0));
}

std::size_t quick_reentries(TradeSpan trades) {
  if (trades.size() < 2) return 0;
  TradeRefs ordered(trades.begin(), trades.end());
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const Trade* a, const Trade* b) { return compare_trades_by_time(*a, *b); });
  std::size_t count = 0;
  for (std::size_t i = 0; i + 1 < ordered.size(); ++i) {
    const Trade& loss = *ordered[i];
    if (trade_outcome(loss) != Outcome::Loss) continue;
    const auto closed = close_moment(loss);
    if (!closed) continue;
    const auto entered = entry_moment(*ordered[i + 1]);
    if (!entered) continue;
    // Whole minutes, each step truncated toward zero: from 59 seconds before the close (an
    // order already working) to 5 minutes 59 seconds after it.
    const std::int64_t minutes = seconds_between(*entered, *closed) / 60;
    count += minutes >= 0 && minutes <= 5;
  }
  return count;
}

}  // namespace quillmark::core::recaps
