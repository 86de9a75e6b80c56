#include "core/dashboard/review_insight.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <compare>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/dashboard/periods.h"
#include "core/dashboard/process.h"
#include "core/json.h"
#include "core/metrics/day_key.h"
#include "core/memory.h"
#include "core/metrics/money_text.h"
#include "core/metrics/opening_time.h"
#include "core/metrics/short_text.h"
#include "core/money.h"
#include "core/pnl.h"
#include "core/text.h"
#include "core/trade.h"
#include "core/trade_journal.h"

namespace quillmark::core::dashboard {

namespace {

// Smallest win-rate gap worth a finding, in points.
constexpr double kThreshold = 10.0;
// Below this many resolved trades no two groups of kMinimumSample can be compared.
constexpr std::int64_t kTradesForVerdict = 20;
constexpr std::size_t kFindingsKept = 3;

enum class Kind { Strategy, Symbol, Weekday, Session, Side, Mistake };

std::string_view kind_name(Kind k) {
  switch (k) {
    case Kind::Strategy: return "strategy";
    case Kind::Symbol: return "symbol";
    case Kind::Weekday: return "weekday";
    case Kind::Session: return "session";
    case Kind::Side: return "side";
    case Kind::Mistake: return "mistake";
  }
  return {};
}

// What one trade adds to a group's counts.
struct Mark {
  bool decided = false;
  bool win = false;
};

// Whole-number counts of a group: exact, so a comparison group's counts are a total minus
// the group's.
struct Tally {
  std::int64_t size = 0;
  std::int64_t decided = 0;
  std::int64_t wins = 0;

  void add(Mark m) {
    ++size;
    decided += m.decided;
    wins += m.win;
  }
  Tally operator-(const Tally& o) const { return {size - o.size, decided - o.decided, wins - o.wins}; }
  double win_rate() const {
    return decided == 0 ? 0.0 : static_cast<double>(wins) / static_cast<double>(decided) * 100.0;
  }
};

constexpr std::int32_t kNoGroup = -1;

// The groups of one dimension: their keys in byte order, their counts, and each trade's
// group (kNoGroup for a trade without a key). Mistake tags have no single group per trade.
struct Dimension {
  Kind kind;
  std::vector<std::string> keys;
  std::vector<Tally> groups;
  std::vector<std::int32_t> group_of;
  Tally keyed;  // every trade with a key
};

// Numbers the keys of one dimension as they are met; `finish` renumbers them in byte order.
class KeyNumbers {
 public:
  std::int32_t number(std::optional<std::string> key) {
    if (!key) return kNoGroup;
    auto it = first_seen_.find(*key);
    if (it == first_seen_.end())
      it = first_seen_.emplace(std::move(*key), static_cast<std::int32_t>(first_seen_.size())).first;
    return it->second;
  }

  // The dimension of the trades whose groups (as numbered here) are `group_of`.
  Dimension finish(Kind kind, std::vector<std::int32_t> group_of, std::span<const Mark> marks) {
    Dimension d{kind, {}, {}, std::move(group_of), {}};
    std::vector<std::int32_t> rank(first_seen_.size());
    d.keys.reserve(first_seen_.size());
    for (auto& [key, seen] : first_seen_) {
      rank[static_cast<std::size_t>(seen)] = static_cast<std::int32_t>(d.keys.size());
      d.keys.push_back(key);
    }
    d.groups.resize(d.keys.size());
    for (std::size_t i = 0; i < d.group_of.size(); ++i) {
      std::int32_t& g = d.group_of[i];
      if (g == kNoGroup) continue;
      g = rank[static_cast<std::size_t>(g)];
      d.groups[static_cast<std::size_t>(g)].add(marks[i]);
      d.keyed.add(marks[i]);
    }
    return d;
  }

