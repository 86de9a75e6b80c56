#include "core/dashboard/process.h"

#include <boost/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <compare>
#include <string_view>

#include "core/json.h"
#include "core/memory.h"
#include "core/metrics/day_key.h"
#include "core/metrics/discipline_score.h"
#include "core/money.h"
#include "core/pnl.h"
#include "core/text.h"
#include "core/trade.h"
#include "core/trade_journal.h"
#include "core/trade_measures.h"

namespace quillmark::core::dashboard {

namespace {

constexpr json::Key kCount{"count"};
constexpr json::Key kNet{"net"};
constexpr json::Key kWins{"wins"};
constexpr json::Key kLosses{"losses"};
constexpr json::Key kWinRate{"winRate"};
constexpr json::Key kAverage{"average"};
constexpr json::Key kRowIndices{"rowIndices"};

// The mindset words in the order of their rows, which is also their byte order.
constexpr std::array<std::string_view, 4> kMindsets = {"calm", "hesitant", "impulsive", "tilted"};

std::optional<std::size_t> mindset_slot(const Trade& t) {
  auto word = trade_mindset(t);
  if (!word) return std::nullopt;
  for (std::size_t i = 0; i < kMindsets.size(); ++i)
    if (kMindsets[i] == *word) return i;
  return std::nullopt;
}

bool is_tilt(std::size_t slot) { return slot == 2 || slot == 3; }

void number_or_null(json::Writer& out, std::optional<double> v) {
  if (v && std::isfinite(*v)) out.number(*v);
  else out.null();
}

// count / total x 100, one decimal; none without a total.
std::optional<double> share(std::int64_t count, std::int64_t total) {
  if (total == 0) return std::nullopt;
  return round_places(static_cast<double>(count) / static_cast<double>(total) * 100.0, 1);
}

struct PlanCounts {
  std::int64_t trades = 0;
  std::int64_t yes = 0;
  std::int64_t partly = 0;
  std::int64_t no = 0;
  std::int64_t answered() const { return yes + partly + no; }
  void add(PlanAnswer a) {
    ++trades;
    if (a == PlanAnswer::Yes) ++yes;
    else if (a == PlanAnswer::Partly) ++partly;
    else if (a == PlanAnswer::No) ++no;
  }
};

// Plan adherence: a full answer counts 1, a partial one half.
std::optional<double> plan_score(std::int64_t yes, std::int64_t partly, std::int64_t answered) {
  if (answered == 0) return std::nullopt;
  return round_places((static_cast<double>(yes) + static_cast<double>(partly) * 0.5) / static_cast<double>(answered) *
                          100.0,
                      1);
}

void write_daily(json::Writer& out, const std::map<std::string_view, PlanCounts>& days) {
  out.begin_array();
  std::int64_t yes = 0, partly = 0, answered = 0;
  for (const auto& [key, day] : days) {
    yes += day.yes;
    partly += day.partly;
    answered += day.answered();
    out.begin_object();
    out.key("date").string(key);
    out.key("trades").integer(day.trades);
    out.key("answered").integer(day.answered());
    out.key("yes").integer(day.yes);
    out.key("partly").integer(day.partly);
    out.key("no").integer(day.no);
    out.key("score");
    number_or_null(out, plan_score(day.yes, day.partly, day.answered()));
    out.key("cumulative");
    number_or_null(out, plan_score(yes, partly, answered));
    out.end_object();
  }
  out.end_array();
}

void write_group(json::Writer& out, const GroupStats& stats) {
  out.begin_object();
  write_group_stats_members(out, stats);
  out.end_object();
}

std::vector<MistakeRow> mistake_rows(std::span<const metrics::TradePnl> resolved, const GroupStats& clean,
                                     const mistakes::MistakeLabels& labels) {
  // Identifier -> its trades; the map keeps the identifiers in byte order.
  std::map<std::string, std::vector<metrics::TradePnl>, std::less<>> by_id;
  for (const metrics::TradePnl& tp : resolved) {
    for (const std::string& id : tp.trade->mistakes) {
      auto it = by_id.find(id);
      if (it == by_id.end()) it = by_id.emplace(id, std::vector<metrics::TradePnl>{}).first;
      // A tag listed twice on one trade puts the trade in its row once.
      if (it->second.empty() || it->second.back().trade != tp.trade) it->second.push_back(tp);
    }
  }
  std::vector<MistakeRow> rows;
  rows.reserve(by_id.size());
  for (auto& [id, trades] : by_id) {
    MistakeRow row;
    row.stats = group_stats(trades);
    row.id = id;
    auto label = labels.find(id);
    row.label = label == labels.end() ? id : label->second;
    row.comparable = clean.count >= kMinimumSample && row.stats.count >= kMinimumSample;
    if (row.comparable && row.stats.win_rate && clean.win_rate)
      row.win_rate_gap = round_places(*row.stats.win_rate - *clean.win_rate, 1);
    rows.push_back(std::move(row));
  }
  sort_mistake_rows(rows);
  return rows;
}

void write_mistake_rows(json::Writer& out, const std::vector<MistakeRow>& rows) {
  out.begin_array();
  for (const MistakeRow& row : rows) {
    out.begin_object();
    write_group_stats_members(out, row.stats);
    out.key("id").string(row.id);
    out.key("label").string(row.label);
    out.key("comparable").boolean(row.comparable);
    out.key("winRateGap");
    number_or_null(out, row.win_rate_gap);
    out.end_object();
  }
  out.end_array();
}

// How often trades were impulsive or tilted: overall over the dated trades, and over the
// resolved ones (with their mindset slots) split by whether the resolved trade before lost.
void write_mindset(json::Writer& out, const std::array<std::int64_t, 4>& counts,
                   std::span<const metrics::TradePnl> resolved, std::span<const std::optional<std::size_t>> mindsets) {
  std::int64_t answered = 0;
  for (std::int64_t c : counts) answered += c;
  struct Side {
    std::int64_t count = 0;
    std::int64_t tilt = 0;
  } after_loss, otherwise;
  bool lost = false;
  for (std::size_t i = 0; i < resolved.size(); ++i) {
    const metrics::TradePnl& tp = resolved[i];
    if (auto slot = mindsets[i]) {
      Side& side = lost ? after_loss : otherwise;
      ++side.count;
      if (is_tilt(*slot)) ++side.tilt;
    }
    // Every resolved trade moves the flag, with or without a mindset, across days too.
    lost = trade_outcome(*tp.trade) == Outcome::Loss;
  }
  out.begin_object();
  out.key("counts").begin_object();
  for (std::size_t i = 0; i < kMindsets.size(); ++i)
    if (counts[i] > 0) out.key(kMindsets[i]).integer(counts[i]);
  out.end_object();
  out.key("answered").integer(answered);
  out.key("tiltShare");
  number_or_null(out, share(counts[2] + counts[3], answered));
  for (auto [name, side] : {std::pair{"afterLoss", after_loss}, std::pair{"otherwise", otherwise}}) {
    out.key(name).begin_object();
    out.key("count").integer(side.count);
    out.key("tiltShare");
    number_or_null(out, share(side.tilt, side.count));
    out.end_object();
  }
  out.key("comparable").boolean(after_loss.count >= kMinimumSample && otherwise.count >= kMinimumSample);
  out.end_object();
}

void write_confluences(json::Writer& out, std::span<const metrics::TradePnl> resolved,
                       const std::vector<Strategy>& strategies) {
  const StrategyChecklists checklists = strategy_checklists(strategies);
  std::vector<metrics::TradePnl> all, fewer;
  if (!checklists.empty()) {
    for (const metrics::TradePnl& tp : resolved) {
      auto it = checklists.find(text::trim(tp.trade->setup));
      if (it == checklists.end()) continue;
      const auto& ticked = tp.trade->confluences;
      bool every = std::all_of(it->second.begin(), it->second.end(), [&](const std::string& item) {
        return std::find(ticked.begin(), ticked.end(), item) != ticked.end();
      });
      (every ? all : fewer).push_back(tp);
    }
  }
  GroupStats all_stats = group_stats(all), fewer_stats = group_stats(fewer);
  out.begin_object();
  out.key("all");
  write_group(out, all_stats);
  out.key("fewer");
  write_group(out, fewer_stats);
  out.key("comparable").boolean(all_stats.count >= kMinimumSample && fewer_stats.count >= kMinimumSample);
  out.end_object();
}

}  // namespace

PlanAnswer plan_answer(const Trade& t) {
  const auto answer = recaps::plan_answer(t);
  if (!answer) return PlanAnswer::None;
  if (*answer == "yes") return PlanAnswer::Yes;
  return *answer == "partly" ? PlanAnswer::Partly : PlanAnswer::No;
}

bool is_clean_trade(const Trade& t) { return t.mistakes.empty() && plan_answer(t) == PlanAnswer::Yes; }

GroupStats group_stats(std::span<const metrics::TradePnl> trades) {
  GroupStats g;
  g.count = static_cast<std::int64_t>(trades.size());
  g.row_indices.reserve(trades.size());
  double sum = 0;
  for (const metrics::TradePnl& tp : trades) {
    sum += tp.pnl;
    if (auto o = trade_outcome(*tp.trade)) {
      if (*o == Outcome::Win) ++g.wins;
      else if (*o == Outcome::Loss) ++g.losses;
    }
    g.row_indices.push_back(tp.trade->row_index);
  }
  g.net = round_places(sum, 2);
  if (!std::isfinite(g.net)) g.net = std::nan("");
  g.win_rate = share(g.wins, g.wins + g.losses);
  if (g.count > 0) g.average = round_places(sum / static_cast<double>(g.count), 2);
  return g;
}

void write_group_stats_members(json::Writer& out, const GroupStats& g) {
  out.key(kCount).integer(g.count);
  out.key(kNet);
  number_or_null(out, g.net);
  out.key(kWins).integer(g.wins);
  out.key(kLosses).integer(g.losses);
  out.key(kWinRate);
  number_or_null(out, g.win_rate);
  out.key(kAverage);
  number_or_null(out, g.average);
  out.key(kRowIndices).begin_array();
  for (std::int64_t row : g.row_indices) out.integer(row);
  out.end_array();
}

void sort_mistake_rows(std::vector<MistakeRow>& rows) {
  auto net_key = [](const MistakeRow& r) { return std::isfinite(r.stats.net) ? r.stats.net : 0.0; };
  std::stable_sort(rows.begin(), rows.end(), [&](const MistakeRow& a, const MistakeRow& b) {
    auto by_net = std::strong_order(net_key(a), net_key(b));
    if (by_net != 0) return by_net < 0;
    return a.label < b.label;
  });
}

StrategyChecklists strategy_checklists(const std::vector<Strategy>& strategies) {
  StrategyChecklists lists;
  for (const Strategy& s : strategies)
    if (!s.confluences.empty()) lists.insert_or_assign(std::string(text::trim(s.name)), s.confluences);
  return lists;
}

ProcessFigures process(json::Writer& out, metrics::TradeSpan selected, std::span<const metrics::TradePnl> resolved,
                       const mistakes::MistakeLabels& labels, const std::vector<Strategy>& strategies,
                       const metrics::RuleViolationIndex& index) {
  metrics::TradeRefs day_trades;
  day_trades.reserve(selected.size());
  PlanCounts plan;
  std::int64_t journalled = 0;
  std::array<std::int64_t, 4> mindset_counts{};
  // Day key -> that day's plan answers. The selection comes ordered by day, so the day
  // just used is nearly always the one asked for next.
  std::map<std::string_view, PlanCounts> days;
  auto day = days.end();
  // The journal members each trade is read for, asked for some trades ahead.
  constexpr std::size_t kAhead = 12;
  auto ask_ahead = [&](std::size_t i) {
    if (i >= selected.size()) return;
    const Trade& t = *selected[i];
    prefetch_members(t.notes, t.emotional_state, t.thesis, t.execution, t.plan_followed, t.mindset, t.day);
  };
  for (std::size_t i = 0; i < kAhead; ++i) ask_ahead(i);
  for (std::size_t i = 0; i < selected.size(); ++i) {
    ask_ahead(i + kAhead);
    const Trade* t = selected[i];
    std::string_view key = metrics::trade_day_key(*t);
    if (day == days.end() || day->first != key) {
      if (!metrics::trade_day_date(*t)) continue;
      day = days.try_emplace(key).first;
    }
    day_trades.push_back(t);
    const PlanAnswer answer = plan_answer(*t);
    plan.add(answer);
    day->second.add(answer);
    if (is_journalled(*t)) ++journalled;
    if (auto slot = mindset_slot(*t)) ++mindset_counts[*slot];
  }

  const metrics::DisciplineScore discipline = metrics::discipline_score(day_trades, strategies, index);
  ProcessFigures figures;
  if (discipline.score && std::isfinite(*discipline.score)) figures.discipline_score = discipline.score;

  std::vector<metrics::TradePnl> clean, with_mistakes;
  std::array<std::vector<metrics::TradePnl>, 4> by_mindset;
  std::vector<std::optional<std::size_t>> mindsets;
  mindsets.reserve(resolved.size());
  for (const metrics::TradePnl& tp : resolved) {
    if (is_clean_trade(*tp.trade)) clean.push_back(tp);
    if (!tp.trade->mistakes.empty()) with_mistakes.push_back(tp);
    mindsets.push_back(mindset_slot(*tp.trade));
    if (mindsets.back()) by_mindset[*mindsets.back()].push_back(tp);
  }
  const GroupStats clean_stats = group_stats(clean);

  out.key("daily");
  write_daily(out, days);
  out.key("mindsetStats").begin_array();
  for (std::size_t i = 0; i < kMindsets.size(); ++i) {
    out.begin_object();
    write_group_stats_members(out, group_stats(by_mindset[i]));
    out.key("mindset").string(kMindsets[i]);
    out.end_object();
  }
  out.end_array();
  out.key("journalled").integer(journalled);
  out.key("trades").integer(plan.trades);
  out.key("planAnswered").integer(plan.answered());
  out.key("plan").begin_object();
  out.key("yes").integer(plan.yes);
  out.key("partly").integer(plan.partly);
  out.key("no").integer(plan.no);
  out.end_object();
  out.key("disciplineScore");
  number_or_null(out, figures.discipline_score);
  out.key("disciplineParts");
  const boost::json::object discipline_json = metrics::discipline_score_to_json(discipline);
  if (const auto* parts = discipline_json.if_contains("parts")) out.value(*parts);
  else out.null();
  out.key("clean");
  write_group(out, clean_stats);
  out.key("withMistakes");
  write_group(out, group_stats(with_mistakes));
  out.key("mistakes");
  write_mistake_rows(out, mistake_rows(resolved, clean_stats, labels));
  out.key("mindset");
  write_mindset(out, mindset_counts, resolved, mindsets);
  out.key("confluences");
  write_confluences(out, resolved, strategies);
  out.key("minimumSample").integer(kMinimumSample);
  return figures;
}

}  // namespace quillmark::core::dashboard
