// Strategy records on a real workspace database: saving with its checks, editing in place,
// renaming with the trades that carry the name, deleting, and the JSON form of the list.
#include <gtest/gtest.h>

#include "core/json.h"
#include "core/model.h"
#include "core/sql.h"
#include "core/strategies/record.h"
#include "testing/db_fixtures.h"

using namespace quillmark::core;
using namespace quillmark::core::strategies;

namespace {

// Gives each test its own in-memory workspace and a clock that moves only when a record is saved.
// The helpers turn database state into short texts, so a test can compare everything before and
// after a save in one line.
class StrategyRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = quillmark::fixtures::open_memory_workspace();
    ASSERT_TRUE(opened) << describe_error(opened.error());
    db = std::move(*opened);
  }

  std::string save(StrategyEdit edit) {
    auto r = store_strategy(db, edit, clock);
    // Advances after refused saves too, so a creation time tells which save in the test made the
    // record: the fifth has 4 seconds.
    clock.set(clock.now() + std::chrono::seconds(1));
    return r ? "ok" : describe_error(r.error());
  }
  // Leaving examples unset means they were not sent, which is different from sending an empty
  // list.
  static StrategyEdit named(std::string name, std::optional<std::string> original = std::nullopt) {
    return {.name = std::move(name),
            .description = "",
            .confluences = {},
            .color = "#30d158",
            .original_name = std::move(original),
            .examples = std::nullopt};
  }

  // Reads the table anew on each call and returns a copy, so a test sees the latest save but must
  // copy a field it wants to keep.
  std::vector<Strategy> list() { return *load_strategies(db); }
  std::string names() {
    std::string out;
    for (const auto& s : list()) out += s.name + "|";
    return out;
  }

  void add_trade(std::string setup) {
    Trade t;
    t.symbol = "NQ";
    t.setup = std::move(setup);
    ASSERT_TRUE(insert_trade(db, t));
  }
  // The brackets make blanks at the ends of a setup visible in the comparison.
  std::string setups() {
    std::string out;
    auto trades = read_trade_rows(db);
    for (const auto& t : *trades) out += "[" + t.setup + "]";
    return out;
  }
  // The table as text, to show that a refused save changed nothing.
  std::string table() {
    auto rows = db.query_list("SELECT rowid,name,lookup_name,description,confluences,color,created,examples "
                              "FROM strategies ORDER BY rowid",
                              [](const Statement& r) {
                                std::string out;
                                // The 8 has to match the number of columns selected above; a
                                // column added there without it would go unchecked. The rowid is
                                // included, so a row that was deleted and inserted again can show
                                // up.
                                for (int i = 0; i < 8; ++i) out += std::string(r.column_text(i)) + ";";
                                return out;
                              });
    std::string out;
    for (const auto& r : *rows) out += r + "\n";
    return out;
  }

  Database db;
  // 2024-10-04T00:00:00.250Z
  FixedClock clock{TimePoint{} + std::chrono::hours(24 * 20000) + std::chrono::milliseconds(250)};
};

TEST_F(StrategyRecordTest, SavesATrimmedRecordUnderItsLookupName) {
  // Trimming takes tabs as well as spaces, and lower case covers letters outside ASCII; the sharp
  // s stays as it is.
  EXPECT_EQ(strategy_lookup_name("  ÉCLAIR Straße\t"), "éclair straße");
  StrategyEdit edit{.name = "  Opening range  ",
                    .description = "\n Fade the first push \n",
                    .confluences = {" VWAP ", "VWAP", ""},
                    .color = "not a colour",
                    .original_name = std::nullopt,
                    .examples = std::nullopt};
  EXPECT_EQ(save(edit), "ok");
  ASSERT_EQ(list().size(), 1u);
  // Only the name and description are trimmed. The confluences keep their spaces, repeats and
  // empty entry, and the color is not checked.
  EXPECT_EQ(list()[0], (Strategy{"Opening range", "Fade the first push", {" VWAP ", "VWAP", ""}, "not a colour",
                                 "2024-10-04T00:00:00.250+00:00", {}}));
  EXPECT_EQ(*db.query_row("SELECT lookup_name FROM strategies", [](const Statement& r) {
    return std::string(r.column_text(0));
  }), "opening range");

  std::string text;
  json::Writer out(text);
  write_strategies(out, list());
  EXPECT_EQ(text, R"([{"name":"Opening range","description":"Fade the first push","confluences":[" VWAP ","VWAP",""],)"
                  R"("color":"not a colour","created":"2024-10-04T00:00:00.250+00:00","examples":[]}])");
}