 private:
  std::map<std::string, std::int32_t, std::less<>> first_seen_;
};

// Remembers the group of each distinct text of a trade that decides its key, so that each
// text is keyed once: the text just met first (trades come by day, so a day key follows
// itself), then a short list of the texts met (a trader's trades hold few setups, symbols
// and sides), then a map once the list is full.
class TextMemo {
 public:
  template <class Compute>
  std::int32_t group(std::string_view text, Compute compute) {
    if (primed_ && metrics::same_text(text, last_text_)) return last_group_;
    last_text_ = text;
    primed_ = true;
    if (const std::int32_t* g = list_.find(text)) return last_group_ = *g;
    if (!list_.full()) {
      last_group_ = compute();
      list_.remember(text, last_group_);
      return last_group_;
    }
    auto it = more_.find(text);
    if (it == more_.end()) it = more_.emplace(text, compute()).first;
    return last_group_ = it->second;
  }

 private:
  bool primed_ = false;
  std::string_view last_text_;
  std::int32_t last_group_ = kNoGroup;
  metrics::ShortTextList<std::int32_t, 24> list_;
  std::map<std::string_view, std::int32_t, std::less<>> more_;
};

// The same for texts that come in runs (day keys): only the text just met is remembered.
class RunMemo {
 public:
  template <class Compute>
  std::int32_t group(std::string_view text, Compute compute) {
    if (!primed_ || !metrics::same_text(text, last_text_)) {
      last_group_ = compute();
      last_text_ = text;
      primed_ = true;
    }
    return last_group_;
  }

 private:
  bool primed_ = false;
  std::string_view last_text_;
  std::int32_t last_group_ = kNoGroup;
};

// The same by the time of day a trade was opened: a session follows from the time alone.
class TimeMemo {
 public:
  template <class Compute>
  std::int32_t group(std::optional<TimeOfDay> time, Compute compute) {
    if (!time) return kNoGroup;
    const auto second = static_cast<std::size_t>(time->since_midnight().count());
    if (second >= seen_.size()) return compute();
    if (seen_[second] == kUnseen) seen_[second] = compute();
    return seen_[second];
  }

 private:
  static constexpr std::int32_t kUnseen = -2;
  std::vector<std::int32_t> seen_ = std::vector<std::int32_t>(24 * 60 * 60, kUnseen);
};

struct Candidate {
  std::string id;
  double gap = 0;  // |group win rate - comparison win rate|, unrounded
  const Dimension* dimension = nullptr;
  std::size_t group = 0;
  Tally tally;
  Tally comparison;
};

std::optional<double> qualifying_gap(const Tally& group, const Tally& comparison) {
  if (group.decided < kMinimumSample || comparison.decided < kMinimumSample) return std::nullopt;
  double gap = std::fabs(group.win_rate() - comparison.win_rate());
  if (!(gap >= kThreshold)) return std::nullopt;
  return gap;
}

// Candidates of one dimension. With `against_all` each group is compared with every trade
// outside it (untagged ones included), else with the trades of the dimension's other groups.
void add_candidates(std::vector<Candidate>& out, const Dimension& d, const Tally& all, bool against_all) {
  const std::size_t first = out.size();
  for (std::size_t g = 0; g < d.groups.size(); ++g) {
    const Tally& group = d.groups[g];
    const Tally comparison = (against_all ? all : d.keyed) - group;
    if (auto gap = qualifying_gap(group, comparison)) {
      std::string id = fmt::format("{}:{}", kind_name(d.kind), d.keys[g]);
      out.push_back({std::move(id), *gap, &d, g, group, comparison});
    }
  }
  // Two groups that qualify against each other tell one story: keep the weaker side's.
  if (!against_all && d.groups.size() == 2 && out.size() - first == 2) {
    const Candidate& a = out[first];
    const Candidate& b = out[first + 1];
    const bool keep_b = b.tally.win_rate() < a.tally.win_rate();
    out.erase(out.begin() + static_cast<std::ptrdiff_t>(keep_b ? first : first + 1));
  }
}

// The mistake tags' counts: each tag's trades (a tag listed twice counted once) against
// the clean trades.
struct MistakeGroups {
  std::vector<std::string> ids;  // byte order
  std::vector<Tally> groups;
};

// Gathers the mistake groups trade by trade.
class MistakeTally {
 public:
  void add(std::size_t trade, const std::vector<std::string>& tags, Mark mark) {
    for (const std::string& id : tags) {
      auto it = by_id_.find(id);
      if (it == by_id_.end()) it = by_id_.emplace(id, Seen{}).first;
      if (it->second.last == trade) continue;
      it->second.last = trade;
      it->second.tally.add(mark);
    }
  }

