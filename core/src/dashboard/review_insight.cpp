#include "core/dashboard/review_insight.h"

#include <fmt/format.h>

#include <algorithm>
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
#include "core/metrics/money_text.h"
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

// Remembers the group of each distinct text of a trade that decides its key, so that each
// text is keyed once. Trades come by day, so the same text often follows itself.
template <class TextOf>
class TextMemo {
 public:
  explicit TextMemo(TextOf text_of) : text_of_(text_of) {}
  template <class Compute>
  std::int32_t group(const Trade& t, Compute compute) {
    std::string_view text = text_of_(t);
    if (last_ == seen_.end() || last_->first != text) {
      last_ = seen_.find(text);
      if (last_ == seen_.end()) last_ = seen_.emplace(text, compute(t)).first;
    }
    return last_->second;
  }

 private:
  TextOf text_of_;
  std::map<std::string_view, std::int32_t, std::less<>> seen_;
  typename std::map<std::string_view, std::int32_t, std::less<>>::iterator last_ = seen_.end();
};

// The same by the time of day a trade was opened: a session follows from the time alone.
class TimeMemo {
 public:
  template <class Compute>
  std::int32_t group(const Trade& t, Compute compute) {
    auto time = trade_time_of_day(t);
    if (!time) return kNoGroup;
    const auto second = static_cast<std::size_t>(time->since_midnight().count());
    if (second >= seen_.size()) return compute(t);
    if (seen_[second] == kUnseen) seen_[second] = compute(t);
    return seen_[second];
  }

 private:
  static constexpr std::int32_t kUnseen = -2;
  std::vector<std::int32_t> seen_ = std::vector<std::int32_t>(24 * 60 * 60, kUnseen);
};

template <class Memo, class KeyOf>
Dimension split(Kind kind, std::span<const metrics::TradePnl> trades, std::span<const Mark> marks, Memo&& memo,
                KeyOf key_of) {
  Dimension d{kind, {}, {}, {}, {}};
  // Keys numbered as they are met, then renumbered in byte order.
  std::map<std::string, std::int32_t, std::less<>> first_seen;
  auto group_of_key = [&](const Trade& t) {
    std::optional<std::string> key = key_of(t);
    if (!key) return kNoGroup;
    auto it = first_seen.find(*key);
    if (it == first_seen.end())
      it = first_seen.emplace(std::move(*key), static_cast<std::int32_t>(first_seen.size())).first;
    return it->second;
  };
  d.group_of.reserve(trades.size());
  for (const metrics::TradePnl& tp : trades) d.group_of.push_back(memo.group(*tp.trade, group_of_key));
  std::vector<std::int32_t> rank(first_seen.size());
  d.keys.reserve(first_seen.size());
  for (auto& [key, seen] : first_seen) {
    rank[static_cast<std::size_t>(seen)] = static_cast<std::int32_t>(d.keys.size());
    d.keys.push_back(key);
  }
  d.groups.resize(d.keys.size());
  for (std::size_t i = 0; i < trades.size(); ++i) {
    std::int32_t& g = d.group_of[i];
    if (g == kNoGroup) continue;
    g = rank[static_cast<std::size_t>(g)];
    d.groups[static_cast<std::size_t>(g)].add(marks[i]);
    d.keyed.add(marks[i]);
  }
  return d;
}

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

MistakeGroups mistake_groups(std::span<const metrics::TradePnl> trades, std::span<const Mark> marks) {
  struct Seen {
    Tally tally;
    std::size_t last = static_cast<std::size_t>(-1);
  };
  std::map<std::string, Seen, std::less<>> by_id;
  for (std::size_t i = 0; i < trades.size(); ++i) {
    for (const std::string& id : trades[i].trade->mistakes) {
      auto it = by_id.find(id);
      if (it == by_id.end()) it = by_id.emplace(id, Seen{}).first;
      if (it->second.last == i) continue;
      it->second.last = i;
      it->second.tally.add(marks[i]);
    }
  }
  MistakeGroups m;
  for (auto& [id, seen] : by_id) {
    m.ids.push_back(id);
    m.groups.push_back(seen.tally);
  }
  return m;
}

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
  for (const metrics::TradePnl& tp : trades) {
    auto o = trade_outcome(*tp.trade);
    Mark m{o == Outcome::Win || o == Outcome::Loss, o == Outcome::Win};
    marks.push_back(m);
    all.add(m);
    if (is_clean_trade(*tp.trade)) clean.add(m);
  }

  // Every dimension in the order they are examined; the candidates point into them.
  std::vector<Dimension> dimensions;
  dimensions.reserve(5);
  auto setup = TextMemo([](const Trade& t) -> std::string_view { return t.setup; });
  auto symbol = TextMemo([](const Trade& t) -> std::string_view { return t.symbol; });
  auto day = TextMemo([](const Trade& t) { return metrics::trade_day_key(t); });
  auto side = TextMemo([](const Trade& t) -> std::string_view { return t.side; });
  dimensions.push_back(split(Kind::Strategy, trades, marks, setup, [](const Trade& t) -> std::optional<std::string> {
    std::string_view name = text::trim(t.setup);
    if (name.empty()) return std::nullopt;
    return std::string(name);
  }));
  dimensions.push_back(split(Kind::Symbol, trades, marks, symbol, trade_symbol_key));
  dimensions.push_back(split(Kind::Weekday, trades, marks, day, trade_weekday_key));
  dimensions.push_back(
      split(Kind::Session, trades, marks, TimeMemo(), [&](const Trade& t) { return trade_session_key(t, windows); }));
  dimensions.push_back(split(Kind::Side, trades, marks, side, trade_side_key));

  std::vector<Candidate> candidates;
  for (const Dimension& d : dimensions) add_candidates(candidates, d, all, d.kind == Kind::Strategy);
  const MistakeGroups mistakes = mistake_groups(trades, marks);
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
