/*
 * Turns the trader's changes to personal goals into writes on the goal rows, their dated versions
 * and their answers. Saving, removing and reordering write inside a Transaction that takes effect
 * at commit, so an early return with an error drops whatever was written before it. edit_goal and
 * create_goal open no transaction themselves and rely on save_personal_goal for that and for the
 * weight check. The row keeps the latest enabled and weight, while set_goal_version records from
 * which day they apply, so a change to either has to reach both.
 */
#include "core/goals/editing.h"

#include <boost/json.hpp>

#include <algorithm>

#include "core/goals/periods.h"
#include "core/settings.h"
#include "core/sql.h"
#include "core/text.h"
#include "core/trading_day.h"
#include "core/wall_clock.h"

namespace quillmark::core::goals {

namespace {

using std::chrono::year_month_day;

constexpr std::size_t kMaxSuggestionChars = 60;

year_month_day local_today(const Clock& clock) {
  // local_date always writes a date that reads back.
  return parse_date(local_date(clock.now())).value_or(year_month_day{});
}

// A dialog date: none for absent or empty, else it must read whole as a date.
Result<std::optional<year_month_day>> dialog_date(const std::optional<std::string>& text, std::string_view what) {
  if (!text || text->empty()) return std::optional<year_month_day>();
  auto date = parse_date(*text);
  if (!date) return invalid(std::string(what) + " must be a date (YYYY-MM-DD)");
  return std::optional<year_month_day>(*date);
}

bool is_period_kind(std::string_view period) {
  return period == "daily" || period == "weekly" || period == "monthly";
}

// An empty key would pass, since all_of holds for no characters; create_goal rules that out before
// calling. The size is in bytes, which equals characters for the ASCII accepted here.
bool is_suggestion_key(std::string_view key) {
  if (key.size() > kMaxSuggestionChars) return false;
  return std::all_of(key.begin(), key.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
  });
}

// Going through sys_days carries month and year ends: 2023-02-28 gives 2023-03-01, where raising
// the day field alone would give a date that does not exist.
year_month_day next_day(year_month_day d) { return year_month_day{std::chrono::sys_days{d} + std::chrono::days{1}}; }

// Needs an open transaction, because the label, the row and up to two versions are written one
// after another. The goal passed in holds the values from before the edit, and the comparison
// further down depends on that.
Status edit_goal(Database& db, const GoalSave& save, const PersonalGoal& goal, year_month_day today) {
  const std::int64_t weight = save.weight.value_or(goal.weight);
  if (goal.is_custom()) {
    if (save.period != goal.period) return invalid("Remove the goal and add a new one to change its period");
    auto label = normalize_goal_label(save.label);
    if (!label) return fail(std::move(label.error()));
    if (auto r = db.execute("UPDATE personal_goals SET label=?2 WHERE id=?1", goal.id, *label); !r)
      return fail(std::move(r.error()));
  }
  if (auto r = db.execute("UPDATE personal_goals SET enabled=?2,weight=?3 WHERE id=?1", goal.id, save.enabled, weight); !r)
    return fail(std::move(r.error()));
  // When only the label changed, the row is already up to date and the goal's history stays as it
  // is: no version is added.
  if (save.enabled == goal.enabled && weight == goal.weight) return {};
  // A goal that has not started yet changes from its first day; one under way from today.
  year_month_day from = today;
  // For example, on 10 March a goal that begins on 15 March gets its version from 15 March, so the
  // days before that stay out of effect.
  if (auto start = goal_start_date(goal); start && *start > today) from = *start;
  if (auto s = set_goal_version(db, goal.id, from, save.enabled, weight); !s) return s;
  // The version above replaced everything after it, a planned end included: restore it.
  if (goal.deleted) {
    if (auto end = parse_date(*goal.deleted)) return set_goal_version(db, goal.id, *end, false, weight);
  }
  return {};
}

// Needs an open transaction: the check for a taken suggestion, the position and up to four writes
// belong together. The id is returned only after the last of them has succeeded.
Result<std::string> create_goal(Database& db, const GoalSave& save, std::optional<year_month_day> starts,
                                std::optional<year_month_day> ends, year_month_day today, const Clock& clock) {
  if (!is_period_kind(save.period)) return invalid("Period must be daily, weekly or monthly");
  auto label = normalize_goal_label(save.label);
  if (!label) return fail(std::move(label.error()));
  std::optional<std::string> suggestion;
  if (save.suggestion) {
    std::string_view key = text::trim(*save.suggestion);
    // A suggestion of blanks alone counts as none and is stored as null, so it skips the check for
    // duplicates.
    if (!key.empty()) {
      if (!is_suggestion_key(key)) return invalid("Invalid suggestion");
      auto taken = count_suggestion_goals(db, key);
      if (!taken) return fail(std::move(taken.error()));
      if (*taken > 0) return invalid("This suggestion is already one of your goals");
      suggestion = std::string(key);
    }
  }
  const std::int64_t weight = save.weight.value_or(2);
  auto id = new_goal_id();
  if (!id) return fail(std::move(id.error()));
  auto position = next_goal_position(db, save.period);
  if (!position) return fail(std::move(position.error()));
  if (auto r = db.execute(
          "INSERT INTO personal_goals(id,period,kind,label,enabled,position,created,weight,suggestion) VALUES "
          "(?1,?2,'custom',?3,?4,?5,?6,?7,?8)",
          *id, save.period, *label, save.enabled, *position, rfc3339_utc(clock.now()), weight, suggestion);
      !r)
    return fail(std::move(r.error()));
  // A goal never starts in the past.
  const year_month_day start = starts ? std::max(*starts, today) : today;
  if (auto s = set_goal_version(db, *id, start, save.enabled, weight); !s) return fail(std::move(s.error()));
  if (ends) {
    // The stop is the first day off, not the last day on. With today 10 March, starts 15 March and
    // ends 12 March, start is 15 March, the later of end and start is 15 March and stop is 16
    // March: the goal runs for one day. The off version and the deleted column must carry this
    // same date.
    const year_month_day stop = next_day(std::max(*ends, start));
    if (auto s = set_goal_version(db, *id, stop, false, weight); !s) return fail(std::move(s.error()));
    if (auto r = db.execute("UPDATE personal_goals SET deleted=?2 WHERE id=?1", *id, date_text(stop)); !r)
      return fail(std::move(r.error()));
  }
  return id;
}

}  // namespace