TEST_F(StrategyRecordTest, RefusesBadInputBeforeWritingAnything) {
  // Provides a stored record that the refused edits below would replace if they got through.
  ASSERT_EQ(save(named("Breakout")), "ok");
  const std::string before = table();
  std::string long_text;
  for (int i = 0; i < 2000; ++i) long_text += "é";  // characters, not bytes, count
  auto with_description = [](std::string d) {
    StrategyEdit e = named("Breakout");
    e.description = std::move(d);
    return e;
  };
  auto with_examples = [](std::vector<std::string> x) {
    StrategyEdit e = named("Breakout");
    e.examples = std::move(x);
    return e;
  };
  struct Case {
    StrategyEdit edit;
    std::string error;
  };
  // The last two cases lie just over their limits, with 2001 characters and 7 examples. A blank
  // name is refused with or without an original name.
  for (const auto& c : std::vector<Case>{
           {named(" \t  "), "Name required"},
           {named(" \t  ", "Breakout"), "Name required"},
           {with_description(long_text + "é"), "A strategy description can be up to 2000 characters"},
           {with_examples({"1", "2", "3", "4", "5", "6", "7"}), "Pin up to 6 examples"},
       }) {
    EXPECT_EQ(save(c.edit), c.error);
    EXPECT_EQ(table(), before);
  }
  // Trimming comes before the length check: the text has 2003 characters as sent and exactly 2000
  // once trimmed.
  EXPECT_EQ(save(with_description("  " + long_text + "\n")), "ok");
  EXPECT_EQ(list()[0].description, long_text);
  // Eight are sent, but the blank one and the second "6" are dropped before counting, which leaves
  // the six allowed.
  EXPECT_EQ(save(with_examples({"1", "2", "3", "4", "5", "6", " ", "6"})), "ok");
  EXPECT_EQ(list()[0].examples.size(), 6u);
}

TEST_F(StrategyRecordTest, ExamplesAreKeptUnlessSentAgain) {
  StrategyEdit e = named("Breakout");
  // Exact repeats and blank entries go, but entries are not trimmed, so "a" and " a" both remain.
  e.examples = std::vector<std::string>{"a", " a", "a", "", "  "};
  ASSERT_EQ(save(e), "ok");
  EXPECT_EQ(list()[0].examples, (std::vector<std::string>{"a", " a"}));
  // No examples sent: the stored ones stay, also through a rename.
  ASSERT_EQ(save(named("ORB", "Breakout")), "ok");
  EXPECT_EQ(list()[0].examples, (std::vector<std::string>{"a", " a"}));
  e = named("ORB", "ORB");
  // An empty list is sent on purpose and clears the stored examples, unlike an unset one.
  e.examples = std::vector<std::string>{};
  ASSERT_EQ(save(e), "ok");
  EXPECT_TRUE(list()[0].examples.empty());
}

