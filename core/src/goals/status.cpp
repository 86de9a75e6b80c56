/*
 * Turns one set of goal inputs into the JSON the goals screens show. build_goals_status makes a
 * single goal context, then hands it to period_goals three times and to recaps_due once, so their
 * figures rest on the same trades, recaps and today. period_goals settles the period's span first,
 * then takes the state of each goal in effect and adds the states up into counts and points.
 * Nothing is kept between calls. A period that does not read is an error in period_goals, while
 * recaps_due skips it.
 */
#include "core/goals/status.h"

#include <boost/json.hpp>

#include <map>
#include <string>

#include "core/goals/commitment.h"
#include "core/goals/periods.h"
#include "core/goals/recaps.h"
#include "core/goals/records.h"
#include "core/goals/summary.h"
#include "core/trade_journal.h"
#include "core/wall_clock.h"

namespace quillmark::core::goals {

namespace {

namespace bj = boost::json;
using std::chrono::year_month_day;

// The journal goal's trades still waiting for a review, per account in byte order.
bj::value pending_reviews(const GoalContext& context, year_month_day day) {
  // The map's keys are views into the trades' account texts, so the trades must stay alive until
  // the JSON is built. A day without trades and a day with every trade journalled both give null,
  // never an empty array.
  auto it = context.trades_by_day().find(day);
  if (it == context.trades_by_day().end()) return nullptr;
  std::map<std::string_view, std::int64_t> per_account;
  for (const Trade* t : it->second)
    if (!is_journalled(*t)) ++per_account[t->account];
  if (per_account.empty()) return nullptr;
  bj::array out;
  for (const auto& [account, count] : per_account) out.push_back(bj::object{{"accountId", account}, {"count", count}});
  return out;
}

// A missing recap and one not yet closed both give null; a closed recap without a rating still
// gives an object, with "rating" null.
bj::value closed_recap(const GoalContext& context, std::string_view kind, std::string_view key) {
  const Recap* r = context.recap(kind, key);
  if (!r || !r->is_closed()) return nullptr;
  bj::object o;
  o["rating"] = r->rating ? bj::value(*r->rating) : bj::value(nullptr);
  o["snippet"] = recap_snippet(recap_text(*r));
  o["legacy"] = r->legacy;
  o["updated"] = r->updated;
  return o;
}

struct DueRow {
  std::string_view period;
  std::string_view goal_kind;
};
// The row order is the reply order: weekly recaps come before monthly ones in recaps_due.
constexpr DueRow kDueRows[] = {{"weekly", "weeklyRecap"}, {"monthly", "monthlyReview"}};

}  // namespace

Result<bj::object> period_goals(const GoalContext& context, std::string_view kind, std::string_view key) {
  auto span = period_span(kind, key);
  if (!span) return fail(std::move(span.error()));
  const GoalInputs& in = context.inputs();
  const year_month_day start = span->start, end = span->end;

  bj::array entries;
  std::int64_t done = 0, failed = 0, total = 0, points = 0, points_total = 0;
  // Goals and their weights are asked for as of the period's last day, not its first day or today.
  for (const WeightedGoal& g : goals_in_effect(in, kind, end)) {
    const PersonalGoal& goal = *g.goal;
    const GoalState state = goal_state(context, goal, key, start, end);
    if (state == GoalState::Done) {
      ++done;
      points += g.weight;
    }
    if (state == GoalState::Failed || state == GoalState::Late) ++failed;
    // A goal that is NotApplicable is still listed but stays out of both totals. Example: weight 3
    // Done, weight 2 Late and weight 1 NotApplicable give done 1, failed 1, total 2, points 3 and
    // pointsTotal 5.
    if (state != GoalState::NotApplicable) {
      ++total;
      points_total += g.weight;
    }
    bj::object e;
    e["id"] = goal.id;
    e["kind"] = goal.kind;
    e["label"] = goal.label;
    e["custom"] = goal.is_custom();
    e["weight"] = g.weight;
    e["state"] = goal_state_word(state);
    e["streak"] = goal.is_custom() ? bj::value(goal_streak(context, kind, goal.id)) : bj::value(nullptr);
    bj::value losing = nullptr;
    if (goal.kind == "reviewLosses") {
      const ReviewedLosses counted = count_reviewed_losses(context, start, end);
      if (counted.losses > 0) losing = bj::object{{"reviewed", counted.reviewed}, {"total", counted.losses}};
    }
    e["losing"] = std::move(losing);
    // Only the period's first day is searched for pending reviews, and a goal already Done skips
    // the search.
    e["pending"] = goal.kind == "journal" && state != GoalState::Done ? pending_reviews(context, start)
                                                                      : bj::value(nullptr);
    entries.push_back(std::move(e));
  }

  bj::object o;
  o["period"] = kind;
  o["key"] = key;
  o["label"] = period_label(kind, key);
  o["start"] = format_date(start);
  o["end"] = format_date(end);
  o["applicable"] = goal_applicable(context, kind, key, start, end);
  o["weekendOff"] = kind == "daily" && !in.weekends_allowed && is_weekend(start);
  o["current"] = start <= in.today && in.today <= end;
  o["goals"] = std::move(entries);
  o["done"] = done;
  o["failed"] = failed;
  o["total"] = total;
  // Without the total > 0 test, a period where no goal applied would be complete, since 0 equals
  // 0.
  o["complete"] = total > 0 && done == total;
  o["points"] = points;
  o["pointsTotal"] = points_total;
  o["summary"] = period_summary(in.trades, start, end, in.mistake_tag_labels);
  o["recap"] = closed_recap(context, kind, key);
  return o;
}

bj::array recaps_due(const GoalContext& context) {
  const GoalInputs& in = context.inputs();
  bj::array due;
  for (const DueRow& row : kDueRows) {
    bool asked = false;
    for (const WeightedGoal& g : goals_in_effect(in, row.period, in.today))
      if (g.goal->kind == row.goal_kind) asked = true;
    if (!asked) continue;
    const std::string current = period_key(row.period, in.today);
    auto current_span = period_span(row.period, current);
    if (!current_span) continue;
    // The day before the current period starts lies in the previous one, so its key names that
    // period. For 15 May the current month starts on 1 May, and 30 April gives April.
    const std::string previous = period_key(row.period, add_days(current_span->start, -1));
    for (const std::string& key : {previous, current}) {
      auto span = period_span(row.period, key);
      if (!span) continue;
      // The recap opens on the last weekday of the period. A month ending on Sunday 30 June opens
      // on Friday 28 June and, by the test below, stays due through 3 July.
      year_month_day opens = span->end;
      while (is_weekend(opens)) opens = add_days(opens, -1);
      if (in.today < opens || in.today > add_days(span->end, 3)) continue;
      if (!context.has_trade_between(span->start, span->end)) continue;
      const Recap* r = context.recap(row.period, key);
      if (r && r->is_closed()) continue;
      due.push_back(bj::object{{"period", row.period}, {"key", key}, {"label", period_label(row.period, key)}});
    }
  }
  return due;
}

Result<bj::object> build_goals_status(const GoalInputs& inputs, std::optional<std::string_view> day_key,
                                      std::optional<std::string_view> week_key_given,
                                      std::optional<std::string_view> month_key) {
  const GoalContext context = build_goal_context(inputs);
  const std::string today = format_date(inputs.today);
  const std::string current_week = week_key(inputs.today);
  const std::string current_month = period_key("monthly", inputs.today);
  // These views may point into the three local strings above, which therefore have to live until
  // the reply is built.
  const std::string_view day = day_key.value_or(today);
  const std::string_view week = week_key_given.value_or(current_week);
  const std::string_view month = month_key.value_or(current_month);

  bj::object o;
  o["today"] = today;
  o["currentWeek"] = current_week;
  o["currentMonth"] = current_month;
  const auto& days = context.trades_by_day();
  // Takes the first key as the earliest day, so trades_by_day has to stay in ascending day order.
  o["firstTradingDay"] = days.empty() ? bj::value(nullptr) : bj::value(format_date(days.begin()->first));
  bj::array goals;
  // A goal that is switched off is still listed; only one removed today or earlier is left out.
  for (const PersonalGoal& g : inputs.goals)
    if (goal_exists_on(g, inputs.today)) goals.push_back(goal_json(g));
  o["goals"] = std::move(goals);
  o["dayFocus"] = previous_focus_json(previous_focus(inputs.recaps, day, inputs.weekends_allowed));
  o["commitment"] = commitment_score(context);
  const std::pair<const char*, std::pair<std::string_view, std::string_view>> periods[] = {
      {"day", {"daily", day}}, {"week", {"weekly", week}}, {"month", {"monthly", month}}};
  // The array's order sets the order of the reply's keys. The first period that fails ends the
  // whole status with its error, and the parts already built are dropped.
  for (const auto& [name, period] : periods) {
    auto built = period_goals(context, period.first, period.second);
    if (!built) return fail(std::move(built.error()));
    o[name] = std::move(*built);
  }
  bj::object streaks;
  for (const char* kind : {"daily", "weekly", "monthly"}) {
    // Null means no goal of this kind is in effect today, which keeps it apart from a streak of 0.
    if (goals_in_effect(inputs, kind, inputs.today).empty())
      streaks[kind] = nullptr;
    else
      streaks[kind] = goal_streak(context, kind);
  }
  o["streaks"] = std::move(streaks);
  o["due"] = recaps_due(context);
  return o;
}

}  // namespace quillmark::core::goals
