/*
 * Loads personal goals with their dated settings and check marks, and tells from the loaded
 * records which setting applied on a given day. The loader attaches each goal's versions in
 * ascending date order, and the lookups by day depend on that order. Changes go in as new
 * versions, so that earlier days keep the setting they had. Days are compared as text, which works
 * because YYYY-MM-DD sorts in date order.
 */
#include "core/goals/records.h"

#include <boost/json.hpp>

#include <algorithm>
#include <unordered_map>

#include "core/goals/stored_text.h"
#include "core/ids.h"
#include "core/sql.h"
#include "core/text.h"
#include "core/wall_clock.h"

namespace quillmark::core::goals {

namespace {

constexpr std::size_t kMaxLabelChars = 60;

// Column numbers follow the version query in load_personal_goals; the two must change together.
Result<GoalVersion> read_version(const Statement& row) {
  auto goal_id = row.read_text(0);
  if (!goal_id) return fail(std::move(goal_id.error()));
  GoalVersion v{.goal_id = std::string(*goal_id)};
  auto from = row.read_text(1);
  if (!from) return fail(std::move(from.error()));
  v.effective_from = std::string(*from);
  auto enabled = row.read_int64(2);
  if (!enabled) return fail(std::move(enabled.error()));
  v.enabled = *enabled != 0;
  auto weight = row.read_int64(3);
  if (!weight) return fail(std::move(weight.error()));
  v.weight = *weight;
  return v;
}

Result<PersonalGoal> read_goal(const Statement& row) {
  PersonalGoal g;
  // Pairs columns 0 to 3 with their members, so the order here must match the SELECT in
  // load_personal_goals.
  std::string* texts[] = {&g.id, &g.period, &g.kind, &g.label};
  for (int i = 0; i < 4; ++i) {
    auto t = row.read_text(i);
    if (!t) return fail(std::move(t.error()));
    texts[i]->assign(*t);
  }
  auto enabled = row.read_int64(4);
  if (!enabled) return fail(std::move(enabled.error()));
  g.enabled = *enabled != 0;
  auto position = row.read_int64(5);
  if (!position) return fail(std::move(position.error()));
  g.position = *position;
  auto created = row.read_text(6);
  if (!created) return fail(std::move(created.error()));
  g.created = std::string(*created);
  auto weight = row.read_int64(7);
  if (!weight) return fail(std::move(weight.error()));
  g.weight = *weight;
  auto suggestion = read_optional_text(row, 8);
  if (!suggestion) return fail(std::move(suggestion.error()));
  g.suggestion = std::move(*suggestion);
  auto deleted = read_optional_text(row, 9);
  if (!deleted) return fail(std::move(deleted.error()));
  g.deleted = std::move(*deleted);
  return g;
}

// The creation day: the first ten bytes of created, when they end at a character boundary
// and read as a date.
std::optional<std::chrono::year_month_day> creation_day(const PersonalGoal& goal) {
  // A created text of 2024-05-07T09:30:00Z gives 2024-05-07.
  auto head = text::byte_prefix(goal.created, 10);
  if (!head) return std::nullopt;
  return parse_date(*head);
}

}  // namespace

Result<std::vector<PersonalGoal>> load_personal_goals(Database& db) {
  // The ascending effective_from matters: goal_version_at walks the list from its end and
  // goal_start_date takes its front.
  auto versions = db.query_list("SELECT goal_id,effective_from,enabled,weight FROM goal_versions ORDER BY goal_id,effective_from",
                                read_version);
  if (!versions) return fail(std::move(versions.error()));
  std::unordered_map<std::string, std::vector<GoalVersion>> by_goal;
  for (GoalVersion& v : *versions) {
    // The map key is a copy of its own, since the version is moved into the list on the next line
    // together with its goal_id.
    std::string id = v.goal_id;
    by_goal[std::move(id)].push_back(std::move(v));
  }
  // Deleted goals are loaded too; callers tell them apart with goal_exists_on. Created and id
  // settle equal positions, so the order is the same on every load.
  auto goals = db.query_list(
      "SELECT id,period,kind,label,enabled,position,created,weight,suggestion,deleted FROM personal_goals\n"
      "         ORDER BY CASE period WHEN 'daily' THEN 0 WHEN 'weekly' THEN 1 ELSE 2 END,position,created,id",
      read_goal);
  if (!goals) return fail(std::move(goals.error()));
  for (PersonalGoal& g : *goals) {
    // A goal without versions keeps an empty list, which makes goal_version_at fall back to the
    // goal's own fields.
    if (auto it = by_goal.find(g.id); it != by_goal.end()) {
      g.versions = std::move(it->second);
      by_goal.erase(it);
    }
  }
  return goals;
}

// Rows that are not done are kept as false, so the map can tell a cleared check from one never
// recorded.
Result<GoalCheckMap> load_goal_checks(Database& db) {
  auto stmt = db.prepare("SELECT goal_id,period_key,done FROM goal_checks");
  if (!stmt) return fail(std::move(stmt.error()));
  GoalCheckMap out;
  for (;;) {
    auto more = stmt->step();
    if (!more) return fail(std::move(more.error()));
    if (!*more) break;
    auto goal_id = stmt->read_text(0);
    if (!goal_id) return fail(std::move(goal_id.error()));
    auto key = stmt->read_text(1);
    if (!key) return fail(std::move(key.error()));
    auto done = stmt->read_int64(2);
    if (!done) return fail(std::move(done.error()));
    out.emplace(std::pair(std::string(*goal_id), std::string(*key)), *done != 0);
  }
  return out;
}

Result<std::vector<GoalCheck>> load_done_goal_checks(Database& db) {
  // SQLite sorts NULL first, so checks without an update time lead the list; their time is
  // returned as an empty text.
  return db.query_list("SELECT goal_id,period_key,updated FROM goal_checks WHERE done=1 ORDER BY updated, goal_id",
                       [](const Statement& row) -> Result<GoalCheck> {
                         auto goal_id = row.read_text(0);
                         if (!goal_id) return fail(std::move(goal_id.error()));
                         auto key = row.read_text(1);
                         if (!key) return fail(std::move(key.error()));
                         auto updated = read_optional_text(row, 2);
                         if (!updated) return fail(std::move(updated.error()));
                         return GoalCheck{std::string(*goal_id), std::string(*key), true,
                                          updated->value_or(std::string())};
                       });
}

// The goal's own enabled, deleted and weight fields are consulted only when it has no versions.
GoalInEffect goal_version_at(const PersonalGoal& goal, std::chrono::year_month_day date) {
  if (!goal.versions.empty()) {
    const std::string day = date_text(date);
    // Goes from the newest version back to the first one that had started by the day. With weight
    // 1 from 2024-01-01 and weight 3 from 2024-03-01, the day 2024-02-15 passes over the second
    // and gets 1. A day before the first version gets the empty result.
    for (auto it = goal.versions.rbegin(); it != goal.versions.rend(); ++it) {
      if (std::string_view(it->effective_from) > std::string_view(day)) continue;
      // A disabled version ends the search; an older enabled one does not take its place.
      if (!it->enabled) return {};
      return {true, std::clamp<std::int64_t>(it->weight, 1, 3)};
    }
    return {};
  }
  if (!goal.enabled || goal.deleted) return {};
  // The creation day itself counts. A created text that does not read as a date sets no lower
  // bound.
  if (auto created = creation_day(goal); created && date < *created) return {};
  // Unlike the clamp above, a weight out of range is replaced by a default: 0 gives 2 for a custom
  // goal and 3 for another.
  std::int64_t weight = goal.weight >= 1 && goal.weight <= 3 ? goal.weight : goal.is_custom() ? 2 : 3;
  return {true, weight};
}

// The day of deletion is already excluded: with deleted at 2024-05-10, the goal exists on the 9th
// but not on the 10th.
bool goal_exists_on(const PersonalGoal& goal, std::chrono::year_month_day date) {
  return !goal.deleted || std::string_view(*goal.deleted) > std::string_view(date_text(date));
}

std::optional<std::chrono::year_month_day> goal_start_date(const PersonalGoal& goal) {
  // The first version decides even when its date does not parse; the creation day is not tried
  // then.
  if (!goal.versions.empty()) return parse_date(goal.versions.front().effective_from);
  return creation_day(goal);
}

Result<PersonalGoal> find_goal(Database& db, std::string_view id, std::chrono::year_month_day date) {
  auto goals = load_personal_goals(db);
  if (!goals) return fail(std::move(goals.error()));
  // A goal deleted by the date is treated like an unknown id, with the same error.
  for (PersonalGoal& g : *goals)
    if (g.id == id && goal_exists_on(g, date)) return std::move(g);
  return invalid("Goal no longer exists");
}

Result<std::string> normalize_goal_label(std::string_view label) {
  // The limit applies to the collapsed text, which is also what is returned, so runs of spaces do
  // not use it up.
  std::string out = text::collapse_white_space(label);
  std::size_t chars = text::char_count(out);
  if (chars < 1 || chars > kMaxLabelChars) return invalid("Labels need 1 to 60 characters");
  return out;
}

// Keeps the first twelve hex digits of a UUID behind the prefix, 14 characters in all:
// 3F2504E0-4F89-... becomes g-3f2504e04f89.
Result<std::string> new_goal_id() {
  auto uuid = new_uuid();
  if (!uuid) return fail(std::move(uuid.error()));
  std::string id = "g-";
  for (char c : *uuid) {
    if (c == '-') continue;
    id += text::ascii_lower(c);
    if (id.size() == 14) break;
  }
  return id;
}

Result<std::int64_t> next_goal_position(Database& db, std::string_view period) {
  // MAX over no rows is NULL, so the first goal of a period gets 0. Deleted goals count as well:
  // positions 0, 1 and 4 give 5.
  return db.query_row("SELECT COALESCE(MAX(position)+1,0) FROM personal_goals WHERE period=?1",
                      [](const Statement& row) { return row.read_int64(0); }, period);
}

Result<std::int64_t> count_suggestion_goals(Database& db, std::string_view suggestion) {
  return db.query_row("SELECT COUNT(*) FROM personal_goals WHERE suggestion=?1 AND deleted IS NULL",
                      [](const Statement& row) { return row.read_int64(0); }, suggestion);
}

// Opens no transaction, so the delete and the insert are one unit only if the caller has begun
// one.
Status set_goal_version(Database& db, std::string_view goal_id, std::chrono::year_month_day date, bool enabled,
                        std::int64_t weight) {
  const std::string day = date_text(date);
  // Clears versions from the date on, so a second change on one day replaces the first and no
  // later version overrides the new setting.
  if (auto r = db.execute("DELETE FROM goal_versions WHERE goal_id=?1 AND effective_from>=?2", goal_id, day); !r)
    return fail(std::move(r.error()));
  // After the delete, whatever is left starts before the date, so the newest row is the setting in
  // force just before it.
  auto before = db.query_list(
      "SELECT enabled,weight FROM goal_versions WHERE goal_id=?1 ORDER BY effective_from DESC LIMIT 1",
      [](const Statement& row) { return std::pair(row.column_int64(0) != 0, row.column_int64(1)); }, goal_id);
  if (!before) return fail(std::move(before.error()));
  // Nothing is inserted when the setting would not change. With (on, 2) from January and (off, 2)
  // from today, switching back on today deletes the second row and adds none.
  if (!before->empty() && before->front() == std::pair(enabled, weight)) return {};
  if (auto r = db.execute("INSERT INTO goal_versions(goal_id,effective_from,enabled,weight) VALUES (?1,?2,?3,?4)",
                          goal_id, day, enabled ? 1 : 0, weight);
      !r)
    return fail(std::move(r.error()));
  return {};
}

std::string date_text(std::chrono::year_month_day date) { return format_date(date); }

bool text_on_or_after_date(std::string_view text, std::chrono::year_month_day date) {
  // A timestamp on the same day also passes: 2024-05-07T10:00 begins with the day text and is
  // longer, so it sorts after it.
  return text >= std::string_view(date_text(date));
}

boost::json::object goal_json(const PersonalGoal& goal) {
  boost::json::object o;
  o.emplace("id", goal.id);
  o.emplace("period", goal.period);
  o.emplace("kind", goal.kind);
  o.emplace("label", goal.label);
  o.emplace("enabled", goal.enabled);
  o.emplace("position", goal.position);
  o.emplace("created", goal.created);
  o.emplace("weight", goal.weight);
  // A missing suggestion is written as null, while a missing deletion leaves its key out. The
  // versions are not part of this form.
  if (goal.suggestion) o.emplace("suggestion", *goal.suggestion);
  else o.emplace("suggestion", nullptr);
  if (goal.deleted) o.emplace("deleted", *goal.deleted);
  return o;
}

}  // namespace quillmark::core::goals
