// The story of a month: its weeks, the start of its equity line, the answers of its weekly
// recaps, and the starting balance of the accounts that traded.
#include "core/recaps/month_story.h"

#include <gtest/gtest.h>

#include "story_fixtures.h"

namespace quillmark::core::recaps {
namespace {

namespace bj = boost::json;
using testing::json_is;
using testing::refs;
using testing::trade;
using testing::ymd;

// The recap starts out with no answers and no notes, so each test sets just the field whose effect
// it checks.
goals::Recap weekly(std::string key) {
  goals::Recap r;
  r.period = "weekly";
  r.period_key = std::move(key);
  return r;
}

// The span is the whole of February 2024, a leap year, so it ends on the 29th.
bj::object february(const std::vector<Trade>& trades, const std::vector<goals::Recap>& recaps = {}) {
  return month_story(trades, recaps, ymd(2024, 2, 1), ymd(2024, 2, 29), {}, false);
}

// February 2024 begins on a Thursday and ends on a Thursday, so both its first and its last ISO
// week reach into another month. The trade dated "someday" has no readable day and must stay out
// of every sum, where its 1000 would stand out.
TEST(MonthStory, WeeksCutAtTheMonthsEdgesAndTheEquityBeforeIt) {
  const std::vector<Trade> trades = {
      trade(1, "2024-02-01 10:00:00", 100), trade(2, "2024-02-27 10:00:00", -40), trade(3, "2024-01-10 10:00:00", 30),
      trade(4, "2024-01-11 10:00:00", -10), trade(5, "2024-01-12 10:00:00", 5),  trade(6, "2023-12-01 10:00:00", 7),
      trade(7, "someday", 1000),
  };
  bj::object story = february(trades);
  // The week's key stays that of the full ISO week while its dates are cut: W05 runs from 29
  // January but starts here on 1 February, and W09 ends on 29 February instead of 3 March. Weeks
  // without trades get no entry.
  EXPECT_TRUE(json_is(story.at("weeks"),
                      R"([{"key":"2024-W05","start":"2024-02-01","end":"2024-02-04","pnl":100.0,"outcome":"win",)"
                      R"("trades":1,"level":null,"recap":false,"discipline":null},)"
                      R"({"key":"2024-W09","start":"2024-02-26","end":"2024-02-29","pnl":-40.0,"outcome":"loss",)"
                      R"("trades":1,"level":null,"recap":false,"discipline":null}])"));
  // The equity line starts from the results before the month: 30 - 10 + 5 + 7 = 32. The previous
  // part covers January alone, so it sums to 25 without December's 7.
  EXPECT_TRUE(json_is(story.at("equity"), R"({"before":32.0,"previous":[30.0,-10.0,5.0],"previousPnl":25.0})"));
  // A JSON object keeps its insertion order, and comparing the keys as a vector makes that order
  // part of the test. The two month-only parts, weeks and equity, come last.
  std::vector<std::string> keys;
  for (const auto& entry : story) keys.emplace_back(entry.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"period", "days", "pnl", "outcome", "trades", "tradeList", "bestTrade",
                                            "bestDay", "worstDay", "discipline", "topMistake", "clean",
                                            "previousClean", "quickReentries", "impulsive", "suggestions",
                                            "recapped", "answers", "repeated", "weeks", "equity"}));
  EXPECT_EQ(story.at("period"), "monthly");
  EXPECT_EQ(story.at("pnl"), 60.0);

  // January 2023 begins on a Sunday: its first week is the last ISO week of 2022.
  auto january = month_story(std::vector<Trade>{trade(1, "2023-01-01 10:00:00", 5)}, {}, ymd(2023, 1, 1),
                             ymd(2023, 1, 31), {}, false);
  EXPECT_TRUE(json_is(january.at("weeks"),
                      R"([{"key":"2022-W52","start":"2023-01-01","end":"2023-01-01","pnl":5.0,"outcome":"win",)"
                      R"("trades":1,"level":null,"recap":false,"discipline":null}])"));
  // With no trade before the month the equity starts from zero and an empty list, not from null.
  EXPECT_TRUE(json_is(january.at("equity"), R"({"before":0.0,"previous":[],"previousPnl":0.0})"));
}

