#include "core/strategies/confluences.h"

#include <algorithm>
#include <cmath>
#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/metrics/day_key.h"
#include "core/metrics/stats_group.h"
#include "core/money.h"
#include "core/trade.h"

namespace quillmark::core::strategies {

namespace {

constexpr json::Key kRowIndex{"rowIndex"};
constexpr json::Key kDate{"date"};
constexpr json::Key kX{"x"};
constexpr json::Key kPnl{"pnl"};
constexpr json::Key kCumulative{"cumulative"};
constexpr json::Key kN{"n"};

using Names = std::vector<std::string_view>;

bool ticked(const Trade& t, std::string_view name) {
  return std::find(t.confluences.begin(), t.confluences.end(), name) != t.confluences.end();
}

bool defines(const Strategy& s, std::string_view name) {
  return std::find(s.confluences.begin(), s.confluences.end(), name) != s.confluences.end();
}

// The win rate as the group object writes it (one decimal); none without a decided trade.
std::optional<double> written_win_rate(const metrics::StatsGroup& g) {
  std::uint64_t decided = g.wins + g.losses;
  if (decided == 0) return std::nullopt;
  double rate = round_places(static_cast<double>(g.wins) / static_cast<double>(decided) * 100, 1);
  if (!std::isfinite(rate)) return std::nullopt;
  return rate;
}

void group_object(json::Writer& out, const metrics::StatsGroup& g) {
  out.begin_object();
  metrics::write_stats_group_fields(out, g);
  out.end_object();
}

double share(std::size_t part, std::size_t whole) {
  return static_cast<double>(part) / static_cast<double>(whole) * 100;
}

void write_series_fields(json::Writer& out, std::span<const TradePnl> pairs) {
  metrics::StatsGroup group;
  double sum = 0;
  for (const auto& [trade, pnl] : pairs) {
    metrics::add_trade_to_stats_group(group, *trade, pnl);
    sum += pnl;
  }
  metrics::write_stats_group_fields(out, group);
  out.key("net");
  write_rounded(out, sum, 2);
  out.key("expectancy");
  if (pairs.empty()) out.null();
  else write_rounded(out, sum / static_cast<double>(pairs.size()), 2);
  out.key("points").begin_array();
  double running = 0;
  std::int64_t n = 0;
  for (const auto& [trade, pnl] : pairs) {
    running += pnl;
    out.begin_object();
    out.key(kRowIndex).integer(trade->row_index);
    out.key(kDate).string(metrics::trade_day_key(*trade));
    out.key(kX).string(time_axis_text(*trade));
    out.key(kPnl);
    write_figure(out, pnl);
    out.key(kCumulative);
    write_rounded(out, running, 2);
    out.key(kN).integer(++n);
    out.end_object();
  }
  out.end_array();
}

// A confluence of the record with the answered trades that ticked it and the others.
struct ConfluenceGroups {
  metrics::StatsGroup with, without;
};

void write_confluence_table(json::Writer& out, const Strategy* strategy, std::span<const ConfluenceGroups> groups,
                            std::size_t answered) {
  out.key("confluences").begin_array();
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const auto& [with, without] = groups[i];
    out.begin_object();
    out.key("name").string(strategy->confluences[i]);
    out.key("ticked").integer(static_cast<std::int64_t>(with.trades));
    out.key("percent");
    if (answered == 0) out.null();
    else write_rounded(out, share(with.trades, answered), 1);
    out.key("with");
    group_object(out, with);
    out.key("without");
    group_object(out, without);
    out.key("lift");
    auto with_rate = written_win_rate(with), without_rate = written_win_rate(without);
    if (with_rate && without_rate) write_rounded(out, *with_rate - *without_rate, 1);
    else out.null();
    out.end_object();
  }
  out.end_array();
}

void write_adherence(json::Writer& out, const metrics::StatsGroup& full, const metrics::StatsGroup& partial) {
  const std::uint64_t answered = full.trades + partial.trades;
  out.begin_object();
  out.key("journalled").integer(static_cast<std::int64_t>(answered));
  out.key("full").integer(static_cast<std::int64_t>(full.trades));
  out.key("percent");
  write_rounded(out, share(full.trades, answered), 1);
  out.key("fullStats");
  group_object(out, full);
  out.key("partialStats");
  group_object(out, partial);
  out.end_object();
}

// A combination's place in the list: most trades first, then the higher net (written
// value; null counts as 0; IEEE total order), then the names in byte order.
struct Combination {
  const Names* names;
  const std::vector<TradePnl>* pairs;
  double net;
};

double written_net(std::span<const TradePnl> pairs) {
  double sum = 0;
  for (const auto& p : pairs) sum += p.pnl;
  double net = round_places(sum, 2);
  return std::isfinite(net) ? net : 0.0;
}

// The answered pairs by exact combination of the confluences they ticked, built one pair at
// a time in the analysis pass.
class Combinations {
 public:
  explicit Combinations(const Strategy* strategy) : strategy_(strategy) {}

