/*
 * Judges personal goals for a day, week or month from trades, recaps and answers held in memory. A
 * GoalContext indexes those inputs once, goals_in_effect picks the goals and weights for a date,
 * and goal_state gives one goal's state after goal_applicable has let the period through.
 * period_completion, goal_streak and count_period_goals then fold these states into a weighted
 * fraction, a run of kept periods and a plain count. The context points into the inputs, so they
 * must outlive it and stay unchanged. A key must be passed with the start and end of its own
 * period.
 */
#include "core/goals/evaluation.h"

#include <algorithm>
#include <unordered_map>

#include "core/goals/periods.h"
#include "core/day_key.h"
#include "core/pnl.h"
#include "core/trade_journal.h"
#include "core/wall_clock.h"

namespace quillmark::core::goals {

namespace {

using std::chrono::year_month_day;

bool within(year_month_day d, year_month_day start, year_month_day end) { return start <= d && d <= end; }

}  // namespace

// No default case, so a compiler can warn when a new state lacks a word; the return at the end
// still covers values outside the enum.
std::string_view goal_state_word(GoalState state) {
  switch (state) {
    case GoalState::Done: return "done";
    case GoalState::Failed: return "failed";
    case GoalState::NotDone: return "notDone";
    case GoalState::Late: return "late";
    case GoalState::NotApplicable: break;
  }
  return "notApplicable";
}

// Stores addresses of the trades and recaps instead of copies, so adding to those lists afterwards
// could leave the context dangling. Trades without a readable day are left out of the index, and
// of two recaps with the same period and key the later one wins.
GoalContext::GoalContext(const GoalInputs& inputs) : inputs_(&inputs) {
  for (const Trade& t : inputs.trades)
    if (auto day = trade_day_date(t)) trades_by_day_[*day].push_back(&t);
  for (const Recap& r : inputs.recaps) recaps_[{r.period, r.period_key}] = &r;
  std::unordered_map<std::string_view, std::string_view> period_of;
  for (const PersonalGoal& g : inputs.goals) period_of.emplace(g.id, g.period);
  // The answer itself is ignored here: a "not done" marks the period as answered just as a "done"
  // does. Answers whose goal is not among the inputs are skipped, since their period kind is
  // unknown.
  for (const auto& [id_key, done] : inputs.checks) {
    auto period = period_of.find(id_key.first);
    if (period == period_of.end()) continue;
    const std::string& key = id_key.second;
    if (period->second == "daily") {
      if (auto date = parse_date(key)) daily_check_dates_.insert(*date);
    } else if (period->second == "weekly") {
      weekly_check_keys_.insert(key);
    } else if (period->second == "monthly") {
      monthly_check_keys_.insert(key);
    }
  }
}

const Recap* GoalContext::recap(std::string_view period, std::string_view key) const {
  auto it = recaps_.find({period, key});
  return it == recaps_.end() ? nullptr : it->second;
}

// A day is in the map only once a trade was added to it, so the first day on or after start
// settles the question.
bool GoalContext::has_trade_between(year_month_day start, year_month_day end) const {
  auto it = trades_by_day_.lower_bound(start);
  return it != trades_by_day_.end() && it->first <= end;
}

bool GoalContext::has_check(std::string_view kind, std::string_view key, year_month_day start) const {
  if (kind == "weekly") return weekly_check_keys_.contains(key);
  if (kind == "daily") return daily_check_dates_.contains(start);
  return monthly_check_keys_.contains(key);
}

GoalContext build_goal_context(const GoalInputs& inputs) { return GoalContext(inputs); }

std::vector<WeightedGoal> goals_in_effect(const GoalInputs& inputs, std::string_view kind, year_month_day date) {
  // A period still running ends in the future, so its goals are taken as they stand today: a week
  // ending on Sunday, asked about on Wednesday, uses Wednesday's versions. The weight comes from
  // the version too, so past periods keep the weight they had.
  const year_month_day asked = std::min(date, inputs.today);
  std::vector<WeightedGoal> out;
  for (const PersonalGoal& g : inputs.goals) {
    if (g.period != kind) continue;
    if (auto v = goal_version_at(g, asked); v.in_effect) out.push_back({&g, v.weight});
  }
  return out;
}

bool goal_applicable(const GoalContext& context, std::string_view kind, std::string_view key, year_month_day start,
                     year_month_day end) {
  const GoalInputs& in = context.inputs();
  // Tested before the trades, so with weekends off a Saturday does not apply even if it holds
  // trades or answers.
  if (kind == "daily" && !in.weekends_allowed && is_weekend(start)) return false;
  if (start > in.today) return false;
  if (context.has_trade_between(start, end)) return true;
  // Today's period applies before anything has happened in it; an earlier one needs a trade or an
  // answer to any goal of its kind.
  if (within(in.today, start, end)) return true;
  return context.has_check(kind, key, start);
}

GoalState recap_state(const GoalContext& context, std::string_view key, std::string_view kind) {
  const Recap* r = context.recap(kind, key);
  if (!r || !r->is_closed()) return GoalState::NotDone;
  return recap_is_late(*r) ? GoalState::Late : GoalState::Done;
}

// The last day that is still on time: a daily recap for 10 March is due by 11 March, and one for a
// week ending 10 March by 13 March.
year_month_day recap_due(std::string_view kind, year_month_day end) {
  return add_days(end, kind == "daily" ? 1 : 3);
}

// Without a readable written date, or with a key that names no period, a recap counts as on time.
bool recap_is_late(const Recap& recap) {
  auto span = period_span(recap.period, recap.period_key);
  if (!span || !recap.written) return false;
  auto written = parse_date(*recap.written);
  return written && *written > recap_due(recap.period, span->end);
}

ReviewedLosses count_reviewed_losses(const GoalContext& context, year_month_day start, year_month_day end) {
  ReviewedLosses out;
  const auto& days = context.trades_by_day();
  for (auto it = days.lower_bound(start); it != days.end() && it->first <= end; ++it) {
    for (const Trade* t : it->second) {
      if (trade_outcome(*t) != Outcome::Loss) continue;
      ++out.losses;
      if (is_journalled(*t)) ++out.reviewed;
    }
  }
  return out;
}

namespace {

// The weekly and monthly recap goals: a period with trades asks for its recap; one without
// asks for none, but a recap written anyway still counts.
GoalState period_recap_state(const GoalContext& context, const PersonalGoal& goal, std::string_view recap_kind,
                             std::string_view key, year_month_day start, year_month_day end) {
  if (context.has_trade_between(start, end)) return recap_state(context, key, recap_kind);
  const Recap* r = context.recap(goal.period, key);
  if (r && r->is_closed()) return recap_state(context, key, recap_kind);
  return GoalState::NotApplicable;
}

}  // namespace

GoalState goal_state(const GoalContext& context, const PersonalGoal& goal, std::string_view key,
                     year_month_day start, year_month_day end) {
  if (!goal_applicable(context, goal.period, key, start, end)) return GoalState::NotApplicable;
  const std::string& kind = goal.kind;
  if (kind == "journal") {
    // Looks at the start day alone, which is the whole period for a daily goal. One trade without
    // a journal entry leaves the day not done, and a day without trades asks for nothing.
    auto day = context.trades_by_day().find(start);
    if (day == context.trades_by_day().end() || day->second.empty()) return GoalState::NotApplicable;
    for (const Trade* t : day->second)
      if (!is_journalled(*t)) return GoalState::NotDone;
    return GoalState::Done;
  }
  if (kind == "dailyRecap") return recap_state(context, key, "daily");
  if (kind == "weeklyRecap") return period_recap_state(context, goal, "weekly", key, start, end);
  if (kind == "monthlyReview") return period_recap_state(context, goal, "monthly", key, start, end);
  if (kind == "reviewLosses") {
    const ReviewedLosses counted = count_reviewed_losses(context, start, end);
    if (counted.losses == 0) return GoalState::NotApplicable;
    return counted.reviewed < counted.losses ? GoalState::NotDone : GoalState::Done;
  }
  // Any other kind is decided by the stored answer, found by the exact text of the key.
  const GoalCheckMap& checks = context.inputs().checks;
  auto check = checks.find(std::pair<std::string, std::string>(goal.id, key));
  if (check == checks.end()) return GoalState::NotDone;
  return check->second ? GoalState::Done : GoalState::Failed;
}

std::optional<double> period_completion(const GoalContext& context, std::string_view kind, std::string_view key,
                                        year_month_day start, year_month_day end) {
  if (!goal_applicable(context, kind, key, start, end)) return std::nullopt;
  // An ended period counts unfinished goals against the trader, a running one leaves them out.
  // With weights 3 done, 2 failed and 1 not done, the result is 3/5 = 0.6 while running and 3/6 =
  // 0.5 afterwards.
  const bool running = end >= context.inputs().today;
  std::int64_t earned = 0, total = 0;
  for (const WeightedGoal& g : goals_in_effect(context.inputs(), kind, end)) {
    // A goal that starts within the period is not held to it.
    if (auto first = goal_start_date(*g.goal); first && *first > start) continue;
    switch (goal_state(context, *g.goal, key, start, end)) {
      case GoalState::Done:
        earned += g.weight;
        total += g.weight;
        break;
      case GoalState::Failed:
      case GoalState::Late:
        total += g.weight;
        break;
      case GoalState::NotDone:
        if (!running) total += g.weight;
        break;
      case GoalState::NotApplicable:
        break;
    }
  }
  // Nothing to judge is not the same as nothing kept: returning 0 here would pull down an average.
  if (total <= 0) return std::nullopt;
  return static_cast<double>(earned) / static_cast<double>(total);
}

std::int64_t goal_streak(const GoalContext& context, std::string_view kind, std::optional<std::string_view> goal_id) {
  const GoalInputs& in = context.inputs();
  const std::string current = period_key(kind, in.today);
  // Sorted newest first as text, which relies on the keys of one kind sorting in date order; the
  // comparisons with current rely on it as well. Periods with neither trades nor answers never
  // become candidates and so cannot end the streak.
  std::set<std::string, std::greater<>> candidates{current};
  for (const auto& [day, trades] : context.trades_by_day()) {
    if (day > in.today) break;
    candidates.insert(period_key(kind, day));
  }
  if (kind == "daily") {
    for (year_month_day d : context.daily_check_dates())
      if (auto key = format_date(d); key <= current) candidates.insert(std::move(key));
  } else {
    for (std::string_view key : kind == "weekly" ? context.weekly_check_keys() : context.monthly_check_keys())
      if (key <= current) candidates.emplace(key);
  }

  std::int64_t streak = 0;
  for (const std::string& key : candidates) {
    auto span = period_span(kind, key);
    if (!span) continue;
    bool any = false, all_done = true, broken = false;
    for (const WeightedGoal& g : goals_in_effect(in, kind, span->end)) {
      if (goal_id && g.goal->id != *goal_id) continue;
      const GoalState state = goal_state(context, *g.goal, key, span->start, span->end);
      if (state == GoalState::NotApplicable) continue;
      any = true;
      if (state == GoalState::Failed || state == GoalState::Late) broken = true;
      if (state != GoalState::Done) all_done = false;
    }
    // A period in which no goal applied neither adds to the streak nor ends it.
    if (!any) continue;
    if (all_done) {
      ++streak;
      continue;
    }
    // A failed or late goal ends the streak even in the running period, so this must come before
    // the check for today. With today unfinished, the two days before kept and the one before
    // those failed, the result is 2.
    if (broken) break;
    // Not yet kept: the running period can still be, so it does not end the streak.
    if (within(in.today, span->start, span->end)) continue;
    break;
  }
  return streak;
}

// Weights play no part here, and a late recap counts as applicable but not as done.
Result<GoalCount> count_period_goals(const GoalContext& context, std::string_view kind, std::string_view key) {
  auto span = period_span(kind, key);
  if (!span) return fail(std::move(span.error()));
  GoalCount count;
  for (const WeightedGoal& g : goals_in_effect(context.inputs(), kind, span->end)) {
    const GoalState state = goal_state(context, *g.goal, key, span->start, span->end);
    if (state == GoalState::NotApplicable) continue;
    ++count.applicable;
    if (state == GoalState::Done) ++count.done;
  }
  return count;
}

Result<GoalCount> count_period_goals(const GoalInputs& inputs, std::string_view kind, std::string_view key) {
  // Checking the key first spares indexing all inputs for a key that will be refused.
  auto span = period_span(kind, key);
  if (!span) return fail(std::move(span.error()));
  return count_period_goals(build_goal_context(inputs), kind, key);
}

}  // namespace quillmark::core::goals
