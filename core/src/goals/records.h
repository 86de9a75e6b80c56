// Personal goals as stored: the tables personal_goals (one row per goal), goal_versions
// (from which day a goal is on or off, and with which weight) and goal_checks (the
// trader's answer for a custom goal in one period), the records read from them, and the
// storage rules that editing and evaluating goals share.
//
// A goal of kind "custom" is the trader's own, ticked by hand; every other kind is one of
// the five default goals (kDefaultGoals, core/default_goals.h), ticked from the journal and
// recaps. Weights are 1 (Low), 2 (Normal) and 3 (High).
//
// Dates are stored as YYYY-MM-DD texts and compared as texts, byte by byte, which for
// those texts is date order. Every operation runs its statements on the caller's
// connection, inside the caller's transaction if any; the caller holds the state lock.
// Database failures come back unchanged (Database kind); rule failures are validation
// errors carrying the trader's text.
#pragma once

#include <boost/json/fwd.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"

namespace quillmark::core {

class Database;

namespace goals {

// One dated state of a goal: on or off, with a weight, from effective_from until the
// goal's next version.
struct GoalVersion {
  std::string goal_id{};
  std::string effective_from{};  // YYYY-MM-DD
  bool enabled = false;
  std::int64_t weight = 2;
  bool operator==(const GoalVersion&) const = default;
};

struct PersonalGoal {
  std::string id;      // fixed for default goals, "g-" and 12 hex digits for custom ones
  std::string period;  // "daily", "weekly" or "monthly"; never changes
  std::string kind;    // "custom" or a default goal's kind
  std::string label;
  bool enabled = true;  // the current switch; the history is in versions
  std::int64_t position = 0;
  std::string created;  // RFC 3339 UTC
  std::int64_t weight = 2;
  std::optional<std::string> suggestion;
  std::optional<std::string> deleted;  // the first day the goal no longer exists
  std::vector<GoalVersion> versions;   // ascending by effective_from

  bool is_custom() const { return kind == "custom"; }
};

// The trader's answer for one custom goal in one period (done false: marked not done).
struct GoalCheck {
  std::string goal_id;
  std::string period_key;  // as the page sent it
  bool done = false;
  std::string updated;  // RFC 3339 UTC; "" when the row has none
  bool operator==(const GoalCheck&) const = default;
};

// (goal id, period key) -> done.
using GoalCheckMap = std::map<std::pair<std::string, std::string>, bool>;

// Every goal, removed ones included, each with its versions (attached in one pass), ordered
// daily, weekly, monthly, then by position, created and id. Versions of no stored goal are
// dropped. A row that does not read fails the whole load with the database error.
Result<std::vector<PersonalGoal>> load_personal_goals(Database& db);

// Every answer, keyed by goal id then period key (byte order).
Result<GoalCheckMap> load_goal_checks(Database& db);

// The answers with done set, oldest update first (then by goal id). The showcase's
// experience-points ledger is built from this list.
Result<std::vector<GoalCheck>> load_done_goal_checks(Database& db);

struct GoalInEffect {
  bool in_effect = false;
  std::int64_t weight = 0;  // 1 to 3; meaningful only when in_effect
  bool operator==(const GoalInEffect&) const = default;
};

// Whether the goal counts on the date, and with which weight. With versions: the latest
// version dated on or before the date decides (none, or off: not in effect; a weight
// outside 1 to 3 is held to the nearest bound); the goal's own columns are not consulted.
// Without versions: on when enabled, never deleted (whatever the deleted date) and, when
// the first ten bytes of created read as a date, on or after that creation day; the weight
// is the goal's own when 1 to 3, else 2 for custom goals and 3 for default goals.
GoalInEffect goal_version_at(const PersonalGoal& goal, std::chrono::year_month_day date);

// True when the goal has no deleted date or that date comes after `date` (a goal removed
// on a day no longer exists on it).
bool goal_exists_on(const PersonalGoal& goal, std::chrono::year_month_day date);

// The goal's first day: its earliest version's date, else the creation day of created;
// none when that does not read as a date.
std::optional<std::chrono::year_month_day> goal_start_date(const PersonalGoal& goal);

// The stored goal with exactly this id that still exists on `date`, or "Goal no longer
// exists".
Result<PersonalGoal> find_goal(Database& db, std::string_view id, std::chrono::year_month_day date);

// The label as stored: runs of white space collapsed to one space, none at the ends, then
// 1 to 60 characters (not bytes), else "Labels need 1 to 60 characters".
Result<std::string> normalize_goal_label(std::string_view label);

// A new custom goal id: "g-" and the first 12 hex digits of a random version-4 UUID. Fails
// only when the system's random source does. Uniqueness is left to the primary key.
Result<std::string> new_goal_id();

// The position after the last goal of the period kind (removed goals count); 0 when none.
Result<std::int64_t> next_goal_position(Database& db, std::string_view period);

// How many goals not removed were added from the suggestion key.
Result<std::int64_t> count_suggestion_goals(Database& db, std::string_view suggestion);

// Replaces the goal's history from `date` on with one version (enabled, weight), leaving
// it out when the version before it already says the same. Three statements: the caller's
// transaction makes them one change.
Status set_goal_version(Database& db, std::string_view goal_id, std::chrono::year_month_day date, bool enabled,
                        std::int64_t weight);

// YYYY-MM-DD.
std::string date_text(std::chrono::year_month_day date);
// True when `text` sorts at or after the date's text, byte by byte.
bool text_on_or_after_date(std::string_view text, std::chrono::year_month_day date);

// The goal as the page reads it, keys in this order: "id", "period", "kind", "label",
// "enabled", "position", "created", "weight", "suggestion" (null when none) and "deleted"
// (only when set). Versions stay inside the backend.
boost::json::object goal_json(const PersonalGoal& goal);

}  // namespace goals
}  // namespace quillmark::core
