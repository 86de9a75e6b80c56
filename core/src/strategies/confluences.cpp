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

void write_confluence_table(json::Writer& out, std::span<const TradePnl> answered, const Strategy* strategy) {
  out.key("confluences").begin_array();
  if (strategy) {
    for (const std::string& name : strategy->confluences) {
      metrics::StatsGroup with, without;
      for (const auto& [trade, pnl] : answered)
        metrics::add_trade_to_stats_group(ticked(*trade, name) ? with : without, *trade, pnl);
      out.begin_object();
      out.key("name").string(name);
      out.key("ticked").integer(static_cast<std::int64_t>(with.trades));
      out.key("percent");
      if (answered.empty()) out.null();
      else write_rounded(out, share(with.trades, answered.size()), 1);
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
  }
  out.end_array();
}

void write_adherence(json::Writer& out, std::span<const TradePnl> answered, const Strategy* strategy) {
  out.key("adherence");
  if (!strategy || strategy->confluences.empty() || answered.empty()) {
    out.null();
    return;
  }
  metrics::StatsGroup full, partial;
  for (const auto& [trade, pnl] : answered) {
    bool whole = !trade->confluences.empty() &&
                 std::all_of(strategy->confluences.begin(), strategy->confluences.end(),
                             [&](const std::string& name) { return ticked(*trade, name); });
    metrics::add_trade_to_stats_group(whole ? full : partial, *trade, pnl);
  }
  out.begin_object();
  out.key("journalled").integer(static_cast<std::int64_t>(answered.size()));
  out.key("full").integer(static_cast<std::int64_t>(full.trades));
  out.key("percent");
  write_rounded(out, share(full.trades, answered.size()), 1);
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

void write_combinations(json::Writer& out, std::span<const TradePnl> answered, const Strategy* strategy) {
  std::map<Names, std::vector<TradePnl>> groups;
  std::int64_t retired = 0;
  Names set, combination;
  for (const auto& p : answered) {
    set.assign(p.trade->confluences.begin(), p.trade->confluences.end());
    std::sort(set.begin(), set.end());
    set.erase(std::unique(set.begin(), set.end()), set.end());
    if (strategy) {
      combination.clear();
      bool old_name = false;
      for (std::string_view name : set) {
        if (defines(*strategy, name)) combination.push_back(name);
        else old_name = true;
      }
      if (old_name) ++retired;
      // In the order the strategy lists its confluences.
      auto position = [&](std::string_view name) {
        return std::find(strategy->confluences.begin(), strategy->confluences.end(), name) -
               strategy->confluences.begin();
      };
      std::sort(combination.begin(), combination.end(),
                [&](std::string_view a, std::string_view b) { return position(a) < position(b); });
    } else {
      combination = set;
    }
    auto it = groups.find(combination);
    if (it == groups.end()) it = groups.emplace(combination, std::vector<TradePnl>{}).first;
    it->second.push_back(p);
  }

  std::vector<Combination> order;
  order.reserve(groups.size());
  for (const auto& [names, pairs] : groups) order.push_back({&names, &pairs, written_net(pairs)});
  std::sort(order.begin(), order.end(), [](const Combination& a, const Combination& b) {
    if (a.pairs->size() != b.pairs->size()) return a.pairs->size() > b.pairs->size();
    if (auto c = std::strong_order(a.net, b.net); c != 0) return c > 0;
    return *a.names < *b.names;
  });

  out.key("combinations").begin_object();
  out.key("journalled").integer(static_cast<std::int64_t>(answered.size()));
  out.key("retired").integer(retired);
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

}  // namespace

void trade_series(json::Writer& out, std::span<const TradePnl> pairs) {
  out.begin_object();
  write_series_fields(out, pairs);
  out.end_object();
}

void grade_group(json::Writer& out, std::span<const TradePnl> answered, std::string_view grade) {
  metrics::StatsGroup group;
  for (const auto& [trade, pnl] : answered)
    if (trade->setup_grade == grade) metrics::add_trade_to_stats_group(group, *trade, pnl);
  group_object(out, group);
}

void write_confluence_analysis(json::Writer& out, std::span<const TradePnl> answered, const Strategy* strategy) {
  write_confluence_table(out, answered, strategy);
  write_adherence(out, answered, strategy);
  out.key("grades").begin_object();
  out.key("aPlus");
  grade_group(out, answered, "A+");
  out.key("b");
  grade_group(out, answered, "B");
  out.end_object();
  write_combinations(out, answered, strategy);
}

}  // namespace quillmark::core::strategies
