#include "core/strategies/table.h"

#include <algorithm>
#include <map>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/memory.h"
#include "core/strategies/point_text.h"
#include "core/text.h"
#include "core/trade.h"

namespace quillmark::core::strategies {

void build_strategy_table(json::Writer& out, std::span<const TradePnl> pairs, std::span<const Strategy> strategies,
                          const MistakeLabels& mistake_labels,
                          std::span<const metrics::SessionWindow> session_windows, const SetupLineTexts* written) {
  // Setup key -> its trades in list order; the keys are views into the trades. A trader
  // has a handful of setups and the trades switch between them all the time: the keys are
  // found by hash and put in byte order once at the end.
  using Group = std::pair<std::string_view, std::vector<TradePnl>>;
  std::vector<Group> groups;
  std::unordered_map<std::string_view, std::size_t> index;
  double net = 0;
  std::size_t last = 0;  // setups come in runs
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    // Trade records lie far apart: the setup of a trade further on is asked for ahead.
    if (i + 16 < pairs.size()) prefetch_members(pairs[i + 16].trade->setup);
    const TradePnl& p = pairs[i];
    const std::string_view key = text::trim(p.trade->setup);
    if (groups.empty() || key != groups[last].first) {
      auto [it, added] = index.try_emplace(key, groups.size());
      if (added) groups.emplace_back(key, std::vector<TradePnl>{});
      last = it->second;
    }
    groups[last].second.push_back(p);
    net += p.pnl;
  }
  std::sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) { return a.first < b.first; });
  auto trades_of = [&](std::string_view key) -> std::span<const TradePnl> {
    auto it = std::lower_bound(groups.begin(), groups.end(), key,
                               [](const Group& g, std::string_view k) { return g.first < k; });
    if (it == groups.end() || it->first != key) return {};
    return it->second;
  };

  // The lines a row writes may lie written already: the strategy cards of the same trades.
  auto lines_of = [&](std::string_view key, std::span<const TradePnl> trades) -> const WrittenLines* {
    if (!written || trades.empty()) return nullptr;
    return written->find(pairs, key, trades.size());
  };

  out.key("rows").begin_array();
  std::vector<std::string_view> defined;
  defined.reserve(strategies.size());
  for (const Strategy& s : strategies) {
    std::string_view name = text::trim(s.name);
    defined.push_back(name);
    const std::span<const TradePnl> trades = trades_of(name);
    build_strategy_row(out, name, &s, trades, mistake_labels, session_windows, lines_of(name, trades));
  }
  std::size_t tagged = 0;
  for (const auto& [key, trades] : groups) {
    if (key.empty()) continue;
    tagged += trades.size();
    if (std::find(defined.begin(), defined.end(), key) != defined.end()) continue;
    build_strategy_row(out, key, nullptr, trades, mistake_labels, session_windows, lines_of(key, trades));
  }
  out.end_array();

  out.key("untagged");
  if (auto untagged = trades_of(""); !untagged.empty())
    build_strategy_row(out, "Untagged", nullptr, untagged, mistake_labels, session_windows, lines_of("", untagged));
  else
    out.null();

  out.key("totals").begin_object();
  out.key("trades").integer(static_cast<std::int64_t>(pairs.size()));
  out.key("tagged").integer(static_cast<std::int64_t>(tagged));
  out.key("taggedPercent");
  if (pairs.empty()) out.null();
  else write_rounded(out, static_cast<double>(tagged) / static_cast<double>(pairs.size()) * 100, 1);
  out.key("net");
  write_rounded(out, net, 2);
  out.end_object();
  out.key("smallSample").integer(kSmallSample);
}

}  // namespace quillmark::core::strategies
