// A day's notes and emotional state: into the journal row, or into the day's daily recap
// when there is one, with the recap's written date set only when it first gets content.
#include "core/journal/daily_notes.h"

#include <gtest/gtest.h>

#include "core/sql.h"
#include "testing/memory_db.h"
#include "testing/tz_guard.h"
#include "testing/workspace.h"

namespace quillmark::core::journal {
namespace {

using fixtures::error_of;

class DailyNotesTest : public ::testing::Test {
 protected:
  // 02:00 UTC on the 6th is still the 5th in New York.
  FixedClock clock_{std::chrono::sys_days{std::chrono::year{2024} / 3 / 6} + std::chrono::hours{2}};
  TzGuard tz_{"America/New_York"};
  Database db_ = fixtures::memory_workspace();

  Status save(std::string_view date, std::string_view notes, std::string_view state) {
    return save_daily_notes(db_, date, notes, state, clock_);
  }
  // "notes|state" of the journal row, or "(none)".
  std::string journal_row(std::string_view date) {
    auto row = db_.query_list(
        "SELECT daily_notes||'|'||emotional_state FROM journal WHERE date=?1",
        [](const Statement& s) { return std::string(s.column_text(0)); }, date);
    return row && !row->empty() ? row->front() : "(none)";
  }
  // "notes|updated|written" of the day's daily recap.
  std::string recap(std::string_view date) {
    auto row = db_.query_list(
        "SELECT notes||'|'||updated||'|'||COALESCE(written,'null') FROM recaps WHERE period='daily' AND period_key=?1",
        [](const Statement& s) { return std::string(s.column_text(0)); }, date);
    return row && !row->empty() ? row->front() : "(none)";
  }
  void add_recap(std::string_view date, std::string_view columns, std::string_view values) {
    ASSERT_TRUE(db_.execute_batch("INSERT INTO recaps(period,period_key,updated" + std::string(columns) +
                                  ") VALUES ('daily','" + std::string(date) + "','2024-01-01T00:00:00+00:00'" +
                                  std::string(values) + ")"));
  }
};

TEST_F(DailyNotesTest, WithoutARecapTheJournalRowTakesBoth) {
  ASSERT_TRUE(save("2024-03-01", " Chased the open ", "Anxious"));
  EXPECT_EQ(journal_row("2024-03-01"), " Chased the open |Anxious");
  ASSERT_TRUE(save("2024-03-01", "", ""));
  EXPECT_EQ(journal_row("2024-03-01"), "|");
  EXPECT_EQ(recap("2024-03-01"), "(none)");
}

TEST_F(DailyNotesTest, ARatedRecapTakesTheNotesAndKeepsItsWrittenDate) {
  ASSERT_TRUE(db_.execute_batch("INSERT INTO journal VALUES ('2024-03-01','Old notes','Calm')"));
  add_recap("2024-03-01", ",rating,notes,written", ",4,'Recap notes','2024-03-02'");
  ASSERT_TRUE(save("2024-03-01", "New notes", "Focused"));
  EXPECT_EQ(recap("2024-03-01"), "New notes|2024-03-06T02:00:00+00:00|2024-03-02");
  EXPECT_EQ(journal_row("2024-03-01"), "Old notes|Focused");
  // A day without a journal row gets one with empty notes.
  add_recap("2024-03-02", ",rating", ",2");
  ASSERT_TRUE(save("2024-03-02", "", "Calm"));
  EXPECT_EQ(recap("2024-03-02"), "|2024-03-06T02:00:00+00:00|null");
  EXPECT_EQ(journal_row("2024-03-02"), "|Calm");
}

TEST_F(DailyNotesTest, AnEmptyRecapIsWrittenOnTheLocalDateOfItsFirstNotes) {
  add_recap("2024-03-01", ",notes", ",'  '");
  ASSERT_TRUE(save("2024-03-01", "", "Calm"));
  EXPECT_EQ(recap("2024-03-01"), "|2024-03-06T02:00:00+00:00|null");
  ASSERT_TRUE(save("2024-03-01", "Waited well", "Calm"));
  EXPECT_EQ(recap("2024-03-01"), "Waited well|2024-03-06T02:00:00+00:00|2024-03-05");
  // Any answer, rating or written date before means it was written earlier.
  for (const auto& [columns, values] : std::vector<std::pair<std::string, std::string>>{
           {",focus", ",'Size down'"}, {",went_well", ",'x'"}, {",improve", ",'x'"}, {",rating", ",1"},
           {",written", ",'2024-03-03'"}}) {
    ASSERT_TRUE(db_.execute_batch("DELETE FROM recaps"));
    add_recap("2024-03-04", columns, values);
    ASSERT_TRUE(save("2024-03-04", "Notes", ""));
    EXPECT_EQ(recap("2024-03-04").substr(recap("2024-03-04").rfind('|') + 1), columns == ",written" ? "2024-03-03" : "null")
        << columns;
  }
}

TEST_F(DailyNotesTest, RefusesABadDateAndWritesNothing) {
  for (const char* date : {"2024-02-30", "2024/02/03", "", "2024-03-01 ", "tomorrow"}) {
    EXPECT_EQ(error_of(save(date, "Notes", "Calm")), "A valid local YYYY-MM-DD date is required") << date;
  }
  auto rows = db_.query_row("SELECT COUNT(*) FROM journal", [](const Statement& s) { return s.column_int64(0); });
  EXPECT_EQ(rows.value_or(-1), 0);
}

TEST_F(DailyNotesTest, AFailedWriteLeavesTheRecapAsItWas) {
  add_recap("2024-03-01", ",rating,notes", ",4,'Kept'");
  // The journal row cannot be written, so the recap's change is rolled back with it.
  ASSERT_TRUE(db_.execute_batch(
      "CREATE TRIGGER refuse BEFORE INSERT ON journal BEGIN SELECT RAISE(ABORT,'journal is read only'); END"));
  EXPECT_EQ(error_of(save("2024-03-01", "Lost", "Calm")), "Database error: journal is read only");
  EXPECT_EQ(recap("2024-03-01"), "Kept|2024-01-01T00:00:00+00:00|null");
  EXPECT_FALSE(db_.in_transaction());
}

}  // namespace
}  // namespace quillmark::core::journal
