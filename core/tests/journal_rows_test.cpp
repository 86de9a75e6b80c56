/*
 * Loads journal days and strategies from a fresh in-memory database and checks their order, their
 * contents and the exact error text when a stored value can't be read. Rows are inserted by plain
 * SQL, so values of the wrong kind can be stored too. One bad row makes the whole load fail, even
 * when the rows before it are good.
 */
#include "core/journal_rows.h"

#include <gtest/gtest.h>

#include "core/sql.h"
#include "testing/memory_db.h"

using namespace quillmark::core;
using quillmark::fixtures::error_of;
using quillmark::fixtures::fresh_db;
using quillmark::fixtures::value_of;

TEST(JournalRows, InDateOrder) {
  Database db = fresh_db();
  EXPECT_TRUE(value_of(load_journal_rows(db)).empty());
  // Inserted out of order, so the expected order has to come from the load and not from insertion.
  for (const char* d : {"2024-03-10", "2024-03-02", "2024-03-05"})
    ASSERT_TRUE(db.execute("INSERT INTO journal VALUES (?1,?2,'Calm')", d, std::string("notes ") + d));
  auto rows = value_of(load_journal_rows(db));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (JournalRow{"2024-03-02", "notes 2024-03-02", "Calm"}));
  EXPECT_EQ(rows[1].date, "2024-03-05");
  EXPECT_EQ(rows[2].date, "2024-03-10");
  // A blob in the notes column can't be read as text. The index in the message counts from zero,
  // with the date at 0.
  ASSERT_TRUE(db.execute("INSERT INTO journal VALUES ('2024-03-11',x'00','')"));
  EXPECT_EQ(error_of(load_journal_rows(db)), "Database error: Invalid column type Blob at index: 1, name: daily_notes");
}

TEST(Strategies, InCreationOrderWithTheirLists) {
  Database db = fresh_db();
  EXPECT_TRUE(value_of(load_strategies(db)).empty());
  auto add = [&](const char* name, const char* confluences, const char* examples) {
    // The rows share one creation time, so that time alone can't order them.
    ASSERT_TRUE(db.execute("INSERT INTO strategies VALUES (?1,lower(?1),'d',?2,'#fff','2024-01-01T00:00:00+00:00',?3)",
                           name, confluences, examples));
  };
  add("Zeta", R"(["VWAP","Trend"])", R"(["s1"])");
  // For examples, an object or an empty text reads as an empty list instead of failing.
  // Confluences are stricter, as the [1] row below shows.
  add("Alpha", "[]", "{}");
  add("Mid", "[]", "");
  auto list = value_of(load_strategies(db));
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0], (Strategy{"Zeta", "d", {"VWAP", "Trend"}, "#fff", "2024-01-01T00:00:00+00:00", {"s1"}}));
  EXPECT_EQ(list[1].name, "Alpha");
  EXPECT_TRUE(list[1].confluences.empty());
  EXPECT_TRUE(list[1].examples.empty());
  EXPECT_TRUE(list[2].examples.empty());
  add("Bad", "[1]", "[]");
  EXPECT_EQ(error_of(load_strategies(db)), "Invalid data: invalid type: integer `1`, expected a string at line 1 column 2");
}
