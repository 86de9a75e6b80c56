/*
 * Exercises reinterpret_times, which rereads an account's trade times as written in another zone,
 * and undo_time_shift, which puts the old ones back. The two meet in the timeShiftUndo setting:
 * the shift stores the former times and zone there, and the undo applies that record and deletes
 * it. The tests compare stored texts, with local time pinned to London so that results do not
 * depend on the machine.
 */
#include "core/accounts/time_shift.h"

#include <gtest/gtest.h>

#include "core/model.h"
#include "core/sql.h"
#include "testing/tz_guard.h"
#include "testing/workspace.h"

namespace quillmark::core {
namespace {

class TimeShiftTest : public ::testing::Test {
 protected:
  // Returns the new trade's row id, the number by which the undo record refers to it.
  std::int64_t add(std::string account, std::string entry, std::string exit = "") {
    Trade t;
    t.symbol = "ES";
    t.account = std::move(account);
    // Copied before the next line moves from entry; in the other order the date could end up
    // empty.
    t.date = entry;
    t.entry_time = std::move(entry);
    t.exit_time = std::move(exit);
    EXPECT_TRUE(insert_trade(db, t));
    return db.last_insert_rowid();
  }
  // First column of the first row. A query that fails and one that finds nothing both give "(no
  // row)", so a mistake in the SQL shows up as that text.
  std::string text(std::string_view sql) {
    auto v = db.query_list(sql, [](const Statement& r) {
      return r.column_is_null(0) ? std::string("NULL") : std::string(r.column_text(0));
    });
    return v && !v->empty() ? v->front() : "(no row)";
  }
  std::string times() { return text("SELECT group_concat(entry_time||'>'||exit_time, ';') FROM trades"); }

  Database db = fixtures::memory_workspace();
  TzGuard tz{"Europe/London"};
};

TEST_F(TimeShiftTest, LocalTimeIsThisComputersZone) {
  // London is on summer time in July; a New York time four hours behind it reads five
  // hours later there. A bare day keeps its text while the time crosses midnight.
  add("A", "2024-07-01 21:30:00", "2024-07-01");
  // 21:30 at four hours behind UTC is 01:30 UTC on the next day, and 02:30 in London at one hour
  // ahead.
  auto shift = reinterpret_times(db, "A", "America/New_York");
  ASSERT_TRUE(shift);
  EXPECT_EQ(shift->count, 1);
  EXPECT_EQ(times(), "2024-07-02 02:30:00>2024-07-01");
  EXPECT_EQ(text("SELECT date_time FROM trades"), "2024-07-02 02:30:00");
}

TEST_F(TimeShiftTest, NothingChangedStillRecordsTheZone) {
  add("A", "2024-01-15 09:30");
  add("A", "");
  ASSERT_TRUE(db.execute("INSERT INTO accounts(account_id,name,file_timezone) VALUES ('A','Main',NULL)"));
  // The zone named is the local one, so no time moves, and the time without seconds is not counted
  // as a change either.
  auto shift = reinterpret_times(db, "A", "Europe/London");
  ASSERT_TRUE(shift);
  EXPECT_EQ(shift->count, 0);
  EXPECT_EQ(text("SELECT file_timezone FROM accounts"), "Europe/London");
  // The record is written even with no trades in it, because the previous zone, here null, has to
  // be restorable.
  EXPECT_EQ(text("SELECT value FROM settings WHERE key='timeShiftUndo'"),
            R"({"account":"A","zone":"Europe/London","previousZone":null,"trades":[]})");
  EXPECT_EQ(undo_time_shift(db), 0);
  EXPECT_EQ(text("SELECT quote(file_timezone) FROM accounts"), "NULL");
}

TEST_F(TimeShiftTest, UndoPutsBackWhatTheRecordKeeps) {
  auto first = add("A", "2024-01-15 09:30:00");
  auto second = add("A", "2024-01-16 10:00:00");
  add("A", "2024-01-17 11:00:00");
  ASSERT_TRUE(reinterpret_times(db, "A", "Asia/Tokyo"));
  // An edit made after the shift is overwritten; a trade deleted since is skipped.
  ASSERT_TRUE(db.execute("UPDATE trades SET entry_time='edited' WHERE row_index=?1", first));
  ASSERT_TRUE(db.execute("DELETE FROM trades WHERE row_index=?1", second));
  // Three trades were shifted and one is gone, so two are restored.
  EXPECT_EQ(undo_time_shift(db), 2);
  EXPECT_EQ(times(), "2024-01-15 09:30:00>;2024-01-17 11:00:00>");
  // The first undo used up the record.
  EXPECT_EQ(undo_time_shift(db).error().message, "There is nothing to undo");
}

TEST_F(TimeShiftTest, UndoSkipsEntriesItCannotRead) {
  auto row = add("A", "2024-01-15 09:30:00");
  const std::string r = std::to_string(row);
  // Only entries with a whole row number and three texts are applied. The second has a text for
  // the row, the third a number among the times, the fourth a fractional row, and the last is no
  // list at all.
  ASSERT_TRUE(db.execute(
      "INSERT INTO settings VALUES ('timeShiftUndo',?1)",
      R"({"account":7,"trades":[[)" + r + R"(,"a","b","c"],["x","a","b","c"],[)" + r + R"(,1,"b","c"],[)" + r +
          R"(.5,"a","b","c"],[)" + r + R"(,"d","e","f"],)" + r + "]}"));
  // Two readable entries name the same row: it counts once and the later one, d, e, f, stands. The
  // account being a number does not stop the undo.
  EXPECT_EQ(undo_time_shift(db), 1);
  EXPECT_EQ(text("SELECT date_time||'|'||entry_time||'|'||exit_time FROM trades"), "d|e|f");
  EXPECT_EQ(text("SELECT count(*) FROM settings WHERE key='timeShiftUndo'"), "0");
}

TEST_F(TimeShiftTest, AFailedWriteLeavesEverythingAsItWas) {
  add("A", "2024-01-15 09:30:00");
  ASSERT_TRUE(db.execute("INSERT INTO settings VALUES ('timeShiftUndo','{\"trades\":[]}')"));
  // The trigger makes the zone update fail, which has to take the changed times and the new undo
  // record back with it.
  ASSERT_TRUE(db.execute_batch(
      "CREATE TRIGGER no_zone BEFORE UPDATE OF file_timezone ON accounts BEGIN SELECT RAISE(ABORT,'zone locked'); END;"
      "INSERT INTO accounts(account_id,name) VALUES ('A','Main');"));
  auto shift = reinterpret_times(db, "A", "UTC");
  ASSERT_FALSE(shift);
  EXPECT_EQ(shift.error().message, "zone locked");
  EXPECT_EQ(times(), "2024-01-15 09:30:00>");
  EXPECT_EQ(text("SELECT value FROM settings WHERE key='timeShiftUndo'"), R"({"trades":[]})");
  // SQLite does not nest transactions, so one left open here would break the next BEGIN on this
  // connection.
  EXPECT_FALSE(db.in_transaction());
}

}  // namespace
}  // namespace quillmark::core
