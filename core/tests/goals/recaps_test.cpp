// Recaps: stored rows as recap records, the journal days that stand in for daily recaps
// never written, when a recap counts as written, saving and removing a recap, the focus the
// next daily recap follows up on, and the short texts lists show.
#include "core/goals/recaps.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "core/clock.h"
#include "core/json.h"
#include "core/sql.h"
#include "testing/memory_db.h"
#include "testing/workspace.h"

namespace quillmark::core::goals {
namespace {

// Returns void so that ASSERT can be used. A failed insert leaves only this helper, and the
// calling test runs on.
void add_journal_row(Database& db, std::string_view date, std::string_view notes, std::string_view state) {
  ASSERT_TRUE(db.execute("INSERT INTO journal(date,daily_notes,emotional_state) VALUES (?1,?2,?3)", date, notes, state));
}

// Leaves the rating, the written date and the focus answer to the table's defaults, so empty notes
// make a recap that holds nothing.
void add_recap(Database& db, std::string_view period, std::string_view key, std::string_view notes) {
  ASSERT_TRUE(db.execute("INSERT INTO recaps(period,period_key,notes,updated) VALUES (?1,?2,?3,'2024-03-05T10:00:00Z')",
                         period, key, notes));
}

TEST(LoadRecapRows, MapsEveryColumnAndOrdersByPeriodThenKey) {
  auto db = fixtures::memory_workspace();
  // The rows go in against the expected order, so the sorting must come from the load. Daily sorts
  // before weekly as text, and the earlier key comes first within a kind.
  ASSERT_TRUE(db.execute_batch(
      "INSERT INTO recaps(period,period_key,rating,went_well,improve,focus,notes,updated,written,focus_check) VALUES "
      "('weekly','2024-W10',NULL,'w','','','','u1',NULL,''),"
      "('daily','2024-03-05',4,'Patience','Exits','Size down','Slow day','u2','2024-03-05','partly'),"
      "('daily','2024-03-04',NULL,'','','','','u3','2024-03-04','');"));
  auto recaps = fixtures::value_of(load_recap_rows(db));
  ASSERT_EQ(recaps.size(), 3u);
  EXPECT_EQ(recaps[0].period_key, "2024-03-04");
  EXPECT_EQ(recaps[0].focus_check, std::nullopt);
  // This initializer goes by position and so depends on the order of Recap's members, which
  // differs from the column order of the insert above: the focus answer stands before the updated
  // text. A member added in the middle would shift the values after it.
  EXPECT_EQ(recaps[1], (Recap{"daily", "2024-03-05", 4, "Patience", "Exits", "Size down", "Slow day", "partly", "u2",
                              "2024-03-05", false, ""}));
  EXPECT_EQ(recaps[2].period, "weekly");
  EXPECT_EQ(recaps[2].rating, std::nullopt);
  EXPECT_EQ(recaps[2].written, std::nullopt);
  EXPECT_EQ(recaps[2].focus_check, std::nullopt);  // stored empty
}

TEST(LoadRecapRows, ARowThatDoesNotReadFailsTheLoad) {
  auto db = fixtures::memory_workspace();
  // SQLite stores the blob X'00' as a blob even in a text column, so the notes cannot be read as
  // text. One such row fails the whole load, where skipping it would make a recap vanish without a
  // word.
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
  // Two stored recaps and two legacy ones. The legacy days come after all the stored rows and are
  // not sorted in among them, so callers that need date order must sort for themselves.
  ASSERT_EQ(recaps.size(), 4u);
  EXPECT_EQ(recaps[0].period_key, "2024-03-01");
  EXPECT_EQ(recaps[1].period_key, "2024-W10");
  // The journal's notes become the recap's notes, while its emotional state goes into a field of
  // its own, as the next check shows.
  EXPECT_EQ(recaps[2], (Recap{.period = "daily", .period_key = "2024-03-04", .notes = "Waited for the open",
                              .legacy = true}));
  EXPECT_EQ(recaps[3], (Recap{.period = "daily", .period_key = "2024-03-07", .legacy = true,
                              .legacy_emotional_state = "calm"}));

  // Once the day's recap is written, it hides the journal row.
  add_recap(db, "daily", "2024-03-04", "");
  recaps = fixtures::value_of(load_recaps(db));
  // Still four, as the stored row replaces the legacy one. Its notes are empty, so the mere
  // presence of a daily recap is enough to hide the journal day.
  ASSERT_EQ(recaps.size(), 4u);
  EXPECT_FALSE(recaps[1].legacy);
  EXPECT_EQ(recaps[1].period_key, "2024-03-04");
  EXPECT_EQ(recaps[3].period_key, "2024-03-07");
}

TEST(RecapIsClosed, AnyAnswerRatingOrWrittenDateCloses) {
  // U+3000 is the ideographic space, so the blank check has to know Unicode spaces and not only
  // the ASCII ones.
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

// ---- saving and removing ----------------------------------------------------------------

using std::chrono::day;
using std::chrono::month;
using std::chrono::year;

constexpr std::chrono::year_month_day march(unsigned d) { return year{2024} / month{3} / day{d}; }

// Two sources of time are kept apart here: the today argument sets the written date and the clock
// sets the updated stamp. A test that moves on to another day has to change both.
class RecapSaving : public ::testing::Test {
 protected:
  Result<Recap> save(Recap r, std::chrono::year_month_day today = march(5)) {
    return upsert_recap(db_, r, today, clock_);
  }

  // Renders every stored field, the updated stamp included, so comparing two of these texts
  // reveals even a save that changed nothing else. It reads the table's rows alone, without the
  // legacy days.
  std::string stored() {
    std::string out;
    for (const Recap& r : fixtures::value_of(load_recap_rows(db_)))
      out += json::to_string(recap_to_json(r)) + "\n";
    return out;
  }

  // In SQLite, joining with || gives NULL as soon as one part is NULL, so the columns must hold
  // text, even if empty, for a line to read as expected.
  std::string journal() {
    std::string out;
    for (const auto& row : fixtures::value_of(db_.query_list(
             "SELECT date||'|'||daily_notes||'|'||emotional_state FROM journal ORDER BY date",
             [](const Statement& r) { return std::string(r.column_text(0)); })))
      out += row + "\n";
    return out;
  }

  // Stands at 20:00 UTC on 5 March until a test sets it, which makes the updated stamps
  // predictable.
  FixedClock clock_{std::chrono::sys_days{march(5)} + std::chrono::hours{20}};
  Database db_ = fixtures::memory_workspace();
};

TEST_F(RecapSaving, RefusalsComeInOrderAndWriteNothing) {
  // Puts a recap in place first, so that the refused saves for the same week would show if they
  // overwrote it.
  ASSERT_TRUE(save({.period = "weekly", .period_key = "2024-W10", .notes = "kept"}));
  const std::string before = stored();
  const std::string long_text(kMaxRecapFieldChars + 1, 'x');
  // Entries with two faults fix the order of the checks. The key 2024-2 with a rating of 9 reports
  // the period, and a weekly rating of 6 reports the range, while a weekly rating of 3 gets as far
  // as the rule that ratings are for days.
  const std::pair<Recap, const char*> cases[] = {
      {{.period = "Monthly", .period_key = "2024-02"}, "Period must be daily, weekly or monthly"},
      {{.period = "monthly", .period_key = "2024-2", .rating = 9}, "Invalid monthly period: 2024-2"},
      {{.period = "weekly", .period_key = "2024-W10", .rating = 3}, "Ratings apply to daily recaps"},
      {{.period = "weekly", .period_key = "2024-W10", .rating = 6}, "Rating must be from 1 to 5"},
      {{.period = "daily", .period_key = "2024-03-04", .rating = 0}, "Rating must be from 1 to 5"},
      {{.period = "daily", .period_key = "2024-03-04", .focus_check = "Yes"}, "Focus answer must be yes, partly or no"},
      {{.period = "monthly", .period_key = "2024-03", .focus_check = "yes"}, "Focus answers apply to daily recaps"},
      {{.period = "daily", .period_key = "2024-03-04", .notes = long_text}, "Recap fields are limited to 5000 characters"},
      {{.period = "weekly", .period_key = "2024-W10", .went_well = long_text},
       "Recap fields are limited to 5000 characters"},
  };
  for (const auto& [recap, message] : cases) EXPECT_EQ(fixtures::error_of(save(recap)), message);
  EXPECT_EQ(stored(), before);

  // An empty focus answer passes on any period; characters count, not bytes.
  EXPECT_TRUE(save({.period = "monthly", .period_key = "2024-03", .focus_check = ""}));
  // 3000 accented letters take 6000 bytes in UTF-8, which a limit of 5000 bytes would refuse.
  std::string accents;
  for (int i = 0; i < 3000; ++i) accents += "\u00e9";
  EXPECT_TRUE(save({.period = "daily", .period_key = "2024-03-04", .notes = accents}));
  // Exactly the limit is still allowed; the text refused above is one character longer.
  EXPECT_TRUE(save({.period = "daily", .period_key = "2024-03-04", .notes = std::string(kMaxRecapFieldChars, 'x')}));
}

TEST_F(RecapSaving, WrittenIsTheFirstSavesDayAndAFocusAnswerStaysUntilReplaced) {
  // The key names the 4th but the save happens on the 5th, so the written date below can only have
  // come from today.
  auto first = save({.period = "daily", .period_key = "2024-03-04", .rating = 4}, march(5));
  ASSERT_TRUE(first) << fixtures::error_of(first);
  EXPECT_EQ(json::to_string(recap_to_json(*first)),
            R"({"period":"daily","periodKey":"2024-03-04","rating":4,"wentWell":"","improve":"","focus":"",)"
            R"("notes":"","focusCheck":null,"updated":"2024-03-05T20:00:00+00:00","written":"2024-03-05",)"
            R"("legacy":false,"legacyEmotionalState":""})");

  // Moves the clock as well as today, so that a changed updated stamp and an unchanged written
  // date can be told apart.
  clock_.set(std::chrono::sys_days{march(9)} + std::chrono::hours{8});
  // The written date given by the caller is ignored, and the stored one from the first save stays.
  auto again = save({.period = "daily", .period_key = "2024-03-04", .notes = "Late thoughts", .focus_check = "partly",
                     .written = "2020-01-01"},
                    march(9));
  EXPECT_EQ(again->written, "2024-03-05");
  EXPECT_EQ(again->updated, "2024-03-09T08:00:00+00:00");
  EXPECT_EQ(again->rating, std::nullopt);  // every answer is replaced
  EXPECT_EQ(again->focus_check, "partly");

  // The focus answer has three states: leaving it out keeps the stored one, an empty text clears
  // it, and yes, partly or no replaces it. The other answers have no such memory, so a caller must
  // send all of them with each save.
  EXPECT_EQ(save({.period = "daily", .period_key = "2024-03-04"})->focus_check, "partly");  // none keeps it
  EXPECT_EQ(save({.period = "daily", .period_key = "2024-03-04", .focus_check = ""})->focus_check, std::nullopt);

  // A stored recap with nothing in it, as an older release could leave, is not closed yet:
  // its next save is its first.
  ASSERT_TRUE(db_.execute("INSERT INTO recaps(period,period_key,updated) VALUES ('weekly','2024-W09','u')"));
  // Whether this is the first save depends on the stored row. That row is empty, so the date is
  // set even though the new recap holds no answers either.
  EXPECT_EQ(save({.period = "weekly", .period_key = "2024-W09"}, march(9))->written, "2024-03-09");
  // A closed one without a written date keeps having none.
  ASSERT_TRUE(db_.execute("INSERT INTO recaps(period,period_key,notes,updated) VALUES ('monthly','2024-02','n','u')"));
  // The stored notes already close this recap, and its missing date is not filled in with the day
  // of a later save.
  EXPECT_EQ(save({.period = "monthly", .period_key = "2024-02", .notes = "n2"}, march(9))->written, std::nullopt);
}

TEST_F(RecapSaving, RemovingADailyRecapEmptiesItsJournalDay) {
  // The second day is there to show that a removal touches no journal day but its own.
  ASSERT_TRUE(db_.execute_batch("INSERT INTO journal(date,daily_notes,emotional_state) VALUES "
                                "('2024-03-04','Old notes','Calm'),('2024-03-05','Next day','FOMO');"));
  ASSERT_TRUE(save({.period = "daily", .period_key = "2024-03-04", .notes = "Recap"}));
  ASSERT_TRUE(save({.period = "weekly", .period_key = "2024-W10", .notes = "Week"}));

  EXPECT_TRUE(remove_recap(db_, "daily", "2024-03-04"));
  // The journal row stays and only its texts are emptied. If they were kept, load_recaps would
  // find a day without a daily recap and build a legacy one from them, and the removed recap would
  // seem to return.
  EXPECT_EQ(journal(), "2024-03-04||\n2024-03-05|Next day|FOMO\n");
  auto recaps = fixtures::value_of(load_recaps(db_));  // no legacy recap comes back for the day
  ASSERT_EQ(recaps.size(), 2u);
  // The weekly recap is a stored one. The entry for the 5th is a legacy recap made from that day's
  // untouched journal notes.
  EXPECT_EQ(recaps[0].period_key, "2024-W10");
  EXPECT_EQ(recaps[1].period_key, "2024-03-05");

  // Never saved: still a success, and the journal day is still emptied.
  EXPECT_TRUE(remove_recap(db_, "daily", "2024-03-05"));
  EXPECT_EQ(journal(), "2024-03-04||\n2024-03-05||\n");

  // Gives 4 March its notes back. The day lies in 2024-W10, so the next removal proves that taking
  // away a weekly recap leaves the journal of its days alone.
  ASSERT_TRUE(db_.execute("UPDATE journal SET daily_notes='Back' WHERE date='2024-03-04'"));
  EXPECT_TRUE(remove_recap(db_, "weekly", "2024-W10"));
  EXPECT_EQ(journal(), "2024-03-04|Back|\n2024-03-05||\n");
  EXPECT_EQ(stored(), "");

  EXPECT_EQ(fixtures::error_of(remove_recap(db_, "weekly", "2024-W99")), "Invalid weekly period: 2024-W99");
  // Checked after a refused key, since a transaction left open here would take in whatever is
  // written next.
  EXPECT_FALSE(db_.in_transaction());
}

TEST_F(RecapSaving, AFailingRemovalLeavesTheRecapAndTheJournal) {
  ASSERT_TRUE(db_.execute("INSERT INTO journal(date,daily_notes,emotional_state) VALUES ('2024-03-04','Old','Calm')"));
  ASSERT_TRUE(save({.period = "daily", .period_key = "2024-03-04", .notes = "Recap"}));
  // The trigger makes any update of the journal fail with the message no. Removing a daily recap
  // changes two tables, and both changes must stand or fall together: afterwards the recap is
  // still there, the journal is as it was and no transaction is open.
  ASSERT_TRUE(db_.execute_batch("CREATE TRIGGER refuse BEFORE UPDATE ON journal BEGIN SELECT RAISE(ABORT,'no'); END;"));
  EXPECT_EQ(fixtures::error_of(remove_recap(db_, "daily", "2024-03-04")), "Database error: no");
  EXPECT_FALSE(db_.in_transaction());
  EXPECT_EQ(fixtures::value_of(load_recap_rows(db_)).size(), 1u);
  EXPECT_EQ(journal(), "2024-03-04|Old|Calm\n");
}

// ---- views --------------------------------------------------------------------------------

TEST(PreviousFocus, TheLatestDailyRecapSinceTheTradingDayBefore) {
  std::vector<Recap> recaps = {
      {.period = "daily", .period_key = "2024-03-07", .focus = "Older"},
      {.period = "daily", .period_key = "2024-03-08", .focus = " Wait for the retest "},
      {.period = "weekly", .period_key = "2024-W10", .focus = "Not a day"},
  };
  // The stored focus has a space at each end, and the result is trimmed.
  const auto friday = PreviousFocus{"2024-03-08", "Wait for the retest"};
  // The last argument says whether weekends are trading days. Without them, the day before Monday
  // the 11th is Friday the 8th, so Friday's focus is found. With them it is Sunday the 10th, and
  // Friday lies too far back.
  EXPECT_EQ(previous_focus(recaps, "2024-03-11", false), friday);  // Monday, weekends off
  EXPECT_EQ(previous_focus(recaps, "2024-03-11", true), std::nullopt);
  EXPECT_EQ(previous_focus(recaps, "2024-03-09", true), friday);
  // A day's own recap does not count for itself, so the 8th looks back to the 7th.
  EXPECT_EQ(previous_focus(recaps, "2024-03-08", false), (PreviousFocus{"2024-03-07", "Older"}));
  // A key that is no real date gives nothing instead of an error.
  EXPECT_EQ(previous_focus(recaps, "2024-02-30", false), std::nullopt);
  EXPECT_EQ(json::to_string(previous_focus_json(friday)), R"({"from":"2024-03-08","text":"Wait for the retest"})");
  EXPECT_EQ(json::to_string(previous_focus_json(std::nullopt)), "null");

  // A Sunday recap with a blank focus is the latest: nothing, though Friday set one.
  recaps.push_back({.period = "daily", .period_key = "2024-03-10", .focus = " \t"});
  // The latest recap in reach is picked first and only then is its focus looked at. A blank one
  // ends the search and does not fall back to Friday's.
  EXPECT_EQ(previous_focus(recaps, "2024-03-11", false), std::nullopt);
  EXPECT_EQ(previous_focus(recaps, "2024-03-11", true), std::nullopt);
  // Of two recaps of one day, the later in the list.
  recaps.push_back({.period = "daily", .period_key = "2024-03-10", .focus = "Sunday plan"});
  EXPECT_EQ(previous_focus(recaps, "2024-03-11", true), (PreviousFocus{"2024-03-10", "Sunday plan"}));
}

TEST(RecapTexts, AnswersJoinedAndSnippetsShortened) {
  // The parts come in a fixed order, each trimmed, and blank ones leave no empty line behind.
  EXPECT_EQ(recap_text({.went_well = "  Patience ", .improve = "\n", .focus = "Size", .notes = " Slow day"}),
            "Patience\nSize\nSlow day");
  // The emotional state is not part of this text, so a search that should find it must look at it
  // separately.
  EXPECT_EQ(recap_text({.legacy_emotional_state = "Calm"}), "");

  // Blank lines are dropped and Windows line ends become plain ones. Lines that hold something
  // keep their inner and outer spaces, as the next check shows.
  EXPECT_EQ(recap_snippet("a\r\n\r\n  \nb\n"), "a\nb");
  EXPECT_EQ(recap_snippet("  keep  \n\nits spaces"), "  keep  \nits spaces");
  const std::string exactly(200, 'x');
  // A text of exactly 200 characters passes uncut. A longer one is cut to 199, which leaves room
  // for the ellipsis.
  EXPECT_EQ(recap_snippet(exactly), exactly);
  std::string long_line = std::string(197, 'x') + "  " + std::string(51, 'y');  // 250 characters
  // The first 199 characters are the 197 x and both spaces. The spaces are removed before the
  // ellipsis is added, so the snippet ends up 198 characters long.
  EXPECT_EQ(recap_snippet(long_line), std::string(197, 'x') + "\u2026");
  std::string accents;
  for (int i = 0; i < 250; ++i) accents += "\u00e9";
  std::string expected;
  // The cut counts characters, so 199 two-byte letters remain and none is split in half.
  for (int i = 0; i < 199; ++i) expected += "\u00e9";
  EXPECT_EQ(recap_snippet(accents), expected + "\u2026");
}

}  // namespace
}  // namespace quillmark::core::goals
