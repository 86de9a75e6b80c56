// Judging goals: whether a personal goal was kept in a period. Custom goals are ticked by
// hand (their answer in goal_checks); the five default goals tick themselves: "journal"
// from the day's journalled trades, "reviewLosses" from the week's journalled losses, and
// the recap goals from a recap written on time. On top of the state of one goal in one
// period sit a period's weighted completion, the streak of fully kept periods and the
// count of kept goals, which the goals status, calendar, commitment score, recap pages and
// the showcase all read.
//
// A goal context indexes the loaded inputs once per reply (trades by trading day, recaps by
// period, the periods holding answers) so that every period is judged by range lookups.
// It refers to the inputs and must not outlive them. Nothing here writes or fails, except
// count_period_goals on a bad period.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/goals/inputs.h"

namespace quillmark::core::goals {

// The state of one goal in one period.
enum class GoalState {
  Done,           // kept
  Failed,         // a custom goal marked not kept
  NotDone,        // not (yet) kept
  Late,           // a recap goal whose recap came after its grace days
  NotApplicable,  // the goal does not count for the period
};

// "done", "failed", "notDone", "late", "notApplicable".
std::string_view goal_state_word(GoalState state);

// A goal with the weight (1 to 3) of its version in effect.
struct WeightedGoal {
  const PersonalGoal* goal = nullptr;
  std::int64_t weight = 0;
};

class GoalContext {
 public:
  explicit GoalContext(const GoalInputs& inputs);

  const GoalInputs& inputs() const { return *inputs_; }

  // Trading day -> that day's trades in list order; a trade whose day does not read as a
  // date sits on no day. The keys are the trade dates.
  const std::map<std::chrono::year_month_day, std::vector<const Trade*>>& trades_by_day() const {
    return trades_by_day_;
  }
  // The stored or legacy recap of a period (of several, the later in the list); null if none.
  const Recap* recap(std::string_view period, std::string_view key) const;
  // Whether any trade's day lies in start..end.
  bool has_trade_between(std::chrono::year_month_day start, std::chrono::year_month_day end) const;
  // Whether any goal of the kind was answered for the period (done or not).
  bool has_check(std::string_view kind, std::string_view key, std::chrono::year_month_day start) const;

  const std::set<std::chrono::year_month_day>& daily_check_dates() const { return daily_check_dates_; }
  const std::set<std::string_view>& weekly_check_keys() const { return weekly_check_keys_; }
  const std::set<std::string_view>& monthly_check_keys() const { return monthly_check_keys_; }

 private:
  const GoalInputs* inputs_;
  std::map<std::chrono::year_month_day, std::vector<const Trade*>> trades_by_day_;
  std::map<std::pair<std::string_view, std::string_view>, const Recap*> recaps_;
  std::set<std::chrono::year_month_day> daily_check_dates_;
  std::set<std::string_view> weekly_check_keys_;
  std::set<std::string_view> monthly_check_keys_;
};

GoalContext build_goal_context(const GoalInputs& inputs);

// The goals of the kind in effect on the date, in list order, with their weights. A date
// after today is judged by today's versions.
std::vector<WeightedGoal> goals_in_effect(const GoalInputs& inputs, std::string_view kind,
                                          std::chrono::year_month_day date);

// Whether a period counts for the goals of its kind at all: never a weekend day while
// daily goals skip weekends, never a period that starts after today; otherwise when it
// holds a trade, holds today, or any goal of the kind was answered for it. `start` and
// `end` are the period's span.
bool goal_applicable(const GoalContext& context, std::string_view kind, std::string_view key,
                     std::chrono::year_month_day start, std::chrono::year_month_day end);

// The goal's state in the period of its own kind named by key (start..end its span).
GoalState goal_state(const GoalContext& context, const PersonalGoal& goal, std::string_view key,
                     std::chrono::year_month_day start, std::chrono::year_month_day end);

// The recap goal's state for the period: notDone without a closed recap, else late or done.
GoalState recap_state(const GoalContext& context, std::string_view key, std::string_view kind);

// The last day a recap of a period ending on `end` is on time: the next day for a daily
// recap, three days after for weekly and monthly ones.
std::chrono::year_month_day recap_due(std::string_view kind, std::chrono::year_month_day end);

// Whether the recap was first written after its due day. Never late without a readable
// written date or period.
bool recap_is_late(const Recap& recap);

struct ReviewedLosses {
  std::int64_t reviewed = 0;  // losing trades that are journalled
  std::int64_t losses = 0;    // trades whose outcome is a loss
  bool operator==(const ReviewedLosses&) const = default;
};

// The losing trades of the trading days start..end, and how many of them are journalled.
ReviewedLosses count_reviewed_losses(const GoalContext& context, std::chrono::year_month_day start,
                                     std::chrono::year_month_day end);

// The weighted share (0 to 1) of the period's goals kept: goals first in effect after the
// period's start are left out; while the period runs only done, failed and late count;
// after it notDone counts against. None when the period does not count or nothing counted.
std::optional<double> period_completion(const GoalContext& context, std::string_view kind, std::string_view key,
                                        std::chrono::year_month_day start, std::chrono::year_month_day end);

// The number of consecutive fully kept periods of the kind, newest first, over the periods
// that saw a trade or an answer and the current one (others neither count nor break it).
// With a goal id, only that goal is judged. A running period not yet kept is passed over.
std::int64_t goal_streak(const GoalContext& context, std::string_view kind,
                         std::optional<std::string_view> goal_id = std::nullopt);

struct GoalCount {
  std::int64_t done = 0;
  std::int64_t applicable = 0;
  bool operator==(const GoalCount&) const = default;
};

// How many goals of the period were kept, of those that counted (goals, not weights; a
// goal's first day plays no part). Fails with the period's own error.
Result<GoalCount> count_period_goals(const GoalInputs& inputs, std::string_view kind, std::string_view key);
// The same over a context already built from the inputs.
Result<GoalCount> count_period_goals(const GoalContext& context, std::string_view kind, std::string_view key);

}  // namespace quillmark::core::goals