// An ISO week belongs to the month that holds its Thursday. The Thursdays of W05 and W09 are 1 and
// 29 February, so both are February's; that of W04 is 25 January.
TEST(MonthStory, WeeklyAnswersBelongToTheMonthOfTheirThursday) {
  // The list is out of order to show that answers are sorted by week, and "2024-W6" lacks its
  // zero, so it is skipped rather than read as W06.
  std::vector<goals::Recap> recaps = {weekly("2024-W09"), weekly("2024-W05"), weekly("2024-W06"), weekly("2024-W6"),
                                      weekly("2024-W04")};
  recaps[0].focus = " Size down ";
  // The text is split into lines: the blank line goes, but the repeated one stays, so the answer
  // lists "Patience" twice.
  recaps[1].went_well = "Patience\n\nPatience";
  recaps[1].improve = "Exits";
  recaps[2].notes = "notes alone close the week but are no answer";
  recaps[3].went_well = "a key that does not read";
  recaps[4].went_well = "January's";
  std::vector<goals::Recap> all = recaps;
  all.push_back(testing::daily("2024-02-05"));
  all.back().went_well = "a daily answer";

  bj::object story = february({trade(1, "2024-02-07 10:00:00", 1)}, all);
  // The date is the week's Monday and is not cut at the month's edge, so W05 shows 29 January
  // here, unlike the start in the weeks list.
  EXPECT_TRUE(json_is(story.at("answers"),
                      R"([{"week":"2024-W05","date":"2024-01-29","rating":null,"wentWell":["Patience","Patience"],)"
                      R"("improve":["Exits"],"focus":null,"focusKept":null},)"
                      R"({"week":"2024-W09","date":"2024-02-26","rating":null,"wentWell":[],"improve":[],)"
                      R"("focus":"Size down","focusKept":null}])"));
  // Only W06 has a trade, so it is the first and sole entry in the weeks, though its recap gives
  // no answer above.
  EXPECT_EQ(story.at("weeks").as_array()[0].at("key"), "2024-W06");
  EXPECT_EQ(story.at("weeks").as_array()[0].at("recap"), true);  // closed by its notes

  // Answers do not depend on trades: January has none here, yet it keeps the answer of W04. W05
  // stays out although it begins in January.
  auto january = month_story(std::vector<Trade>{}, recaps, ymd(2024, 1, 1), ymd(2024, 1, 31), {}, false);
  ASSERT_EQ(january.at("answers").as_array().size(), 1u);
  EXPECT_EQ(january.at("answers").as_array()[0].at("week"), "2024-W04");
  EXPECT_TRUE(january.at("weeks").as_array().empty());

  // March's first week is also 2024-W09, and shows the recap written for it.
  auto march = month_story(std::vector<Trade>{trade(1, "2024-03-01 10:00:00", 1)}, recaps, ymd(2024, 3, 1),
                           ymd(2024, 3, 31), {}, false);
  EXPECT_TRUE(json_is(march.at("weeks").as_array()[0].at("recap"), "true"));
  // The recap marks the cut week as closed in March, but its answers belong to February, so that
  // no answer is told in two months.
  EXPECT_TRUE(march.at("answers").as_array().empty());
}

// Each account counts once however many trades it has: "a" has two trades and "b" one, giving
// 10000 + 5000. The idle account is left out because it did not trade.
TEST(AccountsStartingBalance, SumsTheAccountsThatTraded) {
  const std::map<std::string, double, std::less<>> balances = {{"a", 10000}, {"b", 5000}, {"idle", 1}};
  std::vector<Trade> trades = {trade(1, "2024-02-01", 1), trade(2, "2024-02-01", 1), trade(3, "2024-02-02", 1)};
  trades[0].account = trades[1].account = "a";
  trades[2].account = "b";
  EXPECT_EQ(accounts_starting_balance(refs(trades), balances), 15000.0);
  EXPECT_EQ(accounts_starting_balance(std::span<const Trade>(trades), balances), 15000.0);
  trades.push_back(trade(4, "2024-02-03", 1));  // the empty account has no balance
  // One account without a known balance voids the whole sum; a partial 15000 would pass for the
  // full starting balance.
  EXPECT_EQ(accounts_starting_balance(refs(trades), balances), std::nullopt);
  // No trades give no balance rather than 0, so a caller must handle the empty case before using
  // it as a base.
  EXPECT_EQ(accounts_starting_balance(refs({}), balances), std::nullopt);
}

}  // namespace
}  // namespace quillmark::core::recaps
