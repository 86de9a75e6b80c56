/*
 * Counts a workspace with one SQL query per figure, turns the counts into a JSON object and lists
 * the screenshot file names. count_workspace sends each of its queries through query_integer,
 * while summary_json works on the finished struct alone and needs no database.
 */
#include "core/backup/summary.h"

#include <sqlite3.h>

#include <boost/json.hpp>

namespace quillmark::core::backup {

namespace bj = boost::json;

bj::object summary_json(const WorkspaceSummary& s) {
  bj::object o;
  o["trades"] = s.trades;
  o["journalDays"] = s.journal_days;
  o["recaps"] = s.recaps;
  o["goals"] = s.goals;
  o["goalChecks"] = s.goal_checks;
  o["strategies"] = s.strategies;
  o["screenshots"] = s.screenshots;
  o["showcaseCards"] = s.showcase_cards;
  return o;
}

Result<std::int64_t> query_integer(Database& db, std::string_view sql) {
  auto stmt = db.prepare(sql);
  if (!stmt) return fail(stmt.error());
  // A statement that expects values would run with them all NULL; refuse it as SQLite's
  // own binding check words it.
  if (int wanted = sqlite3_bind_parameter_count(stmt->handle()); wanted != 0)
    return fail(CoreError::database("Wrong number of parameters passed to query. Got 0, needed " +
                                    std::to_string(wanted)));
  // Only the first row is stepped to. A successful step that yields false means no row, which is
  // an error here and not a zero.
  auto row = stmt->step();
  if (!row) return fail(row.error());
  if (!*row) return fail(CoreError::database("Query returned no rows"));
  return stmt->column_int64(0);
}

Result<WorkspaceSummary> count_workspace(Database& db) {
  WorkspaceSummary s;
  // Ties each field to its query, so a new figure needs one more pair. Deleted goals and removed
  // cards stay in their tables, hence the two WHERE clauses.
  const std::pair<std::int64_t*, std::string_view> queries[] = {
      {&s.trades, "SELECT COUNT(*) FROM trades"},
      {&s.journal_days, "SELECT COUNT(*) FROM journal"},
      {&s.recaps, "SELECT COUNT(*) FROM recaps"},
      {&s.goals, "SELECT COUNT(*) FROM personal_goals WHERE deleted IS NULL"},
      {&s.goal_checks, "SELECT COUNT(*) FROM goal_checks"},
      {&s.strategies, "SELECT COUNT(*) FROM strategies"},
      {&s.screenshots, "SELECT COUNT(*) FROM trade_screenshots"},
      {&s.showcase_cards, "SELECT COUNT(*) FROM showcase_cards WHERE removed=0"},
  };
  for (const auto& [slot, sql] : queries) {
    auto n = query_integer(db, sql);
    // No partly filled summary is returned.
    if (!n) return fail(n.error());
    *slot = *n;
  }
  return s;
}

Result<std::vector<std::string>> list_screenshot_files(Database& db) {
  // UNION, unlike UNION ALL, drops repeats: rows (a, b) and (a, c) give a, b and c once each.
  return db.query_list("SELECT file_name FROM trade_screenshots UNION SELECT thumb_name FROM trade_screenshots",
                       [](const Statement& row) -> std::string { return std::string(row.column_text(0)); });
}

}  // namespace quillmark::core::backup