  MistakeGroups groups() const {
    MistakeGroups m;
    for (const auto& [id, seen] : by_id_) {
      m.ids.push_back(id);
      m.groups.push_back(seen.tally);
    }
    return m;
  }

 private:
  struct Seen {
    Tally tally;
    std::size_t last = static_cast<std::size_t>(-1);
  };
  std::map<std::string, Seen, std::less<>> by_id_;
};

std::string win_rate_text(double rate) {
  // Exact halves go to the even neighbour: 62.5 reads 62.
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.0f", rate);
  return buf;
}

std::string money_text(double amount) {
  return fmt::format("{}${}", amount < 0 ? "-" : "+", metrics::format_money(std::fabs(amount)));
}

void number_or_null(json::Writer& out, double v) {
  if (std::isfinite(v)) out.number(v);
  else out.null();
}

// A finding ready to be written: the group's and the comparison's trades gathered.
struct Finding {
  const Candidate* candidate = nullptr;
  std::string subject;
  std::string title;
  std::string body;
  double net = 0;
  double comparison_net = 0;
  std::vector<std::int64_t> row_indices;
};

Finding make_finding(const Candidate& c, std::span<const metrics::TradePnl> trades,
                     const mistakes::MistakeLabels& labels) {
  Finding f;
  f.candidate = &c;
  const Dimension* d = c.dimension;
  const Kind kind = d ? d->kind : Kind::Mistake;
  // Nets are summed in a fixed order: the group's trades in input order; a comparison of
  // other groups group by group in key order, each in input order.
  if (kind == Kind::Mistake) {
    const std::string_view id = std::string_view(c.id).substr(kind_name(Kind::Mistake).size() + 1);
    for (const metrics::TradePnl& tp : trades) {
      const auto& tags = tp.trade->mistakes;
      if (std::find(tags.begin(), tags.end(), id) == tags.end()) continue;
      f.net += tp.pnl;
      f.row_indices.push_back(tp.trade->row_index);
    }
    for (const metrics::TradePnl& tp : trades)
      if (is_clean_trade(*tp.trade)) f.comparison_net += tp.pnl;
    auto label = labels.find(id);
    f.subject = label == labels.end() ? std::string(id) : label->second;
  } else {
    const auto g = static_cast<std::int32_t>(c.group);
    for (std::size_t i = 0; i < trades.size(); ++i) {
      if (d->group_of[i] != g) continue;
      f.net += trades[i].pnl;
      f.row_indices.push_back(trades[i].trade->row_index);
    }
    if (kind == Kind::Strategy) {
      for (std::size_t i = 0; i < trades.size(); ++i)
        if (d->group_of[i] != g) f.comparison_net += trades[i].pnl;
    } else {
      std::vector<std::vector<std::size_t>> buckets(d->keys.size());
      for (std::size_t i = 0; i < trades.size(); ++i)
        if (d->group_of[i] != kNoGroup && d->group_of[i] != g)
          buckets[static_cast<std::size_t>(d->group_of[i])].push_back(i);
      for (const auto& bucket : buckets)
        for (std::size_t i : bucket) f.comparison_net += trades[i].pnl;
    }
    f.subject = d->keys[c.group];
  }
  const std::string rate = win_rate_text(c.tally.win_rate());
  const std::string comparison_rate = win_rate_text(c.comparison.win_rate());
  const std::string net = money_text(f.net);
  const std::string average = money_text(f.net / static_cast<double>(c.tally.size));
  switch (kind) {
    case Kind::Strategy:
      f.title = fmt::format("{} won {}% of {} trades", f.subject, rate, c.tally.decided);
      f.body = fmt::format(
          "All other trades in this view won {}% of {}. {} net P&L: {} ({} per trade on average). This describes "
          "past results only.",
          comparison_rate, c.comparison.decided, f.subject, net, average);
      break;
    case Kind::Mistake:
      f.title = fmt::format("Trades tagged \u201c{}\u201d won {}% ({} of {})", f.subject, rate, c.tally.wins,
                            c.tally.decided);
      f.body = fmt::format(
          "Plan-followed trades without mistakes won {}% of {}. Net P&L of the tagged trades: {}. This describes "
          "past results only.",
          comparison_rate, c.comparison.decided, net);
      break;
    default: {
      std::string subject_label, comparison_label;
      switch (kind) {
        case Kind::Symbol:
          subject_label = f.subject;
          comparison_label = "Trades in other symbols";
          break;
        case Kind::Weekday:
          subject_label = fmt::format("{} trades", f.subject);
          comparison_label = "Trades on other days";
          break;
        case Kind::Session:
          subject_label = fmt::format("{} session trades", f.subject);
          comparison_label = "Trades in other sessions";
          break;
        default:
          subject_label = fmt::format("{} trades", f.subject);
          comparison_label = fmt::format("{} trades", f.subject == "Long" ? "Short" : "Long");
          break;
      }
      f.title = fmt::format("{} won {}% of {}", subject_label, rate, c.tally.decided);
      f.body = fmt::format(
          "{} in this view won {}% of {}. Net P&L: {} ({} per trade on average). This describes past results only.",
          comparison_label, comparison_rate, c.comparison.decided, net, average);
      break;
    }
  }
  return f;
}

void write_finding_members(json::Writer& out, const Finding& f, std::int64_t total) {
  const Candidate& c = *f.candidate;
  out.key("status").string("ok");
  out.key("id").string(c.id);
  out.key("kind").string(kind_name(c.dimension ? c.dimension->kind : Kind::Mistake));
  out.key("subject").string(f.subject);
  out.key("title").string(f.title);
  out.key("body").string(f.body);
  out.key("sampleSize").integer(c.tally.size);
  out.key("comparisonSize").integer(c.comparison.size);
  out.key("decided").integer(c.tally.decided);
  out.key("comparisonDecided").integer(c.comparison.decided);
  out.key("totalTrades").integer(total);
  out.key("winRate");
  number_or_null(out, round_places(c.tally.win_rate(), 1));
  out.key("comparisonWinRate");
  number_or_null(out, round_places(c.comparison.win_rate(), 1));
  out.key("difference");
  number_or_null(out, round_places(c.tally.win_rate() - c.comparison.win_rate(), 1));
  out.key("netPnl");
  number_or_null(out, round_places(f.net, 2));
  out.key("comparisonNetPnl");
  number_or_null(out, round_places(f.comparison_net, 2));
  out.key("rowIndices").begin_array();
  for (std::int64_t row : f.row_indices) out.integer(row);
  out.end_array();
  out.key("minimumSample").integer(kMinimumSample);
  out.key("threshold").number(kThreshold);
}

}  // namespace

std::int64_t count_decided(std::span<const metrics::TradePnl> trades) {
  std::int64_t decided = 0;
  for (const metrics::TradePnl& tp : trades) {
    auto o = trade_outcome(*tp.trade);
    if (o == Outcome::Win || o == Outcome::Loss) ++decided;
  }
  return decided;
}

void build_review_insight(json::Writer& out, std::span<const metrics::TradePnl> trades,
                          const mistakes::MistakeLabels& labels, std::span<const metrics::SessionWindow> windows) {
  const auto total = static_cast<std::int64_t>(trades.size());
  std::vector<Mark> marks;
  marks.reserve(trades.size());
  Tally all, clean;

  // One pass reads every trade once for its outcome and the five keys; each key's text is
  // keyed once through its memo.
  enum Slot : std::size_t { kStrategy, kSymbol, kWeekday, kSession, kSide, kSlots };
  std::array<KeyNumbers, kSlots> numbers;
  std::array<std::vector<std::int32_t>, kSlots> group_of;
  for (auto& g : group_of) g.reserve(trades.size());
  std::array<TextMemo, kSlots> texts;
  RunMemo days;
  TimeMemo times;
  MistakeTally mistake_tally;
  constexpr std::size_t kAhead = 10;
  auto ask_ahead = [&](std::size_t i) {
    if (i >= trades.size()) return;
    const Trade& t = *trades[i].trade;
    prefetch_members(t.setup, t.symbol, t.side, t.entry_time, t.date, t.day, t.plan_followed, t.mistakes, t.outcome,
                     t.breakeven_band_cents, t.risk_followed);
  };
  for (std::size_t i = 0; i < kAhead; ++i) ask_ahead(i);
  for (std::size_t i = 0; i < trades.size(); ++i) {
    ask_ahead(i + kAhead);
    const Trade& t = *trades[i].trade;
    auto o = trade_outcome(t);
    Mark m{o == Outcome::Win || o == Outcome::Loss, o == Outcome::Win};
    marks.push_back(m);
    all.add(m);
    if (is_clean_trade(t)) clean.add(m);
    if (!t.mistakes.empty()) mistake_tally.add(i, t.mistakes, m);
    group_of[kStrategy].push_back(texts[kStrategy].group(t.setup, [&] {
      std::string_view name = text::trim(t.setup);
      return numbers[kStrategy].number(name.empty() ? std::nullopt : std::optional<std::string>(name));
    }));
    group_of[kSymbol].push_back(
        texts[kSymbol].group(t.symbol, [&] { return numbers[kSymbol].number(trade_symbol_key(t)); }));
    group_of[kWeekday].push_back(days.group(metrics::trade_day_key(t),
                                                       [&] { return numbers[kWeekday].number(trade_weekday_key(t)); }));
    group_of[kSession].push_back(times.group(metrics::opening_time_of_day(t), [&] {
      return numbers[kSession].number(trade_session_key(t, windows));
    }));
    group_of[kSide].push_back(
        texts[kSide].group(t.side, [&] { return numbers[kSide].number(trade_side_key(t)); }));
  }

  // Every dimension in the order they are examined; the candidates point into them.
  std::vector<Dimension> dimensions;
  dimensions.reserve(kSlots);
  dimensions.push_back(numbers[kStrategy].finish(Kind::Strategy, std::move(group_of[kStrategy]), marks));
  dimensions.push_back(numbers[kSymbol].finish(Kind::Symbol, std::move(group_of[kSymbol]), marks));
  dimensions.push_back(numbers[kWeekday].finish(Kind::Weekday, std::move(group_of[kWeekday]), marks));
  dimensions.push_back(numbers[kSession].finish(Kind::Session, std::move(group_of[kSession]), marks));
  dimensions.push_back(numbers[kSide].finish(Kind::Side, std::move(group_of[kSide]), marks));

  std::vector<Candidate> candidates;
  for (const Dimension& d : dimensions) add_candidates(candidates, d, all, d.kind == Kind::Strategy);
  const MistakeGroups mistakes = mistake_tally.groups();
  for (std::size_t g = 0; g < mistakes.ids.size(); ++g)
    if (auto gap = qualifying_gap(mistakes.groups[g], clean))
      candidates.push_back({"mistake:" + mistakes.ids[g], *gap, nullptr, g, mistakes.groups[g], clean});

  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    if (auto by_gap = std::strong_order(b.gap, a.gap); by_gap != 0) return by_gap < 0;
    return a.id < b.id;
  });
  if (candidates.size() > kFindingsKept) candidates.resize(kFindingsKept);

  out.begin_object();
  if (candidates.empty()) {
    out.key("status").string("insufficient");
    out.key("sampleSize").integer(total);
    out.key("minimumSample").integer(kMinimumSample);
    out.key("threshold").number(kThreshold);
    out.key("message");
    if (total >= kTradesForVerdict)
      out.string(fmt::format("Nothing stands out yet: no strategy, symbol, weekday, session, side or mistake tag "
                             "differs from its comparison group by {:.0f} or more win-rate points with {}+ trades on "
                             "each side.",
                             kThreshold, kMinimumSample));
    else
      out.string(fmt::format("Review insights compare groups of at least {} trades, so they need {} trades with "
                             "P&L. {} match the current filters.",
                             kMinimumSample, kTradesForVerdict, total));
    out.end_object();
    return;
  }
  std::vector<Finding> findings;
  findings.reserve(candidates.size());
  for (const Candidate& c : candidates) findings.push_back(make_finding(c, trades, labels));
  write_finding_members(out, findings.front(), total);
  out.key("findings").begin_array();
  for (const Finding& f : findings) {
    out.begin_object();
    write_finding_members(out, f, total);
    out.end_object();
  }
  out.end_array();
  out.end_object();
}

}  // namespace quillmark::core::dashboard
