#include "core/mistakes/pattern.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <optional>
#include <span>

#include "core/calendar_names.h"
#include "core/day_key.h"
#include "core/json.h"
#include "core/memory.h"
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

std::int64_t median(std::vector<std::int64_t> values) {
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  if (values.size() % 2) return values[mid];
  return (values[mid - 1] + values[mid]) / 2;
}

// Ordered as compare() orders the saved times, on the seconds counted once per moment.
bool earlier(const LossMoment& a, const LossMoment& b) {
  return a.seconds != b.seconds ? a.seconds < b.seconds : a.at.nanos < b.at.nanos;
}

LossMoment moment_of(const SavedDateTime& at, std::int64_t row_index) { return {at, row_index, epoch_seconds(at)}; }

// When a losing trade was over: its exit time when that has a time and reads, else its
// entry time when the trade has a time of day (`timed` says whether it has, asked only
// when needed).
template <class Timed>
std::optional<SavedDateTime> loss_end(const Trade& t, Timed&& timed) {
  // A bare exit date (ten bytes or fewer) says nothing about when in the day it closed.
  std::string_view exit = text::trim(t.exit_time);
  std::optional<SavedDateTime> at;
  if (exit.size() > 10) at = parse_saved_datetime(exit);
  if (!at && timed()) at = entry_moment(t);
  return at;
}

// The whole minutes from the latest loss of another trade at or before `entry` (among
// `sorted`, ordered by `earlier`), when they are 30 at most.
std::optional<std::int64_t> minutes_since_loss(std::span<const LossMoment> sorted, const LossMoment& entry) {
  // The latest loss at or before the entry is the nearest one; the trade's own loss never
  // counts against it.
  auto it = std::upper_bound(sorted.begin(), sorted.end(), entry, earlier);
  while (it != sorted.begin()) {
    --it;
    if (it->row_index == entry.row_index) continue;
    const std::int64_t gap = seconds_between(*it, entry) / 60;
    if (gap <= kAfterLossMinutes) return gap;
    return std::nullopt;
  }
  return std::nullopt;
}

using MistakeTrade = MistakePatternInput::MistakeTrade;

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
std::optional<MistakePattern> time_window(std::span<const MistakeTrade> trades, Wide lost) {
  std::array<Wide, 24> hours{};
  for (const MistakeTrade& m : trades)
    if (m.hour >= 0) hours[static_cast<std::size_t>(m.hour)] += m.loss;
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
std::optional<MistakePattern> weekday(std::span<const MistakeTrade> trades, Wide lost) {
  std::array<Wide, 7> days{};
  for (const MistakeTrade& m : trades)
    if (m.weekday >= 0) days[static_cast<std::size_t>(m.weekday)] += m.loss;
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
// least half of them.
std::optional<MistakePattern> strategy(std::span<const MistakeTrade> trades) {
  std::map<std::string_view, std::uint64_t, std::less<>> counts;
  std::pair<const std::string_view, std::uint64_t>* last = nullptr;  // setups come in runs
  for (const MistakeTrade& m : trades) {
    if (m.setup.empty()) continue;
    if (!last || last->first != m.setup) last = &*counts.try_emplace(m.setup).first;
    ++last->second;
  }
  const std::pair<const std::string_view, std::uint64_t>* best = nullptr;
  for (const auto& entry : counts)
    if (!best || entry.second > best->second) best = &entry;
  if (!best || 2 * best->second < trades.size()) return std::nullopt;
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

std::vector<std::int64_t> minutes_after_loss(std::span<const PricedTrade> trades) {
  MistakePatternInput input;
  for (const PricedTrade& p : trades) input.add(p);
  return input.minutes_after_loss();
}

MistakePattern mistake_pattern(std::span<const PricedTrade> trades) {
  MistakePatternInput input;
  for (std::size_t i = 0; i < trades.size(); ++i) {
    if (i + 2 * kPrefetchAhead < trades.size()) {
      const Trade& ahead = *trades[i + 2 * kPrefetchAhead].trade;
      prefetch_members(ahead.row_index, ahead.mistakes, ahead.outcome, ahead.breakeven_band_cents, ahead.exit_time,
                       ahead.entry_time, ahead.date, ahead.day, ahead.setup);
    }
    if (i + kPrefetchAhead < trades.size()) {
      const Trade& ahead = *trades[i + kPrefetchAhead].trade;
      prefetch_line(ahead.exit_time.data());
      prefetch_line(ahead.entry_time.data());
    }
    input.add(trades[i]);
  }
  return input.find();
}

void MistakePatternInput::add(const PricedTrade& p) { add(p, is_loss(*p.trade)); }

void MistakePatternInput::add(const PricedTrade& p, bool loss) {
  // Everything the findings read of a trade is taken at once: the moment of every loss
  // and the few figures of each mistake trade.
  const Trade& t = *p.trade;
  const bool tagged = !t.mistakes.empty();
  if (!loss && !tagged) return;
  std::optional<std::optional<TimeOfDay>> time;  // asked for once, when first needed
  auto time_of_day = [&]() -> const std::optional<TimeOfDay>& {
    if (!time) time = trade_time_of_day(t);
    return *time;
  };
  if (loss)
    if (auto at = loss_end(t, [&] { return time_of_day().has_value(); }))
      moments_.push_back(moment_of(*at, t.row_index));
  if (!tagged) return;
  MistakeTrade& m = mistaken_.emplace_back();
  m.loss = loss ? to_cents(-p.pnl) : 0;
  lost_ += m.loss;
  m.setup = text::trim(t.setup);
  if (const auto& tod = time_of_day()) {
    m.hour = tod->hour;
    if (auto entry = entry_moment(t)) {
      m.entry = moment_of(*entry, t.row_index);
      m.timed = true;
    }
  }
  if (auto d = parse_date(trade_day_key(t)))
    m.weekday = static_cast<int>(std::chrono::weekday{std::chrono::sys_days{*d}}.iso_encoding()) - 1;
}

std::vector<std::int64_t> MistakePatternInput::minutes_after_loss() {
  std::stable_sort(moments_.begin(), moments_.end(), earlier);
  std::vector<std::int64_t> after;
  for (const MistakeTrade& m : mistaken_)
    if (m.timed)
      if (auto gap = minutes_since_loss(moments_, m.entry)) after.push_back(*gap);
  return after;
}

MistakePattern MistakePatternInput::find() {
  MistakePattern found;
  const std::uint64_t n = mistaken_.size();
  found.total = n;
  if (n < kFewestMistakes) return found;

  const std::vector<std::int64_t> after = minutes_after_loss();
  if (2 * after.size() >= n) {
    found.kind = MistakePattern::Kind::AfterLoss;
    found.count = after.size();
    found.minutes = median(after);
    return found;
  }
  std::optional<MistakePattern> match;
  if (lost_ > 0) {
    match = time_window(mistaken_, lost_);
    if (!match) match = weekday(mistaken_, lost_);
  }
  if (!match) match = strategy(mistaken_);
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
