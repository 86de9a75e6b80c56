// Journal status: unjournalled trades of the account and trading days without a written
// daily recap, regardless of strategy and period.
#include "core/dashboard/journal_status.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include "core/dashboard/calendar_days.h"
#include "core/json.h"
#include "core/trade.h"
#include "core/wall_clock.h"

namespace quillmark::core::dashboard {
namespace {

namespace bj = boost::json;
using goals::Recap;

// Sets no journal field, so a dated trade made here counts as unjournalled. The account defaults
// to "A", which leaves the argument to rows that need another one.
Trade trade(std::int64_t row, std::string date, std::string account = "A") {
  Trade t;
  t.row_index = row;
  t.date = std::move(date);
  t.account = std::move(account);
  return t;
}

// One answer is enough: plan_followed alone takes the trade out of the unjournalled count and lets
// its date become lastJournalled.
Trade journalled(std::int64_t row, std::string date, std::string account = "A") {
  Trade t = trade(row, std::move(date), std::move(account));
  t.plan_followed = "yes";
  return t;
}

// The date in today is dereferenced unchecked, so it has to be one that parse_date accepts.
bj::object status(const std::vector<Trade>& trades, std::string_view account, const std::vector<Recap>& recaps,
                  std::string_view today = "2025-03-20") {
  std::string text;
  json::Writer out(text);
  build_journal_status(out, trades, account, recaps, *parse_date(today));
  return bj::parse(text).as_object();
}

// The dashboard hands over what its analytics read of the selected trades: the same text
// as reading every trade, whichever trades were selected.
TEST(JournalStatus, WhatWasReadAlreadyGivesTheSameFigures) {
  std::vector<Trade> trades = {trade(7, "2025-03-03"), trade(2, "2025-03-04"), trade(3, "2025-03-03 10:00:00"),
                               journalled(4, "2025-03-05"), journalled(5, "2025-03-01"), trade(6, "2025-03-09", "B"),
                               trade(8, "someday"), journalled(9, "later"), trade(10, "2025-03-19")};
  const std::vector<Recap> recaps = {{.period = "daily", .period_key = "2025-03-04", .notes = "x"}};
  for (std::string_view account : {"all", "A"}) {
    // A skip of 1 selects no trade, since i % 1 is always 0; a skip of 3 drops indexes 0, 3 and 6
    // and leaves six of the nine.
    for (std::size_t skip : {std::size_t{0}, std::size_t{1}, std::size_t{3}}) {
      // Every trade but each `skip`-th one (none when 0) read ahead.
      metrics::TradeRefs selected;
      for (std::size_t i = 0; i < trades.size(); ++i)
        if (skip == 0 || i % skip != 0) selected.push_back(&trades[i]);
      const std::vector<metrics::TradeDayFacts> facts = trade_day_facts(selected);
      std::vector<const metrics::TradeDayFacts*> known(trades.size());
      // known has one slot per trade in trades, not per selected one. The distance from
      // trades.data() turns the pointer back into that slot, and the slots of skipped trades stay
      // null.
      for (std::size_t i = 0; i < selected.size(); ++i)
        known[static_cast<std::size_t>(selected[i] - trades.data())] = &facts[i];
      std::string text;
      json::Writer out(text);
      build_journal_status(out, trades, account, recaps, *parse_date("2025-03-20"), known);
      // The right side was parsed and written again, so equality also ties the builder to the key
      // order and number format of to_string.
      EXPECT_EQ(text, json::to_string(status(trades, account, recaps))) << account << " " << skip;
    }
  }
}

TEST(JournalStatus, NoTradesGivesEmptyFiguresInKeyOrder) {
  // Compared as text because Boost.JSON objects are equal whatever the order of their keys. The
  // recap on a day without trades adds nothing to tradingDays.
  EXPECT_EQ(json::to_string(status({}, "all", {{.period = "daily", .period_key = "2025-03-19", .notes = "x"}})),
            R"({"dailyRecaps":{"tradingDays":0,"missing":0,"missingDates":[],"recentMissing":[],"windowDays":14},)"
            R"("lastJournalled":null,"unjournalled":0,"days":0,"oldest":null,"newest":null,"latestRowIndex":null,)"
            R"("rowIndices":[]})");
}

TEST(JournalStatus, UnjournalledTradesOfTheAccountInDayOrder) {
  std::vector<Trade> trades = {
      trade(7, "2025-03-03"),            // the highest row, not the newest
      trade(2, "2025-03-04"),
      trade(3, "2025-03-03 10:00:00"),  // same day key, later time text
      journalled(4, "2025-03-05"),
      journalled(5, "2025-03-01"),
      trade(6, "2025-03-09", "B"),       // another account
      trade(8, "someday"),               // undated: counts nowhere
      journalled(9, "later"),
  };
  auto s = status(trades, "A", {});
  EXPECT_EQ(s.at("unjournalled"), 3);
  EXPECT_EQ(s.at("days"), 2);
  EXPECT_EQ(s.at("oldest"), "2025-03-03");
  EXPECT_EQ(s.at("newest"), "2025-03-04");
  EXPECT_EQ(s.at("latestRowIndex"), 7);
  // Rows 7 and 3 share a day, and the bare date text sorts before the one with a time, so 7 comes
  // first despite its higher number.
  EXPECT_EQ(s.at("rowIndices"), bj::parse("[7,3,2]"));
  EXPECT_EQ(s.at("lastJournalled"), "2025-03-05");
  // Journalled trades make trading days too: 1, 3, 4 and 5 March. Row 6 adds 9 March once the
  // account is "all".
  EXPECT_EQ(s.at("dailyRecaps").at("tradingDays"), 4);

  auto all = status(trades, "all", {});
  EXPECT_EQ(all.at("unjournalled"), 4);
  EXPECT_EQ(all.at("newest"), "2025-03-09");
  EXPECT_EQ(all.at("dailyRecaps").at("tradingDays"), 5);
}

TEST(JournalStatus, MissingDailyRecapsAndTheFourteenDayWindow) {
  std::vector<Trade> trades = {journalled(1, "2025-03-06"), journalled(2, "2025-03-07"), trade(3, "2025-03-10"),
                               trade(4, "2025-03-11"),      trade(5, "2025-03-12"),      trade(6, "2025-03-25")};
  std::vector<Recap> recaps = {
      {.period = "daily", .period_key = "2025-03-10", .rating = 2},
      {.period = "weekly", .period_key = "2025-W11", .notes = "Week"},
      {.period = "daily", .period_key = "2025-03-11", .notes = "Gap fill", .legacy = true},
      // A legacy day with only a state is not written.
      {.period = "daily", .period_key = "2025-03-12", .legacy = true, .legacy_emotional_state = "calm"},
  };
  // The window counts today as one of its 14 days: 20 March less 13 is 7 March, so 6 March is
  // missing but not recent.
  auto daily = status(trades, "all", recaps).at("dailyRecaps");
  EXPECT_EQ(daily.at("tradingDays"), 6);
  // Six trading days less 10 March, written by its rating alone, and 11 March, a legacy recap with
  // notes. The weekly recap of W11 spans 12 March but does not count for it.
  EXPECT_EQ(daily.at("missing"), 4);
  EXPECT_EQ(daily.at("missingDates"), bj::parse(R"(["2025-03-06","2025-03-07","2025-03-12","2025-03-25"])"));
  // From 2025-03-07 on, with no upper bound.
  EXPECT_EQ(daily.at("recentMissing"), bj::parse(R"(["2025-03-07","2025-03-12","2025-03-25"])"));
}

}  // namespace
}  // namespace quillmark::core::dashboard
