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
#include "core/memory.h"
#include "core/metrics/day_key.h"
#include "core/metrics/stats_group.h"
#include "core/money.h"
#include "core/strategies/point_text.h"
#include "core/trade.h"

namespace quillmark::core::strategies {

namespace {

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

// The fixed start of each answered trade's series point, {"rowIndex":..,"date":..,"x":..,
// "pnl":.., taken by the row from its point of the trade and copied into every series the
// trade is in.
class PointHeads {
 public:
  explicit PointHeads(std::string_view heads) : heads_(heads) {}
  void append(point_text::Staged& text, const RowTrade& t) const {
    text.raw(heads_.substr(t.head_at, t.head_end - t.head_at));
  }

 private:
  std::string_view heads_;
};

// The series members of the answered trades at `indices` (every answered trade when
// `indices` is null), in list order: the group's ten members, net, expectancy and points.
void write_series_fields(json::Writer& out, std::span<const RowTrade> answered, const PointHeads& heads,
                         const std::vector<std::uint32_t>* indices) {
  const std::size_t count = indices ? indices->size() : answered.size();
  auto at = [&](std::size_t k) -> std::size_t { return indices ? (*indices)[k] : k; };
  metrics::StatsGroup group;
  double sum = 0;
  for (std::size_t k = 0; k < count; ++k) {
    const RowTrade& t = answered[at(k)];
    add_to_group(group, t);
    sum += t.pnl;
  }
  metrics::write_stats_group_fields(out, group);
  out.key("net");
  write_rounded(out, sum, 2);
  out.key("expectancy");
  if (count == 0) out.null();
  else write_rounded(out, sum / static_cast<double>(count), 2);
  // {rowIndex, date, x, pnl, cumulative, n} per trade, appended straight to the writer's text.
  out.key("points");
  std::string& text = out.value_text();
  {
    point_text::Staged staged(text);
    staged.raw('[');
    double running = 0;
    for (std::size_t k = 0; k < count; ++k) {
      const std::size_t i = at(k);
      running += answered[i].pnl;
      if (k) staged.raw(',');
      heads.append(staged, answered[i]);
      staged.raw(R"(,"cumulative":)");
      staged.number_or_null(round_places(running, 2));
      staged.raw(R"(,"n":)");
      staged.integer(static_cast<std::int64_t>(k + 1));
      staged.raw('}');
    }
    staged.raw(']');
  }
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
  const std::vector<std::uint32_t>* trades;  // indices into the answered trades
  double net;
};

double written_net(std::span<const RowTrade> answered, const std::vector<std::uint32_t>& indices) {
  double sum = 0;
  for (std::uint32_t i : indices) sum += answered[i].pnl;
  double net = round_places(sum, 2);
  return std::isfinite(net) ? net : 0.0;
}

// Which of a record's confluences a trade ticked, as bits: each name stands at the place
// where the record first lists it, so the bits in ascending order give a combination's
// names in the record's order. Records of up to 64 confluences; longer ones go by name.
class ConfluenceBits {
 public:
  static constexpr std::size_t kMost = 64;
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  explicit ConfluenceBits(const Strategy& s) : names_(s.confluences) {}

  // The place where the record first lists `name`; kNone when it does not.
  std::size_t place(std::string_view name) const {
    for (std::size_t i = 0; i < names_.size(); ++i)
      if (names_[i] == name) return i;
    return kNone;
  }
  // The bits of the defined names the trade ticked; `retired` whether it ticked another.
  std::uint64_t ticked(const Trade& t, bool& retired) const {
    std::uint64_t bits = 0;
    retired = false;
    for (const std::string& c : t.confluences) {
      const std::size_t at = place(c);
      if (at == kNone) retired = true;
      else bits |= std::uint64_t{1} << at;
    }
    return bits;
  }
  // The names of a combination, in the record's order.
  Names names(std::uint64_t bits) const {
    Names out;
    for (std::size_t i = 0; i < names_.size(); ++i)
      if (bits >> i & 1) out.push_back(names_[i]);
    return out;
  }

 private:
  const std::vector<std::string>& names_;
};

// The answered pairs by exact combination of the confluences they ticked, built one pair at
// a time in the analysis pass.
class Combinations {
 public:
  explicit Combinations(const Strategy* strategy) : strategy_(strategy) {}

