// Journal days: journal rows and daily recaps merged into one list by date.
#include "core/recaps/journal_days.h"

#include <gtest/gtest.h>

#include "core/sql.h"
#include "testing/memory_db.h"
#include "testing/workspace.h"

namespace quillmark::core::journal {
namespace {

// An ASSERT inside a helper ends only the helper, not the calling test, and needs a void return
// type. A failed insert is still reported, but the test goes on.
void add_journal_row(Database& db, std::string_view date, std::string_view notes, std::string_view state) {
  ASSERT_TRUE(db.execute("INSERT INTO journal(date,daily_notes,emotional_state) VALUES (?1,?2,?3)", date, notes, state));
}

// The period is a parameter so that weekly and monthly recaps can be stored beside the daily ones;
// the update time is fixed because these tests do not depend on it.
void add_recap(Database& db, std::string_view period, std::string_view key, std::string_view notes) {
  ASSERT_TRUE(db.execute("INSERT INTO recaps(period,period_key,notes,updated) VALUES (?1,?2,?3,'2025-01-10T10:00:00Z')",
                         period, key, notes));
}

TEST(LoadJournalDays, EmptyWorkspaceGivesNoDays) {
  auto db = fixtures::memory_workspace();
  EXPECT_TRUE(fixtures::value_of(load_journal_days(db)).empty());
}

// The rows go in out of date order, and the recap of the 5th before that of the 3rd, so the sorted
// result cannot come from insertion order.
TEST(LoadJournalDays, NotesComeFromTheDailyRecapStateFromTheRow) {
  auto db = fixtures::memory_workspace();
  add_journal_row(db, "2025-01-02", "Tight range", "Calm");
  add_journal_row(db, "2025-01-04", "Gap up", "");
  add_journal_row(db, "2025-01-07", "", "");  // an empty row is still a day
  add_recap(db, "daily", "2025-01-02", "");   // hides the row's notes
  add_recap(db, "daily", "2025-01-05", "Patient");
  add_recap(db, "daily", "2025-01-03", "  kept as written ");
  // Weekly and monthly recaps share the table with the daily ones but must not add days of their
  // own.
  add_recap(db, "weekly", "2025-W03", "Week notes");
  add_recap(db, "monthly", "2025-01", "Month notes");

  // A date found in both tables gives one entry: 2025-01-02 takes its empty notes from the recap
  // and "Calm" from the row. The notes of the 3rd keep their outer spaces, since nothing is
  // trimmed.
  EXPECT_EQ(fixtures::value_of(load_journal_days(db)), (std::vector<JournalEntry>{
                                                          {"2025-01-02", "", "Calm"},
                                                          {"2025-01-03", "  kept as written ", ""},
                                                          {"2025-01-04", "Gap up", ""},
                                                          {"2025-01-05", "Patient", ""},
                                                          {"2025-01-07", "", ""},
                                                      }));
}

TEST(LoadJournalDays, AFailingReadGivesTheDatabaseError) {
  auto db = fixtures::memory_workspace();
  // With only the recaps table gone, the load must fail as a whole rather than return the days it
  // could read from the journal.
  ASSERT_TRUE(db.execute_batch("DROP TABLE recaps;"));
  auto days = load_journal_days(db);
  // This has to stop the test, because error() may only be read when the result holds no value.
  ASSERT_FALSE(days);
  EXPECT_EQ(days.error().kind, ErrorKind::Database);
}

}  // namespace
}  // namespace quillmark::core::journal
