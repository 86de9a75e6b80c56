/*
 * Builds one month of daily-goal results and turns it into the reply object. The month is walked
 * day by day: each goal in effect on that day is given a state, the states are counted for the
 * day, and the day's counts are added to the month's. One context built from the inputs serves the
 * whole walk, and the JSON step only copies what was computed.
 */
#include "core/goals/calendar.h"

#include <boost/json.hpp>

#include <cmath>

#include "core/goals/periods.h"
#include "core/wall_clock.h"

namespace quillmark::core::goals {

namespace {

using std::chrono::year_month_day;

// The order of the tests matters: a total of 0 must be caught before done == total, which 0 == 0
// would satisfy as complete. Today stays open while goals are merely not done, but one failed or
// late goal settles it: 2 done and 1 failed of 4 reads "partial" already today.
std::string_view day_state(const CalendarDay& d, year_month_day date, year_month_day today) {
  if (date > today) return "future";
  if (d.total == 0) return "none";
  if (d.done == d.total) return "complete";
  const bool settled = date < today || d.failed > 0;
  if (!settled) return "open";
  return d.done > 0 ? "partial" : "missed";
}

}  // namespace

Result<GoalsCalendar> calendar(std::optional<std::string_view> month_key, const GoalInputs& inputs) {
  GoalsCalendar out;
  out.month = month_key ? std::string(*month_key) : period_key("monthly", inputs.today);
  auto span = period_span("monthly", out.month);
  if (!span) return fail(std::move(span.error()));
  out.label = period_label("monthly", out.month);
  out.today = format_date(inputs.today);
  // The ISO encoding runs from Monday 1 to Sunday 7; February 2024 began on a Thursday, so 4 - 1
  // gives 3.
  out.weekday_offset = std::chrono::weekday{std::chrono::sys_days{span->start}}.iso_encoding() - 1;

  const GoalContext context = build_goal_context(inputs);
  for (year_month_day d = span->start; d <= span->end; d = add_days(d, 1)) {
    CalendarDay day;
    day.date = format_date(d);
    day.day = static_cast<unsigned>(d.day());
    day.today = d == inputs.today;
    day.weekend_off = !inputs.weekends_allowed && is_weekend(d);
    // Goals and weights are looked up for d itself, not for today.
    for (const WeightedGoal& g : goals_in_effect(inputs, "daily", d)) {
      const GoalState state = goal_state(context, *g.goal, day.date, d, d);
      if (state == GoalState::NotApplicable) continue;
      ++day.total;
      day.points_total += g.weight;
      if (state == GoalState::Done) {
        ++day.done;
        day.points += g.weight;
      } else if (state == GoalState::Failed || state == GoalState::Late) {
        ++day.failed;
      }
      day.goals.push_back(
          {g.goal->id, g.goal->kind, g.goal->label, g.goal->is_custom(), g.weight, state});
    }
    // Needs the finished counts, so it follows the goal loop.
    day.state = day_state(day, d, inputs.today);
    // A day on which no goal counted is still listed but leaves the month's totals alone.
    if (day.total > 0) {
      ++out.applicable_days;
      if (day.done == day.total) ++out.complete_days;
      out.done += day.done;
      out.total += day.total;
    }
    out.days.push_back(std::move(day));
  }

  // Without goals the percent stays empty instead of dividing by zero; 7 of 9 gives 78.
  if (out.total > 0)
    out.percent = std::round(static_cast<double>(out.done) * 100.0 / static_cast<double>(out.total));
  out.has_daily_goals = !goals_in_effect(inputs, "daily", inputs.today).empty();
  out.previous = period_key("monthly", add_days(span->start, -1));
  // For February 2024 the next month appears once today is 1 March 2024 or later.
  if (const year_month_day following = next_month_start(span->start); inputs.today >= following)
    out.next = period_key("monthly", following);
  return out;
}

boost::json::object calendar_json(const GoalsCalendar& c) {
  namespace bj = boost::json;
  bj::array days;
  days.reserve(c.days.size());
  for (const CalendarDay& d : c.days) {
    bj::array goals;
    for (const CalendarGoal& g : d.goals)
      goals.push_back(bj::object{{"id", g.id},
                                 {"kind", g.kind},
                                 {"label", g.label},
                                 {"custom", g.custom},
                                 {"weight", g.weight},
                                 {"state", goal_state_word(g.state)}});
    days.push_back(bj::object{{"date", d.date},
                              {"day", d.day},
                              {"state", d.state},
                              {"today", d.today},
                              {"weekendOff", d.weekend_off},
                              {"done", d.done},
                              {"failed", d.failed},
                              {"total", d.total},
                              {"points", d.points},
                              {"pointsTotal", d.points_total},
                              {"goals", std::move(goals)}});
  }
  bj::object o;
  o["month"] = c.month;
  o["label"] = c.label;
  o["today"] = c.today;
  o["weekdayOffset"] = c.weekday_offset;
  o["days"] = std::move(days);
  o["done"] = c.done;
  o["total"] = c.total;
  o["percent"] = c.percent ? bj::value(*c.percent) : bj::value(nullptr);
  o["completeDays"] = c.complete_days;
  o["applicableDays"] = c.applicable_days;
  o["hasDailyGoals"] = c.has_daily_goals;
  o["previous"] = c.previous;
  o["next"] = c.next ? bj::value(*c.next) : bj::value(nullptr);
  return o;
}

}  // namespace quillmark::core::goals
