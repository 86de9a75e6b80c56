// The Commitment score: how completely the trader kept their personal goals over the last
// 30 days, as one whole number from 0 to 100, with what it is made of (daily, weekly and
// monthly completion and their shares), the score 30 days earlier, a bar per day, the
// score as it stood on each of the last 30 days, the streak of fully kept days, the daily
// goal missed most often and how P&L differed between well-kept and poorly kept weeks.
// Everything is computed from a goal context in memory; nothing here reads the database
// or fails.
#pragma once

#include <boost/json/fwd.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/goals/evaluation.h"

namespace quillmark::core::goals {

// One window's completion per period kind (fractions 0 to 1) and the weighted score.
struct CompletionByKind {
  std::optional<double> daily;
  std::optional<double> weekly;
  std::optional<double> monthly;
  std::optional<std::int64_t> score;  // 0 to 100
  std::uint64_t days = 0;
  std::uint64_t weeks = 0;
  std::uint64_t months = 0;
};

// (day, completion) for every day from first to last that counted for the daily goals:
// the days holding a trade or a daily answer, and today; ascending.
std::vector<std::pair<std::chrono::year_month_day, double>> daily_completions(const GoalContext& context,
                                                                             std::chrono::year_month_day first,
                                                                             std::chrono::year_month_day last);

// The window from first to last inclusive: the mean completion of its days, of the weeks
// overlapping it (each over its full span) and of the months overlapping it; the score
// weighs them 0.5, 0.3 and 0.2, scaled over the kinds present.
CompletionByKind completion_by_kind(const GoalContext& context, std::chrono::year_month_day first,
                                    std::chrono::year_month_day last);

// The Commitment object, keys in this order: "score", "label", "previous", "trend", "from",
// "to", "today" {"points", "total"}, "completion" {"daily", "weekly", "monthly"}, "parts"
// (daily, weekly, monthly: "period", "completion", "count", "share"), "series" and
// "history" (30 of "date", "value"), "streak", "mostMissed" ({"id", "label", "missed",
// "applied"} or null), "insight" ({"weeks", "highWeeks", "lowWeeks", "highAvgPnl",
// "lowAvgPnl"} or null).
boost::json::object commitment_score(const GoalContext& context);

}  // namespace quillmark::core::goals
