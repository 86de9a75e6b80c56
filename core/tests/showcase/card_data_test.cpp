// The figures of weekly and monthly recap cards, and the spans and groupings they share
// with the achievements.
#include "core/showcase/card_data.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "fixtures.h"

namespace quillmark::core::showcase {
namespace {

namespace json = boost::json;
using testing::recap;
using testing::trade;
using testing::ymd;

// Builds cards from in_, which each test fills with trades. Today is 20 March 2025, so 2025-W10, 3
// to 9 March, is a finished week.
class RecapCard : public ::testing::Test {
 protected:
  // On failure the error is reported through EXPECT and an empty object returned, so the test goes
  // on with its other checks.
  json::object card(std::string_view period, std::string_view key, const CardServices& services = {}) {
    auto result = build_recap_card(in_, period, key, services);
    EXPECT_TRUE(result) << (result ? "" : describe_error(result.error()));
    return result ? *result : json::object();
  }
  ShowcaseInputs in_{.goal_inputs = {.today = ymd(2025, 3, 20)}};
};

TEST_F(RecapCard, RefusesDailyPeriodsAndKeysThatDoNotSpan) {
  auto daily = build_recap_card(in_, "daily", "2025-03-05");
  ASSERT_FALSE(daily);
  EXPECT_EQ(describe_error(daily.error()), "Recap cards are weekly or monthly");
  // An ISO year has at most 53 weeks, so this key is well formed but stands for no dates.
  auto week = build_recap_card(in_, "weekly", "2025-W54");
  ASSERT_FALSE(week);
  EXPECT_EQ(describe_error(week.error()), "Invalid weekly period: 2025-W54");
}

TEST_F(RecapCard, EmptyWeekWritesEveryKeyInOrder) {
  json::object c = card("weekly", "2025-W10");
  // The whole text is compared because key order is part of the result. Amounts are doubles,
  // written 0E0 by Boost.JSON, while counts are integers. Averages and rates with nothing to
  // divide by are null, not zero, so "no trades" stays distinct from "no wins".
  EXPECT_EQ(json::serialize(c["results"]),
            R"({"pnl":0E0,"outcome":"breakeven","trades":0,"resolved":0,"wins":0,"losses":0,"winRate":null,)"
            R"("won":0E0,"lost":0E0,"avgWin":null,"avgLoss":null,"rTotal":null,"rTrades":0,"pct":null,"best":null,)"
            R"("days":[],"equity":null,"greenDays":0})");
  EXPECT_EQ(json::serialize(c["process"]),
            R"({"journalStreak":0,"journalled":{"days":0,"total":0},"goals":{"done":0,"total":0},)"
            R"("execution":{"now":null,"previous":null},"mistake":null,"mindset":null,"clean":null,)"
            R"("scores":{"trading":{"now":null,"previous":null,"change":null},)"
            R"("discipline":{"now":null,"previous":null,"change":null},)"
            R"("commitment":{"now":null,"previous":null,"change":null}}})");
  EXPECT_EQ(c["start"], "2025-03-03");
  EXPECT_EQ(c["end"], "2025-03-09");
  // A Boost.JSON object keeps insertion order, so the first key shows where the card begins.
  EXPECT_EQ(json::serialize(json::value(c.begin()->key())), R"("period")");
}

TEST_F(RecapCard, SpanOutcomeUsesTheSmallestBandAndWinRateDividesByResolved) {
  // In cents the trades are +5 and -2, under bands of 5 and 9. The sum is +3, which is flat.
  in_.goal_inputs.trades = {trade("2025-03-03", 0.05, 1), trade("2025-03-04", -0.02, 2)};
  in_.goal_inputs.trades[0].breakeven_band_cents = 5;
  in_.goal_inputs.trades[1].breakeven_band_cents = 9;
  EXPECT_EQ(card("weekly", "2025-W10")["results"].at("outcome"), "breakeven");  // +3 cents within 5
  in_.goal_inputs.trades[0].net_pnl = -0.04;
  // Now -4 and -2 make -6. That is outside the band of 5 but would be inside the 9, so this case
  // shows that the smaller band decides.
  EXPECT_EQ(card("weekly", "2025-W10")["results"].at("outcome"), "loss");  // -6 cents beyond 5

  in_.goal_inputs.trades = {trade("2025-03-03", 100, 1), trade("2025-03-04", 50, 2), trade("2025-03-05", -30, 3),
                            trade("2025-03-06", 0, 4), trade("2025-03-07", 0, 5)};
  in_.goal_inputs.trades[4].net_pnl.reset();  // unresolved: neither in the rate nor in the figures
  in_.goal_inputs.trades[4].outcome.reset();
  json::object r = card("weekly", "2025-W10")["results"].as_object();
  // Two wins among four resolved trades. The flat trade counts in the divisor and the unresolved
  // one does not; leaving both out would give 2 of 3, and counting both 2 of 5.
  EXPECT_EQ(r["winRate"], 50);
  EXPECT_EQ(r["resolved"], 4);
  EXPECT_EQ(r["trades"], 5);
  EXPECT_EQ(r["avgWin"], 75.0);
  EXPECT_EQ(r["avgLoss"], -30.0);
  // The total lost is a positive amount, whereas the average loss above keeps its minus sign.
  EXPECT_EQ(r["lost"], 30.0);
  EXPECT_EQ(r["outcome"], "win");
}

TEST_F(RecapCard, MistakeAgainstTheWeekBefore) {
  auto with = [](Trade t, std::vector<std::string> mistakes) {
    t.mistakes = std::move(mistakes);
    return t;
  };
  in_.goal_inputs.mistake_tag_labels = {{"oversized", "Oversized"}};
  // The first four trades lie in the week before, 24 February to 2 March. The third names the same
  // mistake twice and still adds only one.
  in_.goal_inputs.trades = {with(trade("2025-02-24", 1, 1), {"oversized"}), with(trade("2025-02-25", 1, 2), {"oversized"}),
                            with(trade("2025-02-26", 1, 3), {"oversized", "oversized"}),
                            with(trade("2025-02-27", 1, 4), {"oversized"}), trade("2025-03-03", 1, 5)};
  // Counted once per trade: three trades the week before.
  in_.goal_inputs.trades[3].mistakes.clear();
  EXPECT_EQ(json::serialize(card("weekly", "2025-W10")["process"].at("mistake")),
            R"({"status":"avoided","label":"Oversized","count":0,"previous":3})");

  // This week moved-stop occurs twice and oversized once, yet the card reports oversized: the most
  // frequent mistake of the week before is followed up first.
  in_.goal_inputs.trades.push_back(with(trade("2025-03-04", 1, 6), {"oversized", "moved-stop"}));
  in_.goal_inputs.trades.push_back(with(trade("2025-03-05", 1, 7), {"moved-stop"}));
  EXPECT_EQ(json::serialize(card("weekly", "2025-W10")["process"].at("mistake")),
            R"({"status":"repeated","label":"Oversized","count":1,"previous":3})");

  // Removes the three earlier trades with a mistake, so the week before has none to follow up. The
  // card then takes this week's most frequent, and since moved-stop has no label the tag itself is
  // shown.
  in_.goal_inputs.trades.erase(in_.goal_inputs.trades.begin(), in_.goal_inputs.trades.begin() + 3);
  EXPECT_EQ(json::serialize(card("weekly", "2025-W10")["process"].at("mistake")),
            R"({"status":"new","label":"moved-stop","count":2,"previous":0})");
}

TEST(PreviousPeriodSpan, WeeksGoBackSevenDaysAndMonthsToTheWholeMonthBefore) {
  // For a day, the earlier span is the part of its month before it: 5 March compares with 1 to 4
  // March. On the 1st nothing precedes it, so the whole month before is used. February 2024 ends
  // on the 29th, which checks that month lengths come from the calendar.
  struct Case {
    const char* period;
    std::chrono::year_month_day first, last, want_first, want_last;
  } cases[] = {
      {"monthly", ymd(2024, 3, 1), ymd(2024, 3, 31), ymd(2024, 2, 1), ymd(2024, 2, 29)},
      {"weekly", ymd(2025, 2, 10), ymd(2025, 2, 16), ymd(2025, 2, 3), ymd(2025, 2, 9)},
      {"daily", ymd(2024, 3, 5), ymd(2024, 3, 5), ymd(2024, 3, 1), ymd(2024, 3, 4)},
      {"daily", ymd(2024, 3, 1), ymd(2024, 3, 1), ymd(2024, 2, 1), ymd(2024, 2, 29)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(previous_period_span(c.period, c.first, c.last), (goals::PeriodSpan{c.want_first, c.want_last}))
        << c.period;
  }
}

TEST_F(RecapCard, PctNeedsEveryAccountsBalanceAndBestTradeGetsItsR) {
  in_.goal_inputs.trades = {trade("2025-02-20", 100, 1), trade("2025-03-03", 110, 2)};
  in_.goal_inputs.trades[1].side = "Long";
  // The stop is 1 below the entry and the exit 3 above it, so the trade made 3 / 1 = 3 R.
  in_.goal_inputs.trades[1].entry = 100;
  in_.goal_inputs.trades[1].exit = 103;
  in_.goal_inputs.trades[1].initial_stop = 99;
  in_.starting_balances = {{"acc", 1000}};
  // Equity before the week 1100: 110 / 1100 = 10 %.
  CardServices services;
  // Ignores its arguments and returns fixed content. The builder takes the best trade and the days
  // from it, looks up row 2 among the trades to add the R, and counts the days whose outcome is
  // "win", here one of two.
  services.story = [](const ShowcaseInputs&, std::string_view, Date, Date) {
    return json::object{{"bestTrade", json::object{{"rowIndex", 2}, {"pnl", 110}}},
                        {"days", json::array{json::object{{"outcome", "win"}}, json::object{{"outcome", "loss"}}}}};
  };
  json::object r = card("weekly", "2025-W10", services)["results"].as_object();
  EXPECT_EQ(r["pct"], 10.0);
  EXPECT_EQ(json::serialize(r["best"]), R"({"rowIndex":2,"pnl":110,"realizedR":3E0})");
  EXPECT_EQ(r["greenDays"], 1);
  EXPECT_EQ(r["rTotal"], 3.0);

  // The account "other" has no starting balance. The percentage then becomes null for the whole
  // card; it is not worked out from the accounts that have one.
  in_.goal_inputs.trades.push_back(trade("2025-03-04", 5, 3));
  in_.goal_inputs.trades.back().account = "other";
  services.story = [](const ShowcaseInputs&, std::string_view, Date, Date) {
    return json::object{{"bestTrade", json::object{{"rowIndex", 99}}}};
  };
  r = card("weekly", "2025-W10", services)["results"].as_object();
  EXPECT_TRUE(r["pct"].is_null());
  // No trade has row 99, so the R is null. The key is still written, and what the story supplied
  // is kept.
  EXPECT_EQ(json::serialize(r["best"]), R"({"rowIndex":99,"realizedR":null})");
}

TEST(DayMap, OrdersTradesByTimeThenRowAndLeavesUnreadableDaysOut) {
  std::vector<Trade> trades = {trade("2025-03-04", 1, 9), trade("2025-03-04", 1, 3), trade("2025-03-03", 1, 5),
                               trade("not a day", 1, 7)};
  // Row 9 gets the earlier time while row 3 has the lower number, so the order shows that time is
  // compared before the row.
  trades[0].entry_time = "2025-03-04 09:00:00";
  trades[3].date = "";
  DayMap days = group_trades_by_day(trades);
  // The trade with neither a usable date nor a readable time is dropped without an error, and no
  // empty day is made for it.
  ASSERT_EQ(days.size(), 2u);
  auto& day = days[ymd(2025, 3, 4)];
  ASSERT_EQ(day.size(), 2u);
  EXPECT_EQ(day[0]->row_index, 9);  // 09:00 before 10:00
  // The span begins two days before the first trade. Days without trades are passed over and the
  // result runs in date order.
  EXPECT_EQ(day_map_trades(days, ymd(2025, 3, 1), ymd(2025, 3, 4)).front()->row_index, 5);
}

TEST(JournalStreak, WalksBackAcrossTheSpanAndStopsAtAnUnjournalledDay) {
  std::vector<Trade> trades = {trade("2025-03-01", 1, 1, false), trade("2025-03-02", 1, 2), trade("2025-03-05", 1, 3),
                               trade("2025-03-07", 1, 4)};
  DayMap days = group_trades_by_day(trades);
  // The 6th has no trades, so the walk begins at the 5th. It crosses the empty 4th and 3rd, counts
  // the 2nd and ends at the 1st, which was traded but not journalled. The trade on the 7th lies
  // after the starting day and is ignored.
  EXPECT_EQ(journal_streak(days, ymd(2025, 3, 6)), 2);  // from the 5th: 5th and 2nd
  EXPECT_EQ(journal_streak(days, ymd(2025, 3, 31)), 3);
  // No trading day lies on or before this date, so the streak is zero.
  EXPECT_EQ(journal_streak(days, ymd(2025, 2, 1)), 0);
}

}  // namespace
}  // namespace quillmark::core::showcase
