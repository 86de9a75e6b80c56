// The goals calendar: how each day of one month went for the daily goals (all kept, some,
// none, still open today, nothing asked, or still ahead), each day's goals with their
// states and weights, and the month's totals. Weekly and monthly goals are not part of it.
#pragma once

#include <boost/json/fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/goals/evaluation.h"
#include "core/goals/inputs.h"

namespace quillmark::core::goals {

// A daily goal that counted on a day (notApplicable ones are left out).
struct CalendarGoal {
  std::string id;
  std::string kind;
  std::string label;
  bool custom = false;
  std::int64_t weight = 0;  // of its version in effect
  GoalState state = GoalState::NotDone;
};

struct CalendarDay {
  std::string date;  // YYYY-MM-DD, also its daily period key
  unsigned day = 0;  // of the month
  // "future", "complete", "partial", "missed", "open" or "none".
  std::string_view state;
  bool today = false;
  bool weekend_off = false;  // a Saturday or Sunday while daily goals skip weekends
  std::int64_t done = 0;
  std::int64_t failed = 0;  // failed or late
  std::int64_t total = 0;   // every goal that counted
  std::int64_t points = 0;  // weights of the done goals
  std::int64_t points_total = 0;
  std::vector<CalendarGoal> goals;
};

struct GoalsCalendar {
  std::string month;  // YYYY-MM
  std::string label;  // "February 2024"
  std::string today;  // YYYY-MM-DD
  unsigned weekday_offset = 0;  // weekday of the first day, Monday 0 to Sunday 6
  std::vector<CalendarDay> days;
  std::int64_t done = 0;
  std::int64_t total = 0;
  std::optional<double> percent;  // done / total x 100 rounded to a whole number; none without goals
  std::int64_t complete_days = 0;
  std::int64_t applicable_days = 0;  // days on which any goal counted
  bool has_daily_goals = false;      // any daily goal in effect today
  std::string previous;              // the month before
  std::optional<std::string> next;   // the month after, once it has begun
};

// The calendar of the month (none: today's month). Fails with the period's own error for a
// month key that does not read ("Invalid monthly period: 2024-2").
Result<GoalsCalendar> calendar(std::optional<std::string_view> month_key, const GoalInputs& inputs);

// The reply object, keys in the order the goals page reads them: "month", "label", "today",
// "weekdayOffset", "days" (each "date", "day", "state", "today", "weekendOff", "done",
// "failed", "total", "points", "pointsTotal", "goals" of "id", "kind", "label", "custom",
// "weight", "state"), "done", "total", "percent" (a decimal number or null),
// "completeDays", "applicableDays", "hasDailyGoals", "previous", "next" (null until the
// next month has begun).
boost::json::object calendar_json(const GoalsCalendar& calendar);

}  // namespace quillmark::core::goals
