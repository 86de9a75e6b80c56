#include "core/mistakes/pattern.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <optional>

#include "core/calendar_names.h"
#include "core/day_key.h"
#include "core/json.h"
#include "core/model.h"
#include "core/money.h"
#include "core/text.h"
#include "core/trade_journal.h"

namespace quillmark::core::mistakes {

namespace {

// A mistake this soon after a loss counts as made after it.
constexpr std::int64_t kAfterLossMinutes = 30;
// Fewer mistake trades than this tell nothing.
constexpr std::uint64_t kFewestMistakes = 3;

// Money is summed wide: loss cents may sit at the int64 ends, and the tests multiply them.
using Wide = __int128;

std::optional<SavedDateTime> entry_moment(const Trade& t) { return parse_saved_datetime(entry_text(t)); }

// Whole seconds since the epoch, for gaps between two saved times.
std::int64_t epoch_seconds(const SavedDateTime& t) {
  return std::chrono::sys_days{t.at.date}.time_since_epoch().count() * 86400 + t.at.time.since_midnight().count();
}

// Whole seconds from `earlier` to `later` (not before it), the fraction rounded down.
std::int64_t seconds_between(const LossMoment& earlier, const LossMoment& later) {
  std::int64_t s = later.seconds - earlier.seconds;
  if (later.at.nanos < earlier.at.nanos) --s;
  return s;
}

Wide loss_cents(const PricedTrade& p) { return is_loss(*p.trade) ? to_cents(-p.pnl) : 0; }

std::int64_t median(std::vector<std::int64_t> values) {
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  if (values.size() % 2) return values[mid];
  return (values[mid - 1] + values[mid]) / 2;
}

double fraction(Wide part, Wide whole) { return static_cast<double>(part) / static_cast<double>(whole); }

std::string_view kind_text(MistakePattern::Kind kind) {
  switch (kind) {
    case MistakePattern::Kind::Few: return "few";
    case MistakePattern::Kind::AfterLoss: return "afterLoss";
    case MistakePattern::Kind::Time: return "time";
    case MistakePattern::Kind::Weekday: return "weekday";
    case MistakePattern::Kind::Strategy: return "strategy";
    case MistakePattern::Kind::None: return "none";
  }
  return "none";
}

// The two-hour window with the most money lost (the earliest among equals), when it holds
// at least half of `lost`.
std::optional<MistakePattern> time_window(std::span<const PricedTrade> trades, Wide lost) {
  std::array<Wide, 24> hours{};
  for (const PricedTrade& p : trades) {
    if (p.trade->mistakes.empty()) continue;
    if (auto t = trade_time_of_day(*p.trade)) hours[static_cast<std::size_t>(t->hour)] += loss_cents(p);
  }
  unsigned best = 0;
  Wide best_money = 0;
  for (unsigned h = 0; h < 24; ++h) {
    Wide money = hours[h] + (h < 23 ? hours[h + 1] : 0);
    if (h == 0 || money > best_money) {
      best = h;
      best_money = money;
    }
  }
  if (2 * best_money < lost) return std::nullopt;
  MistakePattern p;
  p.kind = MistakePattern::Kind::Time;
  p.from = best;
  p.to = std::min(best, 22u) + 2;
  p.share = fraction(best_money, lost);
  return p;
}

// The weekday with the most money lost (the earliest in the week among equals), when it
// holds at least 40% of `lost`. A trade whose day does not read stays in `lost` only.
std::optional<MistakePattern> weekday(std::span<const PricedTrade> trades, Wide lost) {
  std::array<Wide, 7> days{};
  for (const PricedTrade& p : trades) {
    if (p.trade->mistakes.empty()) continue;
    if (auto d = parse_date(trade_day_key(*p.trade)))
      days[std::chrono::weekday{std::chrono::sys_days{*d}}.iso_encoding() - 1] += loss_cents(p);
  }
  std::size_t best = 0;
  for (std::size_t d = 1; d < days.size(); ++d)
    if (days[d] > days[best]) best = d;
  if (10 * days[best] < 4 * lost) return std::nullopt;
  MistakePattern p;
  p.kind = MistakePattern::Kind::Weekday;
  p.day = kWeekdayNames[best];
  p.share = fraction(days[best], lost);
  return p;
}

// The strategy of most mistake trades (the first by bytes among equals), when it has at
// least half of the `n`.
std::optional<MistakePattern> strategy(std::span<const PricedTrade> trades, std::uint64_t n) {
  std::map<std::string_view, std::uint64_t, std::less<>> counts;
  for (const PricedTrade& p : trades) {
    if (p.trade->mistakes.empty()) continue;
    std::string_view name = text::trim(p.trade->setup);
    if (!name.empty()) ++counts[name];
  }
  const std::pair<const std::string_view, std::uint64_t>* best = nullptr;
  for (const auto& entry : counts)
    if (!best || entry.second > best->second) best = &entry;
  if (!best || 2 * best->second < n) return std::nullopt;
  MistakePattern p;
  p.kind = MistakePattern::Kind::Strategy;
  p.name = std::string(best->first);
  p.count = best->second;
  return p;
}

}  // namespace

std::string_view entry_text(const Trade& trade) {
  return text::trim(trade.entry_time.empty() ? trade.date : trade.entry_time);
}

std::vector<LossMoment> loss_moments(std::span<const PricedTrade> trades) {
  std::vector<LossMoment> moments;
  for (std::size_t i = 0; i < trades.size(); ++i) {
    if (i + 2 * kPrefetchAhead < trades.size()) {
      const Trade& ahead = *trades[i + 2 * kPrefetchAhead].trade;
      prefetch_members(ahead.outcome, ahead.breakeven_band_cents, ahead.exit_time);
    }
    if (i + kPrefetchAhead < trades.size()) __builtin_prefetch(trades[i + kPrefetchAhead].trade->exit_time.data());
    const Trade& t = *trades[i].trade;
    if (!is_loss(t)) continue;
    // A bare exit date (ten bytes or fewer) says nothing about when in the day it closed.
    std::string_view exit = text::trim(t.exit_time);
    std::optional<SavedDateTime> at;
    if (exit.size() > 10) at = parse_saved_datetime(exit);
    if (!at && trade_time_of_day(t)) at = entry_moment(t);
    if (at) moments.push_back({*at, t.row_index, epoch_seconds(*at)});
  }
  return moments;
}

std::vector<std::int64_t> minutes_after_loss(std::span<const PricedTrade> trades, std::vector<LossMoment> moments) {
  // Ordered as compare() orders the saved times, on the seconds counted once per moment.
  auto earlier = [](const LossMoment& a, const LossMoment& b) {
    return a.seconds != b.seconds ? a.seconds < b.seconds : a.at.nanos < b.at.nanos;
  };
  std::stable_sort(moments.begin(), moments.end(), earlier);
  std::vector<std::int64_t> minutes;
  for (std::size_t i = 0; i < trades.size(); ++i) {
    if (i + 2 * kPrefetchAhead < trades.size()) {
      const Trade& ahead = *trades[i + 2 * kPrefetchAhead].trade;
      prefetch_members(ahead.mistakes, ahead.entry_time, ahead.date, ahead.pnl_source);
    }
    if (i + kPrefetchAhead < trades.size()) {
      const Trade& ahead = *trades[i + kPrefetchAhead].trade;
      if (!ahead.mistakes.empty()) __builtin_prefetch(ahead.entry_time.data());
    }
    const Trade& t = *trades[i].trade;
    if (t.mistakes.empty() || !trade_time_of_day(t)) continue;
    const std::optional<SavedDateTime> entry = entry_moment(t);
    if (!entry) continue;
    // The latest loss at or before the entry is the nearest one; the trade's own loss
    // never counts against it.
    const LossMoment at_entry{*entry, t.row_index, epoch_seconds(*entry)};
    auto it = std::upper_bound(moments.begin(), moments.end(), at_entry, earlier);
    while (it != moments.begin()) {
      --it;
      if (it->row_index == t.row_index) continue;
      const std::int64_t gap = seconds_between(*it, at_entry) / 60;
      if (gap <= kAfterLossMinutes) minutes.push_back(gap);
      break;
    }
  }
  return minutes;
}

MistakePattern mistake_pattern(std::span<const PricedTrade> trades) {
  std::uint64_t n = 0;
  Wide lost = 0;
  for (std::size_t i = 0; i < trades.size(); ++i) {
    if (i + kPrefetchAhead < trades.size()) prefetch_members(trades[i + kPrefetchAhead].trade->mistakes);
    const PricedTrade& p = trades[i];
    if (p.trade->mistakes.empty()) continue;
    ++n;
    lost += loss_cents(p);
  }
  MistakePattern found;
  found.total = n;
  if (n < kFewestMistakes) return found;

  const std::vector<std::int64_t> after = minutes_after_loss(trades, loss_moments(trades));
  if (2 * after.size() >= n) {
    found.kind = MistakePattern::Kind::AfterLoss;
    found.count = after.size();
    found.minutes = median(after);
    return found;
  }
  std::optional<MistakePattern> match;
  if (lost > 0) {
    match = time_window(trades, lost);
    if (!match) match = weekday(trades, lost);
  }
  if (!match) match = strategy(trades, n);
  if (!match) {
    found.kind = MistakePattern::Kind::None;
    return found;
  }
  match->total = n;
  return *match;
}

void write_mistake_pattern(json::Writer& out, const MistakePattern& p) {
  auto count = [&](std::uint64_t v) { out.integer(static_cast<std::int64_t>(v)); };
  out.begin_object();
  out.key("kind").string(kind_text(p.kind));
  switch (p.kind) {
    case MistakePattern::Kind::Few:
    case MistakePattern::Kind::None:
      out.key("total");
      count(p.total);
      break;
    case MistakePattern::Kind::AfterLoss:
      out.key("count");
      count(p.count);
      out.key("total");
      count(p.total);
      out.key("minutes").integer(p.minutes);
      break;
    case MistakePattern::Kind::Time:
      out.key("from").integer(p.from);
      out.key("to").integer(p.to);
      out.key("share").number(p.share);
      break;
    case MistakePattern::Kind::Weekday:
      out.key("day").string(p.day);
      out.key("share").number(p.share);
      break;
    case MistakePattern::Kind::Strategy:
      out.key("name").string(p.name);
      out.key("count");
      count(p.count);
      out.key("total");
      count(p.total);
      break;
  }
  out.end_object();
}

}  // namespace quillmark::core::mistakes