// Both dates are parsed before the choice between edit and create, so an unreadable one refuses an
// edit too, although edit_goal never uses them.
Result<PersonalGoal> save_personal_goal(Database& db, const GoalSave& save, const Clock& clock) {
  auto starts = dialog_date(save.starts, "Start");
  if (!starts) return fail(std::move(starts.error()));
  auto ends = dialog_date(save.ends, "End");
  if (!ends) return fail(std::move(ends.error()));
  const year_month_day today = local_today(clock);
  if (save.weight && (*save.weight < 1 || *save.weight > 3))
    return invalid("Weight must be Low (1), Normal (2) or High (3)");

  auto tx = Transaction::begin(db);
  if (!tx) return fail(std::move(tx.error()));
  std::string id;
  if (save.id) {
    auto goal = find_goal(db, *save.id, today);
    if (!goal) return fail(std::move(goal.error()));
    if (auto s = edit_goal(db, save, *goal, today); !s) return fail(std::move(s.error()));
    id = goal->id;
  } else {
    auto created = create_goal(db, save, *starts, *ends, today, clock);
    if (!created) return fail(std::move(created.error()));
    id = std::move(*created);
  }
  // Reading back before the commit returns the goal with its new versions, and if the read fails
  // the change is dropped with the transaction.
  auto saved = find_goal(db, id, today);
  if (!saved) return fail(std::move(saved.error()));
  if (auto s = tx->commit(); !s) return fail(std::move(s.error()));
  return saved;
}

