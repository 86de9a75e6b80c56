// The workspace counts and the screenshot file list that a backup carries.
#include "core/backup/summary.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <algorithm>

#include "core/model.h"
#include "core/json.h"
#include "testing/memory_db.h"
#include "testing/workspace.h"

namespace quillmark::core::backup {
namespace {

using fixtures::error_of;
using fixtures::value_of;

// Checks the workspace counts and the list of screenshot files against workspaces held in memory.
// This helper adds one trade and one screenshot row that points to it. It reads last_insert_rowid
// straight after insert_trade, and another insert between the two would tie the screenshot to the
// wrong row. File names are passed in so that two rows can share one.
void add_trade_with_screenshot(Database& db, const std::string& id, const std::string& file, const std::string& thumb) {
  Trade t;
  t.symbol = "ES";
  ASSERT_TRUE(insert_trade(db, t));
  ASSERT_TRUE(db.execute("INSERT INTO trade_screenshots (id,row_index,file_name,thumb_name,mime,bytes,created) "
                         "VALUES (?1,?2,?3,?4,'image/png',1,'2025-01-01T00:00:00+00:00')",
                         id, db.last_insert_rowid(), file, thumb));
}

TEST(WorkspaceSummary, NewWorkspaceHoldsOnlyTheDefaultGoals) {
  Database db = fixtures::memory_workspace();
  auto s = value_of(count_workspace(db));
  EXPECT_EQ(json::to_string(summary_json(s)),
            R"({"trades":0,"journalDays":0,"recaps":0,"goals":5,"goalChecks":0,"strategies":0,"screenshots":0,"showcaseCards":0})");
}

TEST(WorkspaceSummary, CountsRowsButNotDeletedGoalsOrRemovedCards) {
  Database db = fixtures::memory_workspace();
  add_trade_with_screenshot(db, "s1", "a.png", "a-t.png");
  add_trade_with_screenshot(db, "s2", "a.png", "b-t.png");
  ASSERT_TRUE(db.execute_batch(
      "UPDATE personal_goals SET deleted='2025-01-01' WHERE id=(SELECT id FROM personal_goals LIMIT 1);"
      "INSERT INTO showcase_cards (id,kind,reference,removed,created) VALUES "
      "('c1','trade','1',0,'x'),('c2','trade','2',1,'x');"));
  auto s = value_of(count_workspace(db));
  EXPECT_EQ(s.trades, 2);
  EXPECT_EQ(s.screenshots, 2);
  // Five default goals less the one marked deleted.
  EXPECT_EQ(s.goals, 4);
  EXPECT_EQ(s.showcase_cards, 1);

  // One name per file, however many rows share it.
  auto names = value_of(list_screenshot_files(db));
  // Sorted first, so the test does not depend on the order of the list.
  std::sort(names.begin(), names.end());
  // Two rows name four files, but a.png appears in both, which leaves three.
  EXPECT_EQ(names, (std::vector<std::string>{"a-t.png", "a.png", "b-t.png"}));
}

TEST(WorkspaceSummary, QueryIntegerRefusesParametersAndEmptyResults) {
  Database db = fixtures::memory_workspace();
  EXPECT_EQ(value_of(query_integer(db, "SELECT 41+1")), 42);
  EXPECT_EQ(error_of(query_integer(db, "SELECT ?1")),
            "Database error: Wrong number of parameters passed to query. Got 0, needed 1");
  // No row is an error, not a zero.
  EXPECT_EQ(error_of(query_integer(db, "SELECT 1 WHERE 0")), "Database error: Query returned no rows");
  EXPECT_EQ(error_of(query_integer(db, "SELECT COUNT(*) FROM nowhere")),
            "Database error: no such table: nowhere");
}

TEST(WorkspaceSummary, AMissingTableFailsTheCount) {
  Database db = fixtures::memory_workspace();
  // One missing table must fail the whole count; a zero for recaps would hide the damage.
  ASSERT_TRUE(db.execute_batch("DROP TABLE recaps"));
  EXPECT_EQ(error_of(count_workspace(db)), "Database error: no such table: recaps");
}

}  // namespace
}  // namespace quillmark::core::backup
