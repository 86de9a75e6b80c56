#include "core/mistakes/pattern.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json.h"
#include "core/model.h"

namespace quillmark::core::mistakes {
namespace {

namespace bj = boost::json;

// A trade entered at `entry` ("YYYY-MM-DD HH:MM[:SS]"), tagged when `mistake`.
Trade at(std::int64_t row, std::string entry, double pnl, bool mistake, std::string exit = "") {
  Trade t;
  t.row_index = row;
  t.date = entry.substr(0, 10);
  t.entry_time = std::move(entry);
  t.exit_time = std::move(exit);
  t.net_pnl = pnl;
  if (mistake) t.mistakes = {"oversized"};
  return t;
}

std::vector<PricedTrade> priced(const std::vector<Trade>& trades) {
  std::vector<PricedTrade> out;
  for (const Trade& t : trades) out.push_back({&t, t.net_pnl.value_or(0)});
  return out;
}

std::string pattern(const std::vector<Trade>& trades) {
  std::string text;
  json::Writer out(text);
  write_mistake_pattern(out, mistake_pattern(priced(trades)));
  return text;
}

std::vector<std::int64_t> minutes(const std::vector<Trade>& trades) {
  return minutes_after_loss(priced(trades));
}

TEST(MistakePattern, TooFewMistakesTellNothing) {
  EXPECT_EQ(pattern({}), R"({"kind":"few","total":0})");
  EXPECT_EQ(pattern({at(1, "2025-03-03 10:00:00", -50, true), at(2, "2025-03-03 10:05:00", -50, true),
                     at(3, "2025-03-03 10:06:00", -50, false)}),
            R"({"kind":"few","total":2})");
}

TEST(MistakePattern, HalfOfTheMistakesRightAfterALoss) {
  std::vector<Trade> trades = {
      at(1, "2025-03-03 09:00:00", 40, true),  at(2, "2025-03-03 09:05:00", 10, true),
      at(3, "2025-03-03 09:40:00", -25, false, "2025-03-03 10:00:00"), at(4, "2025-03-03 10:12:00", 5, true),
      at(5, "2025-03-04 13:00:00", -25, false, "2025-03-04 14:00:00"), at(6, "2025-03-04 14:29:30", 5, true)};
  EXPECT_EQ(pattern(trades), R"({"kind":"afterLoss","count":2,"total":4,"minutes":20})");
}

TEST(MistakePattern, MinutesAfterTheNearestEarlierLossOfAnotherTrade) {
  // 30 minutes 59 seconds still counts as 30; 31 minutes is too late; the same moment is 0.
  EXPECT_EQ(minutes({at(1, "2025-03-03 09:00", -10, false, "2025-03-03 10:00:00"),
                     at(2, "2025-03-03 10:30:59", 5, true), at(3, "2025-03-03 10:31:00", 5, true),
                     at(4, "2025-03-03 10:00:00", 5, true)}),
            (std::vector<std::int64_t>{30, 0}));
  // The fraction of a second counts: 31 minutes less a quarter second is 30 whole minutes.
  EXPECT_EQ(minutes({at(1, "2025-03-03 09:00", -10, false, "2025-03-03 10:00:00.250"),
                     at(2, "2025-03-03 10:31:00", 5, true)}),
            (std::vector<std::int64_t>{30}));
  // Its own loss never counts; a loss exited after the entry does not either, so the
  // nearest earlier one decides.
  EXPECT_EQ(minutes({at(1, "2025-03-03 09:50", -10, false, "2025-03-03 10:00:00"),
                     at(2, "2025-03-03 10:20", -10, true),
                     at(3, "2025-03-03 10:05", -10, false, "2025-03-03 10:21:00")}),
            (std::vector<std::int64_t>{20}));
  // A loss without an exit time counts from its entry when it has a time of day; one with
  // only dates counts nowhere, and a mistake trade without a time is never measured.
  Trade dated = at(1, "2025-03-03", -10, false, "2025-03-03");
  EXPECT_EQ(minutes({at(1, "2025-03-03 10:00", -10, false), at(2, "2025-03-03 10:10", 5, true)}),
            (std::vector<std::int64_t>{10}));
  EXPECT_EQ(minutes({dated, at(2, "2025-03-03 00:10", 5, true)}), std::vector<std::int64_t>{});
  EXPECT_EQ(minutes({at(1, "2025-03-02 23:50", -10, false), at(2, "2025-03-03", 5, true)}),
            std::vector<std::int64_t>{});
}

TEST(MistakePattern, TheTwoHourWindowWithHalfTheMoneyLost) {
  EXPECT_EQ(pattern({at(1, "2025-03-03 09:15:00", -30, true), at(2, "2025-03-04 10:40:00", -20, true),
                     at(3, "2025-03-05 15:00:00", -50, true)}),
            R"({"kind":"time","from":9,"to":11,"share":0.5})");
  EXPECT_EQ(pattern({at(1, "2025-03-03 23:00:00", -30, true), at(2, "2025-03-04 23:40:00", -20, true),
                     at(3, "2025-03-05 23:59:59", -50, true)}),
            R"({"kind":"time","from":22,"to":24,"share":1.0})");
}

TEST(MistakePattern, AWeekdayWithFortyPercentOfTheMoneyLost) {
  // 2025-03-04 is a Tuesday.
  EXPECT_EQ(pattern({at(1, "2025-03-04 09:00:00", -40, true), at(2, "2025-03-05 12:00:00", -30, true),
                     at(3, "2025-03-06 15:00:00", -30, true)}),
            R"({"kind":"weekday","day":"Tuesday","share":0.4})");
  EXPECT_EQ(pattern({at(1, "2025-03-04 09:00:00", -39.99, true), at(2, "2025-03-05 12:00:00", -30.01, true),
                     at(3, "2025-03-06 15:00:00", -30, true)}),
            R"({"kind":"none","total":3})");
  // The trading day decides the weekday when the trade list set one.
  std::vector<Trade> shifted = {at(1, "2025-03-03 19:00:00", -40, true), at(2, "2025-03-05 12:00:00", -30, true),
                                at(3, "2025-03-06 15:00:00", -30, true)};
  shifted[0].day = "2025-03-04";
  EXPECT_EQ(pattern(shifted), R"({"kind":"weekday","day":"Tuesday","share":0.4})");
}

TEST(MistakePattern, AStrategyWithHalfTheMistakeTrades) {
  std::vector<Trade> trades;
  for (int i = 0; i < 6; ++i) {
    trades.push_back(at(i + 1, "2025-03-0" + std::to_string(i + 1) + " 10:00:00", 10, true));
    trades.back().setup = i < 3 ? "Breakout" : " Alpha ";
  }
  EXPECT_EQ(pattern(trades), R"({"kind":"strategy","name":"Alpha","count":3,"total":6})");
  // A setup of spaces counts for no strategy.
  trades[3].setup = trades[4].setup = "  ";
  trades.push_back(at(9, "2025-03-09 10:00:00", 10, true));
  EXPECT_EQ(pattern(trades), R"({"kind":"none","total":7})");
}

}  // namespace
}  // namespace quillmark::core::mistakes
