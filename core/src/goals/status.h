// The goals status: everything the goals screens show about the present in one reply:
// today's period keys, the personal goals, the focus carried over from the last daily
// recap, the Commitment score, the goals of one day, one week and one month with their
// states, points and trading figures, the streaks of fully kept periods, and the weekly
// and monthly recaps due now. Goals are workspace-wide: every account's trades count.
// Read-only; one goal context serves every figure.
#pragma once

#include <boost/json/fwd.hpp>

#include <optional>
#include <string_view>

#include "core/error.h"
#include "core/goals/evaluation.h"
#include "core/goals/inputs.h"

namespace quillmark::core::goals {

// The goals of one period: "period", "key" (as given), "label", "start", "end",
// "applicable", "weekendOff", "current", "goals" (each "id", "kind", "label", "custom",
// "weight", "state", "streak", "losing", "pending"), "done", "failed", "total", "complete",
// "points", "pointsTotal", "summary" (period_summary over every trade), "recap" ({"rating",
// "snippet", "legacy", "updated"} of a closed recap, else null). Fails with the period's
// own error for a kind or key that does not read.
Result<boost::json::object> period_goals(const GoalContext& context, std::string_view kind, std::string_view key);

// The weekly and monthly recaps due today ("period", "key", "label"): of the previous and
// the current week, then month, each one whose last weekday has come, that ended at most
// three days ago, saw a trade, and has no closed recap; only while a weekly recap goal,
// respectively monthly review goal, is in effect.
boost::json::array recaps_due(const GoalContext& context);

// The whole status, keys in this order: "today", "currentWeek", "currentMonth",
// "firstTradingDay", "goals", "dayFocus", "commitment", "day", "week", "month", "streaks",
// "due". A missing key stands for the period holding today; a given one is used as it is
// and fails only where its period is built, with that period's error.
Result<boost::json::object> build_goals_status(const GoalInputs& inputs, std::optional<std::string_view> day_key,
                                               std::optional<std::string_view> week_key,
                                               std::optional<std::string_view> month_key);

}  // namespace quillmark::core::goals
