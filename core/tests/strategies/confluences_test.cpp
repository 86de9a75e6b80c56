/*
 * Checks how the confluences ticked on trades are grouped into combinations and compared, with and
 * without a strategy record. Each test builds a Book and, where needed, a Strategy, and row_of
 * turns them into one JSON row holding the combinations, a table per confluence, the adherence and
 * the grades. Only answered trades enter the confluence figures. The record decides which ticked
 * names count and in which order they form a group's key; without a record the ticked names
 * themselves do.
 */
#include "core/strategies/confluences.h"

#include <gtest/gtest.h>

#include <cmath>

#include "row_fixture.h"

namespace quillmark::core::strategies {
namespace {

using namespace testing;

// Lists the group keys in their stored order. A key is the names joined by line breaks, and the
// empty string stands for trades with no counting name.
std::vector<std::string> group_keys(const bj::object& row) {
  std::vector<std::string> out;
  for (const auto& g : row.at("combinations").at("groups").as_array()) out.emplace_back(g.at("key").as_string());
  return out;
}

TEST(ConfluenceAnalysis, CombinationsFollowTheRecord) {
  Strategy s = strategy("Breakout", {"Trend", "Level", "Volume"});
  Book book;
  // The repeated tick is dropped and the names take the order of the record, not of the trade, so
  // the key becomes "Trend\nVolume".
  book.add(answered(10, {"Volume", "Trend", "Volume"}, "yes"));
  // "Gap" is not in the record: it shows up in retired and is left out of the key, so this trade
  // is grouped under "Trend" alone.
  book.add(answered(-5, {"Trend", "Gap"}, "no"));
  book.add(answered(3, {}, "partly"));
  book.add(trade(100)).confluences = {"Trend"};  // not answered: in no figure of this part
  auto row = row_of(book, &s);
  const auto& combos = row.at("combinations");
  EXPECT_EQ(combos.at("journalled"), 3);
  EXPECT_EQ(combos.at("retired"), 1);
  const auto& groups = combos.at("groups").as_array();
  ASSERT_EQ(groups.size(), 3u);
  // One trade each: the higher net first.
  EXPECT_EQ(groups[0].at("key"), "Trend\nVolume");
  EXPECT_EQ(json::to_string(groups[0].at("names")), R"(["Trend","Volume"])");
  EXPECT_EQ(groups[1].at("key"), "");
  EXPECT_EQ(groups[1].at("names"), bj::array());
  EXPECT_EQ(groups[2].at("key"), "Trend");
  // The nets 10, -5 and 3 give 8 in total: 2 wins of 3 is 66.7, 13 against 5 is a factor of 2.6,
  // and 8 / 3 is an expectancy of 2.67, rounded to two decimals. The points run 10, 5, 8 in the
  // order the trades were added.
  EXPECT_EQ(json::to_string(combos.at("all")),
            R"({"trades":3,"wins":2,"losses":1,"breakeven":0,"pnl":8.0,"winRate":66.7,"profitFactor":2.6,)"
            R"("noLosses":false,"avgWin":6.5,"avgLoss":-5.0,"net":8.0,"expectancy":2.67,"points":[)"
            R"({"rowIndex":0,"date":"2024-03-05","x":"2024-03-05 10:00:00","pnl":10.0,"cumulative":10.0,"n":1},)"
            R"({"rowIndex":0,"date":"2024-03-05","x":"2024-03-05 10:00:00","pnl":-5.0,"cumulative":5.0,"n":2},)"
            R"({"rowIndex":0,"date":"2024-03-05","x":"2024-03-05 10:00:00","pnl":3.0,"cumulative":8.0,"n":3}]})");
}

TEST(ConfluenceAnalysis, ANameListedTwiceAndLongRecords) {
  // A record naming a confluence twice, alone and followed by enough more names that a
  // trade's ticks no longer fit one word: both give the same figures for the names they share.
  Strategy short_record = strategy("Breakout", {"Trend", "Level", "Trend", "Volume"});
  Strategy long_record = short_record;
  // Makes 70 names, more than the 64 bits of a word. "Extra 65" is the very last, so the trade
  // that ticks it exercises a position beyond the first word.
  for (int i = 0; i < 66; ++i) long_record.confluences.push_back("Extra " + std::to_string(i));
  Book book;
  book.add(answered(10, {"Volume", "Trend"}, "yes"));
  book.add(answered(-5, {"Trend", "Gap"}, "no"));
  book.add(answered(4, {"Trend", "Volume", "Trend"}, "yes"));
  book.add(answered(-2, {"Extra 65"}, "no"));
  for (const Strategy* s : {&short_record, &long_record}) {
    SCOPED_TRACE(s->confluences.size());
    auto row = row_of(book, s);
    const auto& combos = row.at("combinations");
    // "Gap" is unknown to both records, "Extra 65" only to the short one, hence 2 against 1.
    EXPECT_EQ(combos.at("retired"), s == &short_record ? 2 : 1);
    // The last trade ticked only a name the short record does not list.
    EXPECT_EQ(group_keys(row),
              (std::vector<std::string>{"Trend\nVolume", s == &short_record ? "" : "Extra 65", "Trend"}));
    const auto& table = row.at("confluences").as_array();
    // The table has one entry for each listed name, so the repeated "Trend" appears twice.
    ASSERT_EQ(table.size(), s->confluences.size());
    for (std::size_t i = 0; i < 4; ++i) {
      SCOPED_TRACE(i);
      // Three trades ticked "Trend", and both of its entries say so. "Volume" has 2, and the trade
      // that ticked "Trend" twice adds only one to it.
      const std::int64_t ticked[] = {3, 0, 3, 2};
      EXPECT_EQ(table[i].at("name").as_string(), s->confluences[i]);
      EXPECT_EQ(table[i].at("ticked"), ticked[i]);
    }
  }
}

TEST(ConfluenceAnalysis, WithoutARecordOrItsConfluences) {
  Book book;
  book.add(answered(10, {"b", "a"}));
  // With no record to give an order, names are sorted and repeats dropped, so this trade and the
  // one before share the key "a\nb".
  book.add(answered(10, {"a", "b", "a"}));
  book.add(answered(-5));
  auto bare = row_of(book);
  EXPECT_EQ(bare.at("confluences"), bj::array());
  EXPECT_TRUE(bare.at("adherence").is_null());
  // Names can only be retired from a record, so without one nothing is.
  EXPECT_EQ(bare.at("combinations").at("retired"), 0);
  EXPECT_EQ(group_keys(bare), (std::vector<std::string>{"a\nb", ""}));

  // A record with no confluences differs from no record: it defines nothing, so "a" and "b" are
  // both retired and all three trades end in the empty combination.
  Strategy empty = strategy("Breakout", {});
  auto row = row_of(book, &empty);
  EXPECT_EQ(row.at("confluences"), bj::array());
  EXPECT_TRUE(row.at("adherence").is_null());
  EXPECT_EQ(row.at("combinations").at("retired"), 2);
  EXPECT_EQ(group_keys(row), (std::vector<std::string>{""}));
  EXPECT_EQ(row.at("combinations").at("groups").at(0).at("trades"), 3);
}

TEST(ConfluenceAnalysis, OrderByTradesThenNetThenNames) {
  Strategy s = strategy("Breakout", {"Level", "Trend"});
  Book book;
  // The first three groups are made to tie at two trades and a net of 10: 5 + 5 here, 5 + 5 for
  // the pair in either order, and 6 + 4 for "Level". Only the names are left to order them.
  for (int i = 0; i < 2; ++i) book.add(answered(5, {"Trend"}));
  book.add(answered(5, {"Level", "Trend"}));
  book.add(answered(5, {"Trend", "Level"}));
  book.add(answered(6, {"Level"}));
  book.add(answered(4, {"Level"}));
  book.add(answered(1, {"Gap"}));  // a retired name only: the empty combination
  EXPECT_EQ(group_keys(row_of(book, &s)), (std::vector<std::string>{"Level", "Level\nTrend", "Trend", ""}));

  // A net that is not a number counts as 0.
  Book nets;
  nets.add(answered(-1, {"x"}));
  // The second argument replaces the net with NaN. Compared as such it would break the sort order;
  // taken as 0 it lands between 0.5 and -1.
  nets.add(answered(0, {"y"}), std::nan(""));
  nets.add(answered(0.5, {"z"}));
  auto row = row_of(nets);
  EXPECT_EQ(group_keys(row), (std::vector<std::string>{"z", "y", "x"}));
  // The ordering uses 0, but the figure itself is still written as null.
  EXPECT_TRUE(row.at("combinations").at("groups").at(1).at("net").is_null());
}

TEST(ConfluenceAnalysis, TableAdherenceAndGrades) {
  Strategy s = strategy("Breakout", {"Trend", "Level"});
  Book book;
  Trade a = answered(10, {"Trend", "Level"});
  a.setup_grade = "A+";
  book.add(a);
  Trade b = answered(10, {"Trend", "Old"});
  b.setup_grade = "B";
  book.add(b);
  Trade c = answered(-10, {"Trend"});
  c.setup_grade = "a+";
  book.add(c);
  book.add(answered(10));
  book.add(answered(0));  // breakeven
  auto row = row_of(book, &s);
  const auto& trend = row.at("confluences").at(0);
  EXPECT_EQ(trend.at("name"), "Trend");
  EXPECT_EQ(trend.at("ticked"), 3);
  EXPECT_EQ(trend.at("percent"), 60.0);
  EXPECT_EQ(trend.at("with").at("winRate"), 66.7);
  // Without "Trend" there are one win and one breakeven trade. Breakeven trades are left out of
  // the win rate, so it is 1 of 1, and the lift is 66.7 - 100.0 = -33.3.
  EXPECT_EQ(trend.at("without").at("winRate"), 100.0);
  EXPECT_EQ(trend.at("lift"), -33.3);
  const auto& level = row.at("confluences").at(1);
  EXPECT_EQ(level.at("ticked"), 1);
  EXPECT_EQ(level.at("lift"), 33.3);  // 100.0 against 66.7 (2 of 3)

  const auto& adherence = row.at("adherence");
  EXPECT_EQ(adherence.at("journalled"), 5);
  // Full means that every confluence of the record was ticked, which only the first trade did. The
  // other four are partial, including the two that ticked nothing.
  EXPECT_EQ(adherence.at("full"), 1);
  EXPECT_EQ(adherence.at("percent"), 20.0);
  EXPECT_EQ(adherence.at("fullStats").at("trades"), 1);
  EXPECT_EQ(adherence.at("partialStats").at("trades"), 4);

  // Grades match exactly: "a+" is not counted as "A+", so aPlus has one trade.
  EXPECT_EQ(row.at("grades").at("aPlus").at("trades"), 1);
  EXPECT_EQ(row.at("grades").at("b").at("trades"), 1);

  // Against only breakeven trades the difference has no meaning.
  Book even;
  even.add(answered(10, {"Trend"}));
  even.add(answered(0));
  EXPECT_TRUE(row_of(even, &s).at("confluences").at(0).at("lift").is_null());
}

TEST(ConfluenceAnalysis, NoAnsweredTrades) {
  Strategy s = strategy("Breakout", {"Trend"});
  Book book;
  book.add(trade(5));
  auto row = row_of(book, &s);
  // The confluence keeps its entry in the table with no answered trade, but its share and lift are
  // null since there is nothing to divide by.
  const auto& entry = row.at("confluences").at(0);
  EXPECT_EQ(entry.at("ticked"), 0);
  EXPECT_TRUE(entry.at("percent").is_null());
  EXPECT_TRUE(entry.at("lift").is_null());
  EXPECT_TRUE(row.at("adherence").is_null());
  EXPECT_EQ(row.at("combinations").at("groups"), bj::array());
  // Compared as text to make sure the empty sum is written as the real number 0.0; the average
  // next to it has no value and is null.
  EXPECT_EQ(json::to_string(row.at("combinations").at("all").at("net")), "0.0");
  EXPECT_TRUE(row.at("combinations").at("all").at("expectancy").is_null());
}

}  // namespace
}  // namespace quillmark::core::strategies
