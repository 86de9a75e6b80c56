/*
 * Groups pairs by symbol or by side, adding each P&L to a stats group, and writes the groups once
 * all pairs are in. Symbols are looked up by their raw text in a short list first and by trimmed
 * text in a map after that; the map owns the groups and the list only points at them. Both
 * functions ask for trades ten places ahead of the one being added.
 */
#include "core/metrics/symbols.h"

#include <boost/json.hpp>

#include <algorithm>
#include <compare>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/memory.h"
#include "core/metrics/short_text.h"
#include "core/metrics/stats_group.h"
#include "core/model.h"
#include "core/pnl.h"
#include "core/text.h"

namespace quillmark::core::metrics {

void symbol_stats(json::Writer& out, std::span<const TradePnl> pairs) {
  // Later insertions do not move the elements of a std::map, so the group pointers kept in the
  // list and in the rows stay valid. The transparent comparison lets find take a string_view
  // without building a string.
  std::map<std::string, StatsGroup, std::less<>> groups;
  // The group of each symbol text met, found by a short list before the map: a trader's
  // trades hold few symbols.
  ShortTextList<StatsGroup*, 16> seen;
  constexpr std::size_t kAhead = 10;
  auto ask = [&](std::size_t i) {
    const Trade& t = *pairs[i].trade;
    prefetch_members(t.symbol, t.outcome, t.breakeven_band_cents);
  };
  for (std::size_t i = 0; i < kAhead && i < pairs.size(); ++i) ask(i);
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (i + kAhead < pairs.size()) ask(i + kAhead);
    const auto& [trade, pnl] = pairs[i];
    const std::string_view text = trade->symbol;
    StatsGroup* const* known = seen.find(text);
    StatsGroup* group = known ? *known : nullptr;
    if (!group) {
      // Reached for a text the short list does not hold: a new one, or one met after its 16 places
      // were taken. Raw texts such as "ES" and " ES " each take a place but lead to the same
      // group, since the map is keyed by the trimmed text.
      std::string_view symbol = text::trim(text);
      if (symbol.empty()) symbol = "\u2014";
      auto it = groups.find(symbol);
      if (it == groups.end()) it = groups.emplace(std::string(symbol), StatsGroup{}).first;
      group = &it->second;
      seen.remember(text, group);
    }
    add_trade_to_stats_group(*group, *trade, pnl);
  }
  std::vector<const std::pair<const std::string, StatsGroup>*> rows;
  rows.reserve(groups.size());
  for (const auto& g : groups) rows.push_back(&g);
  // Already in symbol order, so a stable sort on the P&L keeps ties in that order. The P&L
  // compares in IEEE total order, so a NaN sum still sorts to one place.
  std::stable_sort(rows.begin(), rows.end(), [](const auto* a, const auto* b) {
    // Compares the unrounded sums: 10.004 comes before 10.001 although both are written as 10. The
    // total order also places 0 ahead of -0.0.
    return std::strong_order(a->second.pnl, b->second.pnl) > 0;
  });
  out.begin_array();
  for (const auto* row : rows) {
    boost::json::object o = stats_group_to_json(row->second);
    o["symbol"] = row->first;
    out.value(o);
  }
  out.end_array();
}

void direction_stats(json::Writer& out, std::span<const TradePnl> pairs) {
  StatsGroup long_group{}, short_group{};
  std::int64_t unknown = 0;
  constexpr std::size_t kAhead = 10;
  auto ask = [&](std::size_t i) {
    const Trade& t = *pairs[i].trade;
    prefetch_members(t.side, t.outcome, t.breakeven_band_cents);
  };
  for (std::size_t i = 0; i < kAhead && i < pairs.size(); ++i) ask(i);
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (i + kAhead < pairs.size()) ask(i + kAhead);
    const auto& [trade, pnl] = pairs[i];
    // A side that reads as neither raises only the unknown count; its P&L appears in no group. The
    // two groups' trades plus unknown add up to the number of pairs.
    std::string_view side = normalize_side(trade->side);
    if (side == "Long") add_trade_to_stats_group(long_group, *trade, pnl);
    else if (side == "Short") add_trade_to_stats_group(short_group, *trade, pnl);
    else ++unknown;
  }
  out.begin_object();
  out.key("long").value(stats_group_to_json(long_group));
  out.key("short").value(stats_group_to_json(short_group));
  out.key("unknown").integer(unknown);
  out.end_object();
}

}  // namespace quillmark::core::metrics