  void add(const TradePnl& p) {
    set_.assign(p.trade->confluences.begin(), p.trade->confluences.end());
    std::sort(set_.begin(), set_.end());
    set_.erase(std::unique(set_.begin(), set_.end()), set_.end());
    if (strategy_) {
      combination_.clear();
      bool old_name = false;
      for (std::string_view name : set_) {
        if (defines(*strategy_, name)) combination_.push_back(name);
        else old_name = true;
      }
      if (old_name) ++retired_;
      // In the order the strategy lists its confluences.
      auto position = [&](std::string_view name) {
        return std::find(strategy_->confluences.begin(), strategy_->confluences.end(), name) -
               strategy_->confluences.begin();
      };
      std::sort(combination_.begin(), combination_.end(),
                [&](std::string_view a, std::string_view b) { return position(a) < position(b); });
    } else {
      combination_ = set_;
    }
    auto it = groups_.find(combination_);
    if (it == groups_.end()) it = groups_.emplace(combination_, std::vector<TradePnl>{}).first;
    it->second.push_back(p);
  }

  void write(json::Writer& out, std::span<const TradePnl> answered) const {
    std::vector<Combination> order;
    order.reserve(groups_.size());
    for (const auto& [names, pairs] : groups_) order.push_back({&names, &pairs, written_net(pairs)});
    std::sort(order.begin(), order.end(), [](const Combination& a, const Combination& b) {
      if (a.pairs->size() != b.pairs->size()) return a.pairs->size() > b.pairs->size();
      if (auto c = std::strong_order(a.net, b.net); c != 0) return c > 0;
      return *a.names < *b.names;
    });

    out.key("combinations").begin_object();
    out.key("journalled").integer(static_cast<std::int64_t>(answered.size()));
    out.key("retired").integer(retired_);
    out.key("groups").begin_array();
    std::string key;
    for (const Combination& c : order) {
      out.begin_object();
      write_series_fields(out, *c.pairs);
      key.clear();
      for (std::size_t i = 0; i < c.names->size(); ++i) {
        if (i) key += '\n';
        key += (*c.names)[i];
      }
      out.key("key").string(key);
      out.key("names").begin_array();
      for (std::string_view name : *c.names) out.string(name);
      out.end_array();
      out.end_object();
    }
    out.end_array();
    out.key("all");
    trade_series(out, answered);
    out.end_object();
  }

 private:
  const Strategy* strategy_;
  std::map<Names, std::vector<TradePnl>> groups_;
  std::int64_t retired_ = 0;
  Names set_, combination_;  // scratch, kept between trades
};

}  // namespace

void trade_series(json::Writer& out, std::span<const TradePnl> pairs) {
  out.begin_object();
  write_series_fields(out, pairs);
  out.end_object();
}

void write_confluence_analysis(json::Writer& out, std::span<const TradePnl> answered, const Strategy* strategy) {
  // One pass over the answered trades for the confluence table, adherence, grades and
  // combinations.
  const std::size_t defined = strategy ? strategy->confluences.size() : 0;
  std::vector<ConfluenceGroups> table(defined);
  metrics::StatsGroup full, partial, a_plus, b;
  Combinations combinations(strategy);
  for (const auto& pair : answered) {
    const Trade& t = *pair.trade;
    bool every = !t.confluences.empty();
    for (std::size_t i = 0; i < defined; ++i) {
      bool has = ticked(t, strategy->confluences[i]);
      every = every && has;
      metrics::add_trade_to_stats_group(has ? table[i].with : table[i].without, t, pair.pnl);
    }
    metrics::add_trade_to_stats_group(every ? full : partial, t, pair.pnl);
    if (t.setup_grade == "A+") metrics::add_trade_to_stats_group(a_plus, t, pair.pnl);
    else if (t.setup_grade == "B") metrics::add_trade_to_stats_group(b, t, pair.pnl);
    combinations.add(pair);
  }

  write_confluence_table(out, strategy, table, answered.size());
  out.key("adherence");
  if (defined == 0 || answered.empty()) out.null();
  else write_adherence(out, full, partial);
  out.key("grades").begin_object();
  out.key("aPlus");
  group_object(out, a_plus);
  out.key("b");
  group_object(out, b);
  out.end_object();
  combinations.write(out, answered);
}

}  // namespace quillmark::core::strategies
