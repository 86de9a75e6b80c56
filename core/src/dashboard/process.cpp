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
#include "core/metrics/short_text.h"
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
  // Most trades carry neither a mindset nor an emotion word.
  if (t.mindset.empty() && t.emotional_state.empty()) return std::nullopt;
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

// What the groups read of one resolved trade, gathered while the trade is read for the rest.
struct Fact {
  double pnl = 0;
  std::int64_t row_index = 0;
  std::int8_t outcome = 0;     // 1 win, -1 loss, 0 breakeven or none
  std::int8_t mindset = -1;    // its slot in kMindsets, -1 none
  std::int8_t checklist = -1;  // 1 every item of its strategy's checklist ticked, 0 fewer, -1 no checklist
  bool clean = false;
  bool tagged = false;  // carries a mistake tag
};

std::int8_t outcome_sign(const Trade& t) {
  auto o = trade_outcome(t);
  return o == Outcome::Win ? 1 : o == Outcome::Loss ? -1 : 0;
}

// Count, net, average and win rate from the sum and the counts.
void settle(GroupStats& g, double sum) {
  g.net = round_places(sum, 2);
  if (!std::isfinite(g.net)) g.net = std::nan("");
  g.win_rate = share(g.wins, g.wins + g.losses);
  if (g.count > 0) g.average = round_places(sum / static_cast<double>(g.count), 2);
}

void add_fact(GroupStats& g, double& sum, const Fact& f) {
  ++g.count;
  sum += f.pnl;
  if (f.outcome > 0) ++g.wins;
  else if (f.outcome < 0) ++g.losses;
  g.row_indices.push_back(f.row_index);
}

// group_stats of the facts that `member` takes, in their order.
template <class Member>
GroupStats facts_group(std::span<const Fact> facts, Member member) {
  GroupStats g;
  double sum = 0;
  for (const Fact& f : facts)
    if (member(f)) add_fact(g, sum, f);
  settle(g, sum);
  return g;
}

// The checklist of each trade's strategy (by its trimmed setup), looked up once per run of
// trades with the same setup text.
class ChecklistMemo {
 public:
  explicit ChecklistMemo(const std::vector<Strategy>& strategies) : lists_(strategy_checklists(strategies)) {}

  // 1 when the trade ticked every item of its strategy's checklist, 0 when not, -1 when its
  // strategy has no checklist.
  std::int8_t verdict(const Trade& t) {
    if (lists_.empty()) return -1;
    if (!primed_ || !metrics::same_text(t.setup, last_text_)) {
      auto it = lists_.find(text::trim(t.setup));
      last_ = it == lists_.end() ? nullptr : &it->second;
      last_text_ = t.setup;
      primed_ = true;
    }
    if (!last_) return -1;
    const auto& ticked = t.confluences;
    return std::all_of(last_->begin(), last_->end(),
                       [&](const std::string& item) {
                         return std::find(ticked.begin(), ticked.end(), item) != ticked.end();
                       })
               ? 1
               : 0;
  }

 private:
  StrategyChecklists lists_;
  bool primed_ = false;
  std::string_view last_text_;
  const std::vector<std::string>* last_ = nullptr;
};

// Mistake tag -> the facts of its trades (a tag listed twice on one trade counted once);
// the map keeps the tags in byte order.
using MistakeMembers = std::map<std::string, std::vector<std::uint32_t>, std::less<>>;

void add_mistakes(MistakeMembers& by_id, const std::vector<std::string>& tags, std::uint32_t fact) {
  for (const std::string& id : tags) {
    auto it = by_id.find(id);
    if (it == by_id.end()) it = by_id.emplace(id, std::vector<std::uint32_t>{}).first;
    if (it->second.empty() || it->second.back() != fact) it->second.push_back(fact);
  }
}

