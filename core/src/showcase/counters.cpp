/*
 * Recomputes, from the trades, recaps and goals passed in, how far each tiered achievement has
 * come and on which date each step was reached. count_tiered_progress sets the caps first, then
 * runs the passes, which report their counts to mark_progress; that appends dated marks up to the
 * cap. Marks are never taken back, so a broken run leaves its best length standing. The passes
 * need the day map in date order, because a step takes the date on which its count is first
 * reached.
 */
#include "core/showcase/counters.h"

#include <algorithm>
#include <chrono>
#include <set>

#include "core/goals/periods.h"
#include "core/metrics/day_key.h"
#include "core/recaps/execution_level.h"
#include "core/showcase/catalogue.h"
#include "core/text.h"
#include "core/trade.h"
#include "core/trade_journal.h"

namespace quillmark::core::showcase {

using std::chrono::sys_days;

namespace {

// The passes look up their entries by these same spellings; an id that differs would open a second
// entry without the catalogue's cap.
constexpr std::string_view kTieredIds[] = {"clean-execution", "goal-getter",  "journaler",        "mistake-hunter",
                                           "plan-follower",   "recap-ritual", "rule-keeper",      "screenshot-pro",
                                           "stop-respecter",  "strategy-builder", "streak"};

// Gold is the highest threshold, so steps beyond it could not unlock anything more. A one-off or
// unknown id gets 1.
std::uint64_t cap_of(std::string_view id) {
  for (const AchievementDef& def : achievements())
    if (def.id == id) return def.tiered ? def.gold : 1;
  return 1;
}

// "yes" counts; "partly" and "no" do not; no answer falls back on the older risk answer.
bool followed_plan(const Trade& t) {
  if (t.plan_followed == "yes") return true;
  if (t.plan_followed == "partly" || t.plan_followed == "no") return false;
  return t.risk_followed == true;
}

bool broke_rule(const Trade& t, const std::set<std::int64_t>& violated) {
  // A recorded violation outranks the trader's answer: the row counts as broken even when the plan
  // was answered "yes". An answer of "partly" without a violation is neutral, neither a broken
  // rule here nor a followed plan above.
  if (violated.contains(t.row_index)) return true;
  if (t.plan_followed == "no") return true;
  if (t.plan_followed == "yes" || t.plan_followed == "partly") return false;
  return t.risk_followed == false;
}

// The last representable day of a date text: years past 9999 do not write as YYYY-MM-DD.
bool in_calendar(Date d) { return d.ok() && d.year() >= std::chrono::year(0) && d.year() <= std::chrono::year(9999); }

void trade_pass(const DayMap& days, TierProgressMap& out) {
  TierProgress& journaler = out["journaler"];
  TierProgress& plan = out["plan-follower"];
  TierProgress& clean = out["clean-execution"];
  TierProgress& stops = out["stop-respecter"];
  TierProgress& builder = out["strategy-builder"];
  std::uint64_t journalled = 0, followed = 0, clean_count = 0, stop_count = 0, built = 0;
  // std::less<> allows lookups by string_view, so a string is built only when a strategy is first
  // seen.
  std::map<std::string, std::uint64_t, std::less<>> per_strategy;
  for (const auto& [day, trades] : days) {
    for (const Trade* t : trades) {
      std::string_view date = metrics::trade_day_key(*t);
      bool is_journalled_trade = is_journalled(*t);
      // The count is raised before it is passed, so it includes this trade: the 25th journalled
      // trade adds the 25th mark under its own date.
      if (is_journalled_trade) mark_progress(journaler, ++journalled, date);
      if (followed_plan(*t)) mark_progress(plan, ++followed, date);
      if (is_journalled_trade) {
        auto level = recaps::trade_level(*t, true);
        // The level record and the level inside it can each be absent; such a trade does not count
        // as clean.
        if (level && level->level && *level->level >= 4) mark_progress(clean, ++clean_count, date);
      }
      if (t->initial_stop) mark_progress(stops, ++stop_count, date);
      std::string_view setup = text::trim(t->setup);
      if (!setup.empty()) {
        auto it = per_strategy.find(setup);
        if (it == per_strategy.end()) it = per_strategy.emplace(std::string(setup), 0).first;
        // Testing for exactly 20 counts a strategy once, on its twentieth trade. If two strategies
        // get there on 3 May and 9 June, marks 1 and 2 carry those dates.
        if (++it->second == 20) mark_progress(builder, ++built, date);
      }
    }
  }
}

void day_pass(const ShowcaseInputs& inputs, const DayMap& days, TierProgressMap& out) {
  TierProgress& streak = out["streak"];
  TierProgress& keeper = out["rule-keeper"];
  std::uint64_t streak_run = 0, keeper_run = 0;
  for (const auto& [day, trades] : days) {
    bool all = std::all_of(trades.begin(), trades.end(), [](const Trade* t) { return is_journalled(*t); });
    // One unjournalled trade ends both runs, so a rule-keeper run also needs fully journalled
    // days. Days that are not in the map are never visited and neither extend nor end a run.
    if (!all) {
      streak_run = keeper_run = 0;
    } else {
      ++streak_run;
      bool broke = std::any_of(trades.begin(), trades.end(),
                               [&](const Trade* t) { return broke_rule(*t, inputs.violations.violated_rows); });
      keeper_run = broke ? 0 : keeper_run + 1;
    }
    std::string date = date_text(day);
    // A run adds marks only once it passes the longest one before it: after a run of 3, a later
    // run of 5 adds marks 4 and 5 with its own dates.
    mark_progress(streak, streak_run, date);
    mark_progress(keeper, keeper_run, date);
  }
}

void recap_pass(const ShowcaseInputs& inputs, TierProgressMap& out) {
  TierProgress& ritual = out["recap-ritual"];
  std::uint64_t run = 0;
  std::optional<Date> previous;
  for (const auto& [first, recap] : dated_recaps_of_period(inputs.goal_inputs.recaps, "weekly")) {
    // Weeks are consecutive when their first days lie exactly 7 days apart. Starts on 1, 8 and 22
    // January give runs of 1, 2 and 1.
    run = previous && sys_days(first) - sys_days(*previous) == std::chrono::days(7) ? run + 1 : 1;
    previous = first;
    mark_progress(ritual, run, recap_date_key(*recap), std::pair<std::string, std::string>{"weekly", recap->period_key});
  }
}

void week_pass(const ShowcaseInputs& inputs, const DayMap& days, const goals::GoalContext& context,
               TierProgressMap& out) {
  TierProgress& getter = out["goal-getter"];
  // The set reduces several trading days of one week to a single key, so no week is counted twice.
  std::set<std::string> keys;
  for (const auto& [day, trades] : days) keys.insert(goals::week_key(day));
  std::uint64_t count = 0;
  for (const std::string& key : keys) {
    auto span = goals::period_span("weekly", key);
    // A week counts only once its last day is before today; on that last day itself its goals are
    // still open.
    if (!span || !(span->end < inputs.goal_inputs.today)) continue;
    auto goals_count = goals::count_period_goals(context, "weekly", key);
    // Without the test for at least one applicable goal, a week with none would pass as 0 of 0
    // done. The weeks that pass are added up and need not be consecutive.
    if (!goals_count || goals_count->applicable < 1 || goals_count->done != goals_count->applicable) continue;
    mark_progress(getter, ++count, date_text(span->end), std::pair<std::string, std::string>{"weekly", key});
  }
}

// For each length k from 1 to the cap, finds the first date on which some tagged mistake had
// stayed away for k days. Each tagged day opens a gap that lasts until the same mistake is tagged
// again, and a gap of at least k days reaches length k on its tagged day plus k.
void mistake_pass(const ShowcaseInputs& inputs, const DayMap& days, TierProgressMap& out) {
  TierProgress& hunter = out["mistake-hunter"];
  std::map<std::string_view, std::vector<Date>> tagged;  // mistake -> its days, ascending
  for (const auto& [day, trades] : days)
    for (const Trade* t : trades)
      for (const std::string& m : t->mistakes) {
        std::vector<Date>& list = tagged[m];
        // Several trades of one day can carry the same mistake. Days arrive in order, so comparing
        // with the last entry is enough to keep each day once.
        if (list.empty() || list.back() != day) list.push_back(day);
      }
  // (gap, tagged day) of every tagged day.
  std::vector<std::pair<std::int64_t, Date>> gaps;
  const sys_days today = sys_days(inputs.goal_inputs.today);
  for (const auto& [mistake, list] : tagged)
    for (std::size_t i = 0; i < list.size(); ++i) {
      // The latest tag of a mistake has no successor, so its gap is still running and is measured
      // up to today.
      sys_days until = i + 1 < list.size() ? sys_days(list[i + 1]) : today;
      gaps.emplace_back((until - sys_days(list[i])).count(), list[i]);
    }
  // With the longest gaps first, the sweep below can take them in one pass with a single moving
  // index.
  std::sort(gaps.begin(), gaps.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  // earliest[k]: the earliest tagged day whose gap is at least k.
  std::vector<std::optional<Date>> earliest(hunter.cap + 1);
  std::optional<Date> best;
  std::size_t next = 0;
  // Going down from the cap, each smaller k admits more gaps, and `best` keeps the earliest day
  // among those admitted so far. The unsigned k reaches 0 and stops the loop there without
  // wrapping.
  for (std::uint64_t k = hunter.cap; k >= 1; --k) {
    while (next < gaps.size() && gaps[next].first >= static_cast<std::int64_t>(k)) {
      if (!best || gaps[next].second < *best) best = gaps[next].second;
      ++next;
    }
    earliest[k] = best;
  }
  for (std::uint64_t k = 1; k <= hunter.cap; ++k) {
    // A length that no gap reaches rules out every longer one too, so the marks end here without
    // holes.
    if (!earliest[k]) break;
    // With one mistake tagged on 1 and 11 March and today 16 March, the gaps are 10 and 5. Lengths
    // 1 to 10 all count from 1 March, so mark 7 is dated 8 March, and length 11 has no mark.
    Date reached = Date(sys_days(*earliest[k]) + std::chrono::days(k));
    // A day past the calendar's range cannot be written as a date: the mark is dropped.
    if (!in_calendar(reached)) break;
    mark_progress(hunter, k, date_text(reached));
  }
}

}  // namespace

void mark_progress(TierProgress& progress, std::uint64_t count, std::string_view date,
                   const std::optional<std::pair<std::string, std::string>>& reference) {
  // The mark at index k-1 belongs to count k. A count that jumps ahead fills all the steps between
  // with the same date and reference, and one at or below the present size adds nothing.
  const std::uint64_t target = std::min(progress.cap, count);
  while (progress.marks.size() < target) progress.marks.push_back({std::string(date), reference});
}

// For callers without a goal context; the other overload takes one already built, which saves
// building it again.
TierProgressMap count_tiered_progress(const ShowcaseInputs& inputs, const DayMap& days) {
  return count_tiered_progress(inputs, days, goals::build_goal_context(inputs.goal_inputs));
}

TierProgressMap count_tiered_progress(const ShowcaseInputs& inputs, const DayMap& days,
                                      const goals::GoalContext& context) {
  TierProgressMap out;
  // Creates every entry with its cap before the passes run, since mark_progress and mistake_pass
  // both read the cap. An achievement without progress still appears, with no marks.
  for (std::string_view id : kTieredIds) out[std::string(id)].cap = cap_of(id);
  trade_pass(days, out);
  day_pass(inputs, days, out);
  recap_pass(inputs, out);
  week_pass(inputs, days, context, out);
  mistake_pass(inputs, days, out);
  // Only the total number of screenshots is used, so every mark here carries today's date.
  mark_progress(out["screenshot-pro"], inputs.screenshots, date_text(inputs.goal_inputs.today));
  return out;
}

// The written date wins; without one the recap is dated to the last day of its period, and a
// period key that does not read gives an empty text.
std::string recap_date_key(const goals::Recap& recap) {
  if (recap.written) return *recap.written;
  auto span = goals::period_span(recap.period, recap.period_key);
  return span ? date_text(span->end) : std::string();
}

// Keeps open recaps as well as closed ones. The pointers lead into the caller's span, and recaps
// with equal keys stay in their given order.
std::vector<const goals::Recap*> daily_recaps_by_key(std::span<const goals::Recap> recaps) {
  std::vector<const goals::Recap*> out;
  for (const goals::Recap& r : recaps)
    if (r.period == "daily") out.push_back(&r);
  std::stable_sort(out.begin(), out.end(),
                   [](const goals::Recap* a, const goals::Recap* b) { return a->period_key < b->period_key; });
  return out;
}

std::vector<std::pair<Date, const goals::Recap*>> dated_recaps_of_period(std::span<const goals::Recap> recaps,
                                                                         std::string_view period) {
  std::vector<std::pair<Date, const goals::Recap*>> out;
  for (const goals::Recap& r : recaps) {
    if (r.period != period || !r.is_closed()) continue;
    // A closed recap whose key does not read has no place in time and is left out, so recap_pass
    // only meets recaps with a real first day.
    if (auto span = goals::period_span(period, r.period_key)) out.emplace_back(span->start, &r);
  }
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return out;
}

}  // namespace quillmark::core::showcase
