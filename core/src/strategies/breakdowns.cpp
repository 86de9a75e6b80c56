/*
 * Sorts a strategy's trades into stats groups and writes those groups as JSON members. The side,
 * weekday, session and symbol groups build up one trade at a time inside an object and are written
 * once the pass is over, while the mistake and plan groups are filled and written in a single call
 * over the answered trades. Both write into a JSON object that the caller has already opened.
 * Group names are held as views rather than copies, so the trades and session windows must stay
 * alive and unchanged until writing is done.
 */
#include "core/strategies/breakdowns.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <vector>

#include "core/json.h"
#include "core/memory.h"
#include "core/metrics/day_key.h"
#include "core/metrics/stats_group.h"
#include "core/mistakes/tag_slices.h"
#include "core/pnl.h"
#include "core/strategies/point_text.h"
#include "core/text.h"
#include "core/trade.h"
#include "core/trade_journal.h"
#include "core/wall_clock.h"

namespace quillmark::core::strategies {

namespace {

constexpr json::Key kKey{"key"};
constexpr std::size_t kTopSymbols = 5;
constexpr std::size_t kTopMistakes = 5;
// Same order as the plan groups in write_answer_breakdowns, which pairs the two by index.
constexpr std::array<std::string_view, 3> kPlanAnswers{"yes", "partly", "no"};
constexpr std::array<std::string_view, 7> kWeekdays{"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

void keyed_group(json::Writer& out, const metrics::StatsGroup& group, std::string_view key) {
  out.begin_object();
  metrics::write_stats_group_fields(out, group);
  out.key(kKey).string(key);
  out.end_object();
}

using NamedGroup = std::pair<const std::string_view, metrics::StatsGroup>;

// The groups of a map (already in byte order of their names), most trades first; a stable
// sort keeps equal counts in byte order. At most `limit` of them.
std::vector<const NamedGroup*> most_traded(const std::map<std::string_view, metrics::StatsGroup>& groups,
                                           std::size_t limit) {
  // Holds pointers into the map, so the map must outlive the result and keep its entries.
  std::vector<const NamedGroup*> rows;
  rows.reserve(groups.size());
  for (const auto& g : groups) rows.push_back(&g);
  std::stable_sort(rows.begin(), rows.end(),
                   [](const NamedGroup* a, const NamedGroup* b) { return a->second.trades > b->second.trades; });
  if (rows.size() > limit) rows.resize(limit);
  return rows;
}

// A percentage: 3 of 8 gives 37.5. `whole` must not be 0, which would give NaN; both callers rule
// that out first.
double share(std::size_t part, std::size_t whole) {
  return static_cast<double>(part) / static_cast<double>(whole) * 100;
}

}  // namespace

// spans_, sessions_ and windows_ run parallel: index i is the same window in each. windows_ is
// only a view of the caller's list.
TradeBreakdowns::TradeBreakdowns(std::span<const metrics::SessionWindow> session_windows)
    : windows_(session_windows), sessions_(session_windows.size()) {
  spans_.reserve(session_windows.size());
  for (const auto& w : session_windows) spans_.push_back(metrics::session_span(w));
}

void TradeBreakdowns::add(const Trade& t, double pnl, std::string_view side, std::optional<Outcome> outcome) {
  if (side == "Long") add_to_group(long_, pnl, outcome);
  else if (side == "Short") add_to_group(short_, pnl, outcome);
  // The -2 test forces the first trade through even when its day key is empty and so equals the
  // initial last_day_.
  if (const std::string_view day = metrics::trade_day_key(t); last_weekday_ == -2 || day != last_day_) {
    last_day_ = day;
    last_weekday_ = -1;
    // ISO numbers weekdays 1 (Monday) to 7 (Sunday), so a Wednesday, 3, becomes index 2. An
    // unreadable day leaves -1, which is remembered too, so repeats of it are not parsed again.
    if (auto date = parse_date(day))
      last_weekday_ = static_cast<int>(std::chrono::weekday{std::chrono::sys_days{*date}}.iso_encoding()) - 1;
  }
  if (last_weekday_ >= 0) add_to_group(weekdays_[static_cast<std::size_t>(last_weekday_)], pnl, outcome);
  if (auto time = trade_time_of_day(t)) {
    auto at = time->since_midnight();
    // The first window in list order that contains the time wins, so a trade counts in one session
    // even where windows overlap.
    auto window = std::find_if(spans_.begin(), spans_.end(), [&](const auto& s) { return s.contains(at); });
    add_to_group(window == spans_.end() ? outside_ : sessions_[static_cast<std::size_t>(window - spans_.begin())],
                 pnl, outcome);
  }
  std::string_view symbol = text::trim(t.symbol);
  if (symbol.empty()) symbol = "\u2014";
  // Trades of one symbol tend to come in runs: the last group found is tried first.
  if (symbols_.empty() || symbol != symbols_[last_symbol_].first) {
    // The index maps to a position, not a pointer, because symbols_ may move its groups when it
    // grows.
    auto [it, added] = symbol_index_.try_emplace(symbol, symbols_.size());
    if (added) symbols_.emplace_back(symbol, metrics::StatsGroup{});
    last_symbol_ = it->second;
  }
  add_to_group(symbols_[last_symbol_].second, pnl, outcome);
}

void TradeBreakdowns::write(json::Writer& out) const {
  out.key("sides").begin_array();
  for (const auto& [group, side] : {std::pair{&long_, "Long"}, std::pair{&short_, "Short"}}) {
    out.begin_object();
    metrics::write_stats_group_fields(out, *group);
    out.key("side").string(side);
    out.end_object();
  }
  out.end_array();

  out.key("weekdays").begin_array();
  // Indexes 5 and 6 are Saturday and Sunday, written only when they hold a trade.
  for (std::size_t d = 0; d < weekdays_.size(); ++d)
    if (d < 5 || weekdays_[d].trades > 0) keyed_group(out, weekdays_[d], kWeekdays[d]);
  out.end_array();

  out.key("sessions").begin_array();
  for (std::size_t i = 0; i < windows_.size(); ++i) keyed_group(out, sessions_[i], windows_[i].name);
  if (outside_.trades > 0) keyed_group(out, outside_, "Outside sessions");
  out.end_array();

  out.key("symbols").begin_array();
  // Most trades first, ties in byte order of the symbols (each symbol is one group).
  std::vector<const std::pair<std::string_view, metrics::StatsGroup>*> rows;
  rows.reserve(symbols_.size());
  for (const auto& g : symbols_) rows.push_back(&g);
  const std::size_t shown = std::min(rows.size(), kTopSymbols);
  // Only the shown rows need ordering. partial_sort is not stable, so the comparison by name is
  // what makes ties come out the same each time.
  std::partial_sort(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(shown), rows.end(),
                    [](const auto* a, const auto* b) {
                      if (a->second.trades != b->second.trades) return a->second.trades > b->second.trades;
                      return a->first < b->first;
                    });
  for (std::size_t i = 0; i < shown; ++i) keyed_group(out, rows[i]->second, rows[i]->first);
  out.end_array();
}

void write_answer_breakdowns(json::Writer& out, std::span<const RowTrade> answered,
                             const MistakeLabels& mistake_labels) {
  std::map<std::string_view, metrics::StatsGroup> mistakes;
  std::array<metrics::StatsGroup, 3> plans{};  // yes, partly, no
  std::size_t clean = 0;
  std::vector<std::string_view> ids;
  for (std::size_t k = 0; k < answered.size(); ++k) {
    // The trade records lie far apart: a later one's mistakes are asked for ahead, the list's
    // own memory a little later.
    if (k + 16 < answered.size()) prefetch_members(answered[k + 16].trade->mistakes);
    if (k + 8 < answered.size())
      if (const auto& later = answered[k + 8].trade->mistakes; !later.empty()) prefetch_line(later.data());
    const RowTrade& t = answered[k];
    if (t.trade->mistakes.empty()) ++clean;
    mistakes::distinct_mistake_ids(*t.trade, ids);
    // A trade with several mistakes counts in several groups, so the percentages can add up to
    // more than 100.
    for (std::string_view id : ids) add_to_group(mistakes[id], t);
    // Any answer other than "yes" or "partly" lands in the "no" group, so the caller must pass
    // answered trades only.
    add_to_group(plans[t.answer == "yes" ? 0 : t.answer == "partly" ? 1 : 2], t);
  }

  out.key("mistakes").begin_array();
  for (const NamedGroup* row : most_traded(mistakes, kTopMistakes)) {
    out.begin_object();
    metrics::write_stats_group_fields(out, row->second);
    out.key("id").string(row->first);
    auto label = mistake_labels.find(row->first);
    out.key("label").string(label == mistake_labels.end() ? row->first : std::string_view(label->second));
    out.key("percent");
    // A row here means at least one answered trade exists, so the division is never by 0.
    write_rounded(out, share(row->second.trades, answered.size()), 1);
    out.end_object();
  }
  out.end_array();

  out.key("cleanPercent");
  if (answered.empty()) out.null();
  else write_rounded(out, share(clean, answered.size()), 1);

  out.key("plan").begin_array();
  for (std::size_t i = 0; i < plans.size(); ++i) keyed_group(out, plans[i], kPlanAnswers[i]);
  out.end_array();
}

}  // namespace quillmark::core::strategies