  // The answered trade at `index`, by the names it ticked.
  void add(const Trade& trade, std::uint32_t index) {
    set_.assign(trade.confluences.begin(), trade.confluences.end());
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
    if (it == groups_.end()) it = groups_.emplace(combination_, std::vector<std::uint32_t>{}).first;
    it->second.push_back(index);
  }

  // The answered trade at `index`, by its bits of a record's confluences (ConfluenceBits).
  void add(std::uint64_t bits, bool retired, std::uint32_t index) {
    if (retired) ++retired_;
    if (!last_bits_ || bits != last_bits_->first) last_bits_ = &*by_bits_.try_emplace(bits).first;
    last_bits_->second.push_back(index);
  }

  void write(json::Writer& out, std::span<const RowTrade> answered, const PointHeads& heads,
             const ConfluenceBits* bits) {
    for (auto& [set, trades] : by_bits_) groups_.emplace(bits->names(set), std::move(trades));
    by_bits_.clear();
    last_bits_ = nullptr;
    std::vector<Combination> order;
    order.reserve(groups_.size());
    for (const auto& [names, trades] : groups_) order.push_back({&names, &trades, written_net(answered, trades)});
    std::sort(order.begin(), order.end(), [](const Combination& a, const Combination& b) {
      if (a.trades->size() != b.trades->size()) return a.trades->size() > b.trades->size();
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
      write_series_fields(out, answered, heads, c.trades);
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
    out.key("all").begin_object();
    write_series_fields(out, answered, heads, nullptr);
    out.end_object();
    out.end_object();
  }

 private:
  const Strategy* strategy_;
  std::map<Names, std::vector<std::uint32_t>> groups_;
  std::map<std::uint64_t, std::vector<std::uint32_t>> by_bits_;
  std::pair<const std::uint64_t, std::vector<std::uint32_t>>* last_bits_ = nullptr;  // combinations come in runs
  std::int64_t retired_ = 0;
  Names set_, combination_;  // scratch, kept between trades
};

}  // namespace

void write_confluence_analysis(json::Writer& out, std::span<const RowTrade> answered, const Strategy* strategy,
                               std::string_view heads_text) {
  // One pass over the answered trades for the confluence table, adherence, grades and
  // combinations.
  const std::size_t defined = strategy ? strategy->confluences.size() : 0;
  std::vector<ConfluenceGroups> table(defined);
  metrics::StatsGroup full, partial, a_plus, b;
  Combinations combinations(strategy);
  // A record of up to 64 confluences is matched by bits: each of its names once per trade.
  std::optional<ConfluenceBits> bits;
  std::vector<std::uint64_t> defined_bits;  // the bit of each listed confluence
  if (strategy && defined <= ConfluenceBits::kMost) {
    bits.emplace(*strategy);
    for (const std::string& name : strategy->confluences) defined_bits.push_back(std::uint64_t{1} << bits->place(name));
  }
  const PointHeads heads(heads_text);
  for (std::size_t k = 0; k < answered.size(); ++k) {
    // The trade records lie far apart: the members a later one is read for are asked for
    // ahead, the text of its confluences a little later.
    if (k + 32 < answered.size()) {
      const Trade& ahead = *answered[k + 32].trade;
      prefetch_members(ahead.confluences, ahead.setup_grade);
    }
    if (k + 16 < answered.size()) {
      const Trade& ahead = *answered[k + 16].trade;
      prefetch_line(ahead.confluences.data());
    }
    const RowTrade& row_trade = answered[k];
    const Trade& t = *row_trade.trade;
    bool every = !t.confluences.empty();
    if (bits) {
      bool retired = false;
      const std::uint64_t set = bits->ticked(t, retired);
      for (std::size_t i = 0; i < defined; ++i) {
        const bool has = (set & defined_bits[i]) != 0;
        every = every && has;
        add_to_group(has ? table[i].with : table[i].without, row_trade);
      }
      combinations.add(set, retired, static_cast<std::uint32_t>(k));
    } else {
      for (std::size_t i = 0; i < defined; ++i) {
        bool has = ticked(t, strategy->confluences[i]);
        every = every && has;
        add_to_group(has ? table[i].with : table[i].without, row_trade);
      }
      combinations.add(t, static_cast<std::uint32_t>(k));
    }
    add_to_group(every ? full : partial, row_trade);
    if (t.setup_grade == "A+") add_to_group(a_plus, row_trade);
    else if (t.setup_grade == "B") add_to_group(b, row_trade);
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
  combinations.write(out, answered, heads, bits ? &*bits : nullptr);
}

}  // namespace quillmark::core::strategies
