// Reading recaps: stored rows as recap records, the journal days that stand in for daily
// recaps never written, and when a recap counts as written.
#include "core/goals/recaps.h"

#include <gtest/gtest.h>

#include "core/sql.h"
#include "testing/memory_db.h"
#include "testing/workspace.h"

namespace quillmark::core::goals {
namespace {

void add_journal_row(Database& db, std::string_view date, std::string_view notes, std::string_view state) {
  ASSERT_TRUE(db.execute("INSERT INTO journal(date,daily_notes,emotional_state) VALUES (?1,?2,?3)", date, notes, state));
}

void add_recap(Database& db, std::string_view period, std::string_view key, std::string_view notes) {
  ASSERT_TRUE(db.execute("INSERT INTO recaps(period,period_key,notes,updated) VALUES (?1,?2,?3,'2024-03-05T10:00:00Z')",
                         period, key, notes));
}

TEST(LoadRecapRows, MapsEveryColumnAndOrdersByPeriodThenKey) {
  auto db = fixtures::memory_workspace();
  ASSERT_TRUE(db.execute_batch(
      "INSERT INTO recaps(period,period_key,rating,went_well,improve,focus,notes,updated,written,focus_check) VALUES "
      "('weekly','2024-W10',NULL,'w','','','','u1',NULL,''),"
      "('daily','2024-03-05',4,'Patience','Exits','Size down','Slow day','u2','2024-03-05','partly'),"
      "('daily','2024-03-04',NULL,'','','','','u3','2024-03-04','');"));
  auto recaps = fixtures::value_of(load_recap_rows(db));
  ASSERT_EQ(recaps.size(), 3u);
  EXPECT_EQ(recaps[0].period_key, "2024-03-04");
  EXPECT_EQ(recaps[0].focus_check, std::nullopt);
  EXPECT_EQ(recaps[1], (Recap{"daily", "2024-03-05", 4, "Patience", "Exits", "Size down", "Slow day", "partly", "u2",
                              "2024-03-05", false, ""}));
  EXPECT_EQ(recaps[2].period, "weekly");
  EXPECT_EQ(recaps[2].rating, std::nullopt);
  EXPECT_EQ(recaps[2].written, std::nullopt);
  EXPECT_EQ(recaps[2].focus_check, std::nullopt);  // stored empty
}

TEST(LoadRecapRows, ARowThatDoesNotReadFailsTheLoad) {
  auto db = fixtures::memory_workspace();
  ASSERT_TRUE(db.execute_batch("INSERT INTO recaps(period,period_key,notes,updated) VALUES ('daily','2024-03-05',X'00',"
                               "'u');"));
  auto recaps = load_recap_rows(db);
  ASSERT_FALSE(recaps);
  EXPECT_EQ(recaps.error().kind, ErrorKind::Database);
}

TEST(LoadRecaps, JournalDaysWithoutADailyRecapFollowAsLegacyRecaps) {
  auto db = fixtures::memory_workspace();
  add_journal_row(db, "2024-03-04", "Waited for the open", "");
  add_journal_row(db, "2024-03-06", "  \n", "");       // blank: nothing
  add_journal_row(db, "2024-03-07", "", "calm");       // a state alone is enough
  add_journal_row(db, "not a date", "Notes", "calm");  // no day: nothing
  add_recap(db, "weekly", "2024-W10", "Week");
  add_recap(db, "daily", "2024-03-01", "Friday");

  auto recaps = fixtures::value_of(load_recaps(db));
  ASSERT_EQ(recaps.size(), 4u);
  EXPECT_EQ(recaps[0].period_key, "2024-03-01");
  EXPECT_EQ(recaps[1].period_key, "2024-W10");
  EXPECT_EQ(recaps[2], (Recap{.period = "daily", .period_key = "2024-03-04", .notes = "Waited for the open",
                              .legacy = true}));
  EXPECT_EQ(recaps[3], (Recap{.period = "daily", .period_key = "2024-03-07", .legacy = true,
                              .legacy_emotional_state = "calm"}));

  // Once the day's recap is written, it hides the journal row.
  add_recap(db, "daily", "2024-03-04", "");
  recaps = fixtures::value_of(load_recaps(db));
  ASSERT_EQ(recaps.size(), 4u);
  EXPECT_FALSE(recaps[1].legacy);
  EXPECT_EQ(recaps[1].period_key, "2024-03-04");
  EXPECT_EQ(recaps[3].period_key, "2024-03-07");
}

TEST(RecapIsClosed, AnyAnswerRatingOrWrittenDateCloses) {
  EXPECT_FALSE((Recap{.period = "daily", .went_well = " \t", .notes = "\u3000\n"}).is_closed());
  EXPECT_TRUE((Recap{.rating = 1}).is_closed());
  EXPECT_TRUE((Recap{.went_well = "x"}).is_closed());
  EXPECT_TRUE((Recap{.improve = "x"}).is_closed());
  EXPECT_TRUE((Recap{.focus = "x"}).is_closed());
  EXPECT_TRUE((Recap{.notes = " x "}).is_closed());
  EXPECT_TRUE((Recap{.written = "2024-03-05"}).is_closed());
  // An emotional state alone, as a legacy day can hold, is not a written recap.
  EXPECT_FALSE((Recap{.legacy = true, .legacy_emotional_state = "calm"}).is_closed());
}

}  // namespace
}  // namespace quillmark::core::goals