Status delete_personal_goal(Database& db, std::string_view id, const Clock& clock) {
  const year_month_day today = local_today(clock);
  auto tx = Transaction::begin(db);
  if (!tx) return fail(std::move(tx.error()));
  auto goal = find_goal(db, id, today);
  if (!goal) return fail(std::move(goal.error()));
  if (!goal->is_custom()) return invalid("Default goals can be turned off but not removed");
  auto answers = db.query_row("SELECT COUNT(*) FROM goal_checks WHERE goal_id=?1",
                              [](const Statement& row) { return row.read_int64(0); }, goal->id);
  if (!answers) return fail(std::move(answers.error()));
  // The front version is taken as the earliest. On 10 March a goal first in effect on 9 March
  // counted before today and is kept; one that began on 10 March and has no answers is deleted
  // outright.
  const bool counted_before_today =
      !goal->versions.empty() && !text_on_or_after_date(goal->versions.front().effective_from, today);
  if (*answers > 0 || counted_before_today) {
    // Past periods keep showing the goal with its answers.
    if (auto s = set_goal_version(db, goal->id, today, false, goal->weight); !s) return s;
    if (auto r = db.execute("UPDATE personal_goals SET deleted=?2,enabled=0 WHERE id=?1", goal->id, date_text(today));
        !r)
      return fail(std::move(r.error()));
  } else if (auto r = db.execute("DELETE FROM personal_goals WHERE id=?1", goal->id); !r) {
    return fail(std::move(r.error()));
  }
  return tx->commit();
}

Status reorder_personal_goals(Database& db, std::span<const std::string> ids) {
  auto goals = load_personal_goals(db);
  if (!goals) return fail(std::move(goals.error()));
  std::vector<const PersonalGoal*> listed;
  listed.reserve(ids.size());
  for (const std::string& id : ids) {
    auto it = std::find_if(goals->begin(), goals->end(), [&](const PersonalGoal& g) { return g.id == id; });
    if (it == goals->end()) return invalid("Goal no longer exists");
    listed.push_back(&*it);
  }
  // Comparing neighbours is enough: if each pair shares a period, the whole list does.
  for (std::size_t i = 1; i < listed.size(); ++i)
    if (listed[i]->period != listed[i - 1]->period) return invalid("Goals can only be reordered within one period");
  if (ids.empty()) return {};
  auto tx = Transaction::begin(db);
  if (!tx) return fail(std::move(tx.error()));
  // An id listed twice ends with its last index: a, b, a gives b position 1 and a position 2.
  for (std::size_t i = 0; i < ids.size(); ++i)
    if (auto r = db.execute("UPDATE personal_goals SET position=?2 WHERE id=?1", ids[i], static_cast<std::int64_t>(i));
        !r)
      return fail(std::move(r.error()));
  return tx->commit();
}

Status set_goal_check(Database& db, std::string_view goal_id, std::string_view period_key, std::optional<bool> done,
                      const Clock& clock) {
  const year_month_day today = local_today(clock);
  auto goals = load_personal_goals(db);
  if (!goals) return fail(std::move(goals.error()));
  auto goal = std::find_if(goals->begin(), goals->end(), [&](const PersonalGoal& g) { return g.id == goal_id; });
  if (goal == goals->end()) return invalid("Goal no longer exists");
  if (!goal->is_custom()) return invalid("Default goals are ticked from your journal and recaps");
  auto span = period_span(goal->period, period_key);
  if (!span) return fail(std::move(span.error()));
  if (span->start > today) {
    // With an evening day start, tomorrow's calendar date is already today's trading day.
    auto settings = load_settings(db);
    if (!settings) return fail(std::move(settings.error()));
    // Only the start is compared, so a running week or month passes. If the calendar says 10 March
    // and the trading day is already 11 March, the daily key for 11 March is accepted and the one
    // for 12 March refused.
    if (span->start > current_trading_day(*settings, clock)) return invalid("Goals cannot be ticked for a future period");
  }
  if (!done) {
    // Clearing removes the row instead of storing false, because goal_state reads a missing answer
    // as not done yet and a stored false as failed.
    if (auto r = db.execute("DELETE FROM goal_checks WHERE goal_id=?1 AND period_key=?2", goal_id, period_key); !r)
      return fail(std::move(r.error()));
    return {};
  }
  // One row per goal and period: a second answer replaces the first along with its time.
  if (auto r = db.execute(
          "INSERT INTO goal_checks(goal_id,period_key,done,updated) VALUES (?1,?2,?3,?4)\n"
          "                 ON CONFLICT(goal_id,period_key) DO UPDATE SET done=excluded.done,updated=excluded.updated",
          goal_id, period_key, *done ? 1 : 0, rfc3339_utc(clock.now()));
      !r)
    return fail(std::move(r.error()));
  return {};
}

}  // namespace quillmark::core::goals