TEST_F(StrategyRecordTest, EditsKeepTheirPlaceAndCreationTime) {
  for (const char* n : {"Breakout", "Reversal", "Fade"}) ASSERT_EQ(save(named(n)), "ok");
  const std::string created = list()[0].created;
  // Saved again under its name in other letters: replaced in place.
  StrategyEdit e = named(" BREAKOUT ");
  e.description = "new text";
  ASSERT_EQ(save(e), "ok");
  // The lookup name ignores case and outer spaces, so this finds the first record; the new
  // spelling is stored without moving it to the end.
  EXPECT_EQ(names(), "BREAKOUT|Reversal|Fade|");
  EXPECT_EQ(list()[0].description, "new text");
  EXPECT_EQ(list()[0].created, created);
  // A new one goes last.
  ASSERT_EQ(save(named("Trend day", "Trend day")), "ok");
  EXPECT_EQ(names(), "BREAKOUT|Reversal|Fade|Trend day|");
  // The fifth save of the test, four seconds after the first. It was given an original name that
  // did not exist, and that still makes a new record.
  EXPECT_EQ(list()[3].created, "2024-10-04T00:00:04.250+00:00");
}

TEST_F(StrategyRecordTest, RenamesMoveTheTradesThatCarryTheName) {
  for (const char* n : {"Breakout", "Reversal"}) ASSERT_EQ(save(named(n)), "ok");
  // Covers the exact name, spaces around it, another case, a tab, another strategy and no setup at
  // all, so each rename shows precisely which trades it touches.
  for (const char* s : {"Breakout", " Breakout  ", "breakout", "\tBreakout", "Reversal", ""}) add_trade(s);
  const std::string created = list()[0].created;

  ASSERT_EQ(save(named("ORB", "Breakout")), "ok");
  EXPECT_EQ(names(), "ORB|Reversal|");
  EXPECT_EQ(list()[0].created, created);
  // Spaces around the name are matched, other white space and other letters are not.
  EXPECT_EQ(setups(), "[ORB][ORB][breakout][\tBreakout][Reversal][]");

  // A change of case is a rename too.
  ASSERT_EQ(save(named("orb", " ORB ")), "ok");
  EXPECT_EQ(names(), "orb|Reversal|");
  EXPECT_EQ(setups(), "[orb][orb][breakout][\tBreakout][Reversal][]");

  // Onto another stored strategy: refused by the table, nothing moves.
  const std::string before = table();
  const std::string reply = save(named("reversal", "orb"));
  // rfind at position 0 checks only the beginning, since the rest of the message is SQLite's own
  // wording.
  EXPECT_EQ(reply.rfind("Database error: ", 0), 0u) << reply;
  EXPECT_EQ(table(), before);
  EXPECT_EQ(setups(), "[orb][orb][breakout][\tBreakout][Reversal][]");
  // The refused rename must end its transaction; one left open would make the next save fail.
  EXPECT_FALSE(db.in_transaction());

  // An original name that no strategy has: a new record, and the trades still move.
  ASSERT_EQ(save(named("Momentum", "breakout")), "ok");
  EXPECT_EQ(names(), "orb|Reversal|Momentum|");
  // The refused save moved the clock as well, so this sixth save has 5 seconds.
  EXPECT_EQ(list()[2].created, "2024-10-04T00:00:05.250+00:00");
  EXPECT_EQ(setups(), "[orb][orb][Momentum][\tBreakout][Reversal][]");
}

TEST_F(StrategyRecordTest, DeletingLeavesTheTradesAlone) {
  for (const char* n : {"Breakout", "Reversal"}) ASSERT_EQ(save(named(n)), "ok");
  add_trade("Breakout");
  // Deleting goes by the lookup name, so spaces and case do not matter.
  EXPECT_TRUE(delete_strategy(db, " breakout "));
  EXPECT_EQ(names(), "Reversal|");
  // The trade keeps the name as plain text, although no strategy has it any more.
  EXPECT_EQ(setups(), "[Breakout]");
  // Deleting a name that is not stored counts as success.
  EXPECT_TRUE(delete_strategy(db, "no such strategy"));
  EXPECT_TRUE(delete_strategy(db, "REVERSAL"));
  EXPECT_TRUE(list().empty());
}

}  // namespace