std::vector<MistakeRow> mistake_rows(std::span<const Fact> facts, const MistakeMembers& by_id,
                                     const GroupStats& clean, const mistakes::MistakeLabels& labels) {
  std::vector<MistakeRow> rows;
  rows.reserve(by_id.size());
  for (const auto& [id, members] : by_id) {
    MistakeRow row;
    double sum = 0;
    row.stats.row_indices.reserve(members.size());
    for (std::uint32_t i : members) add_fact(row.stats, sum, facts[i]);
    settle(row.stats, sum);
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
// resolved ones split by whether the resolved trade before lost.
void write_mindset(json::Writer& out, const std::array<std::int64_t, 4>& counts, std::span<const Fact> facts) {
  std::int64_t answered = 0;
  for (std::int64_t c : counts) answered += c;
  struct Side {
    std::int64_t count = 0;
    std::int64_t tilt = 0;
  } after_loss, otherwise;
  bool lost = false;
  for (const Fact& f : facts) {
    if (f.mindset >= 0) {
      Side& side = lost ? after_loss : otherwise;
      ++side.count;
      if (is_tilt(static_cast<std::size_t>(f.mindset))) ++side.tilt;
    }
    // Every resolved trade moves the flag, with or without a mindset, across days too.
    lost = f.outcome < 0;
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

// Trades of a strategy with a checklist that ticked all of it against those that ticked fewer.
void write_confluences(json::Writer& out, std::span<const Fact> facts) {
  GroupStats all_stats = facts_group(facts, [](const Fact& f) { return f.checklist == 1; });
  GroupStats fewer_stats = facts_group(facts, [](const Fact& f) { return f.checklist == 0; });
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
  // As recaps::plan_answer reads it, with the words compared in place.
  const std::string_view plan = t.plan_followed;
  if (metrics::same_text(plan, "yes")) return PlanAnswer::Yes;
  if (metrics::same_text(plan, "partly")) return PlanAnswer::Partly;
  if (metrics::same_text(plan, "no")) return PlanAnswer::No;
  if (t.risk_followed) return *t.risk_followed ? PlanAnswer::Yes : PlanAnswer::No;
  return PlanAnswer::None;
}

bool is_clean_trade(const Trade& t) { return t.mistakes.empty() && plan_answer(t) == PlanAnswer::Yes; }

GroupStats group_stats(std::span<const metrics::TradePnl> trades) {
  GroupStats g;
  g.row_indices.reserve(trades.size());
  double sum = 0;
  for (const metrics::TradePnl& tp : trades)
    add_fact(g, sum, Fact{tp.pnl, tp.trade->row_index, outcome_sign(*tp.trade)});
  settle(g, sum);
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
  PlanCounts plan;
  std::int64_t journalled = 0;
  std::array<std::int64_t, 4> mindset_counts{};
  const metrics::DisciplineRules rules(strategies, index);
  metrics::DisciplineTally discipline_tally;
  ChecklistMemo checklists(strategies);
  // The resolved trades' facts and mistake tags, gathered as the selection is read: the
  // resolved trades are the dated selected ones with a P&L, in the selection's order.
  std::vector<Fact> facts;
  facts.reserve(resolved.size());
  MistakeMembers mistake_members;
  auto fact_of = [&](const metrics::TradePnl& tp, PlanAnswer answer, std::optional<std::size_t> slot) {
    const Trade& t = *tp.trade;
    Fact f{tp.pnl, t.row_index, outcome_sign(t)};
    if (slot) f.mindset = static_cast<std::int8_t>(*slot);
    f.checklist = checklists.verdict(t);
    f.tagged = !t.mistakes.empty();
    f.clean = !f.tagged && answer == PlanAnswer::Yes;
    if (f.tagged) add_mistakes(mistake_members, t.mistakes, static_cast<std::uint32_t>(facts.size()));
    facts.push_back(f);
  };
  std::size_t next_resolved = 0;
  // Day key -> that day's plan answers. The selection comes ordered by day, so the day
  // just used is nearly always the one asked for next.
  std::map<std::string_view, PlanCounts> days;
  auto day = days.end();
  // The members each trade is read for, asked for some trades ahead.
  constexpr std::size_t kAhead = 10;
  auto ask_ahead = [&](std::size_t i) {
    if (i >= selected.size()) return;
    const Trade& t = *selected[i];
    prefetch_members(t.notes, t.emotional_state, t.thesis, t.execution, t.plan_followed, t.mindset, t.day, t.account,
                     t.setup, t.mistakes, t.outcome, t.risk_followed);
  };
  for (std::size_t i = 0; i < kAhead; ++i) ask_ahead(i);
  for (std::size_t i = 0; i < selected.size(); ++i) {
    ask_ahead(i + kAhead);
    const Trade* t = selected[i];
    std::string_view key = metrics::trade_day_key(*t);
    if (day == days.end() || !metrics::same_text(day->first, key)) {
      if (!metrics::trade_day_date(*t)) continue;
      day = days.try_emplace(key).first;
    }
    const PlanAnswer answer = plan_answer(*t);
    plan.add(answer);
    day->second.add(answer);
    if (is_journalled(*t)) ++journalled;
    const auto slot = mindset_slot(*t);
    if (slot) ++mindset_counts[*slot];
    discipline_tally.add(rules.marks(*t));
    if (next_resolved < resolved.size() && resolved[next_resolved].trade == t)
      fact_of(resolved[next_resolved++], answer, slot);
  }
  if (next_resolved != resolved.size()) {
    // Resolved trades that are not the selection's own, in its order: read them apart.
    facts.clear();
    mistake_members.clear();
    for (const metrics::TradePnl& tp : resolved) fact_of(tp, plan_answer(*tp.trade), mindset_slot(*tp.trade));
  }

  const metrics::DisciplineScore discipline = discipline_tally.score();
  ProcessFigures figures;
  if (discipline.score && std::isfinite(*discipline.score)) figures.discipline_score = discipline.score;

  const GroupStats clean_stats = facts_group(facts, [](const Fact& f) { return f.clean; });

  out.key("daily");
  write_daily(out, days);
  out.key("mindsetStats").begin_array();
  for (std::size_t i = 0; i < kMindsets.size(); ++i) {
    out.begin_object();
    write_group_stats_members(
        out, facts_group(facts, [i](const Fact& f) { return f.mindset == static_cast<std::int8_t>(i); }));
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
  write_group(out, facts_group(facts, [](const Fact& f) { return f.tagged; }));
  out.key("mistakes");
  write_mistake_rows(out, mistake_rows(facts, mistake_members, clean_stats, labels));
  out.key("mindset");
  write_mindset(out, mindset_counts, facts);
  out.key("confluences");
  write_confluences(out, facts);
  out.key("minimumSample").integer(kMinimumSample);
  return figures;
}

}  // namespace quillmark::core::dashboard
