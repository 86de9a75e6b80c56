// Changing personal goals: creating a custom goal or editing any goal, removing a custom
// goal, ordering the goals of one period, and recording the trader's answer for a custom
// goal in one period. Storage rules are in core/goals/records.h, period keys in
// core/goals/periods.h.
//
// "Today" here is the local calendar date of the clock's present moment (honours TZ),
// without the trading-day start: versions, removals and created stamps follow the
// calendar. Timestamps (created, updated) are UTC in RFC 3339 form.
//
// Every change that writes more than one statement runs in one transaction: a refused
// change writes nothing. Validation failures carry the trader's text; database failures
// come back unchanged. The caller holds the state lock.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "core/error.h"
#include "core/goals/records.h"

namespace quillmark::core::goals {

// What the goal dialog sends. Without an id a custom goal is created; with one, that goal
// is edited (period, label, suggestion, starts and ends matter only as said below).
struct GoalSave {
  std::optional<std::string> id{};
  std::string period{};
  std::string label{};
  bool enabled = true;
  std::optional<std::int64_t> weight{};    // 1 to 3; none keeps (edit) or gives 2 (new)
  std::optional<std::string> suggestion{}; // new goals: the suggestion key it came from
  std::optional<std::string> starts{};     // new goals: first day, YYYY-MM-DD; none or "" today
  std::optional<std::string> ends{};       // new goals: last day; none or "" no end
};

// Creates or edits a goal and returns it as stored.
// Checked before anything is written, in this order: starts and ends must read as dates
// ("Start must be a date (YYYY-MM-DD)", "End must be ..."), the weight must be 1 to 3
// ("Weight must be Low (1), Normal (2) or High (3)").
// Editing: the goal must exist today ("Goal no longer exists"). A custom goal keeps its
// period ("Remove the goal and add a new one to change its period") and takes the new
// label; a default goal's period and label are ignored. A change of enabled or weight is
// a new version from today, or from the goal's first day while that is still ahead, and a
// planned end is written again after it.
// Creating: the period must be one of the three kinds, the label normalised, the trimmed
// suggestion 1 to 60 ASCII letters, digits or "-" ("Invalid suggestion") and not already
// the source of a goal still present ("This suggestion is already one of your goals"). The
// goal starts on the later of starts and today; with ends, it stops after the later of
// ends and its start day (deleted is that next day).
Result<PersonalGoal> save_personal_goal(Database& db, const GoalSave& save, const Clock& clock);

// Removes a custom goal that exists today. A goal with answers, or one that already
// counted before today, is kept for its past periods: deleted and an off version from
// today, enabled 0. Any other goal is deleted with its versions and answers.
// "Goal no longer exists"; "Default goals can be turned off but not removed".
Status delete_personal_goal(Database& db, std::string_view id, const Clock& clock);

// Gives the goals of one period the positions 0, 1, ... in list order; goals not listed
// keep theirs. Every id must name a stored goal, removed ones included ("Goal no longer
// exists"), and neighbours must share a period ("Goals can only be reordered within one
// period"); both are checked before anything is written. An empty list changes nothing.
Status reorder_personal_goals(Database& db, std::span<const std::string> ids);

// Records (true, false) or clears (none) the answer of a custom goal for the period named
// by period_key, stored exactly as sent. Removed goals may still be answered. Fails with
// "Goal no longer exists", "Default goals are ticked from your journal and recaps", the
// period key's own error (core/goals/periods.h), or "Goals cannot be ticked for a future
// period" when the period starts after both today's calendar date and today's trading day
// (current_trading_day, read only in that case: with an evening day start the trader
// may already tick tomorrow's date). One statement, no transaction of its own.
Status set_goal_check(Database& db, std::string_view goal_id, std::string_view period_key, std::optional<bool> done,
                      const Clock& clock);

}  // namespace quillmark::core::goals
