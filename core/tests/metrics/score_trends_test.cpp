/*
 * Checks the discipline and trading scores over the last thirty days, the thirty days before, and
 * their daily history. Trades are added a day at a time with a known number free of mistakes, so
 * each score can be worked out by hand. A history entry is the score of the thirty days ending on
 * its date, which makes the last entry equal the current score.
 */
#include "core/metrics/score_trends.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include "core/json.h"
#include "testing/rule_fixtures.h"

using namespace quillmark::core;
using namespace quillmark::core::metrics;
using namespace std::chrono;

namespace {

// `count` winning trades on `day` with the plan followed, `clean` of them without mistakes.
void add_day(std::vector<Trade>& trades, const char* day, int count, int clean) {
  // Row numbers go on from the size of the list, so they stay unique when several days are added
  // to it.
  for (int i = 0; i < count; ++i) {
    Trade t = quillmark::fixtures::rule_trade(static_cast<std::int64_t>(trades.size() + 1), "a", 10,
                                              std::string(day) + " 10:00:00");
    t.plan_followed = "yes";
    if (i >= clean) t.mistakes = {"late"};
    trades.push_back(t);
  }
}

}  // namespace

TEST(ScoreTrends, LastThirtyDaysAgainstTheThirtyBefore) {
  std::vector<Trade> trades;
  add_day(trades, "2024-03-31", 25, 4);  // discipline (40 + 20 x 0.16) / 60 = 72
  add_day(trades, "2024-02-01", 5, 2);   // (40 + 20 x 0.4) / 60 = 80
  add_day(trades, "2024-01-31", 3, 0);   // before both windows
  // The windows are 2 to 31 March and 1 February to 1 March, thirty days each as 2024 is a leap
  // year. The trades of 1 February are on the first day of the earlier window, and those of 31
  // January just miss it.
  auto t = score_trends(trade_refs(trades), 2024y / March / 31, {}, {});
  EXPECT_EQ(t.at("from"), "2024-03-02");
  EXPECT_EQ(t.at("to"), "2024-03-31");
  auto trend = [&](const char* key) {
    // Works on a copy, so taking the history out for a short comparison leaves the result itself
    // whole.
    boost::json::object o = t.at(key).as_object();
    auto history = o.at("history").as_array();
    o.erase("history");
    return std::pair{json::to_string(o), history};
  };
  auto [discipline, discipline_history] = trend("discipline");
  EXPECT_EQ(discipline, R"({"last30":72,"previous30":80,"trend":-8})");
  // Four parts of 100 and the discipline: (400 + 72) / 5 = 94.4 and (400 + 80) / 5 = 96.
  auto [trading, trading_history] = trend("trading");
  EXPECT_EQ(trading, R"({"last30":94,"previous30":96,"trend":-2})");
  ASSERT_EQ(discipline_history.size(), 30u);
  ASSERT_EQ(trading_history.size(), 30u);
  // The window ending on 2 March starts on 2 February, one day after the earlier trades, so it is
  // empty and has no value.
  EXPECT_EQ(json::to_string(discipline_history.front()), R"({"date":"2024-03-02","value":null})");
  EXPECT_EQ(json::to_string(discipline_history.back()), R"({"date":"2024-03-31","value":72})");
  EXPECT_EQ(json::to_string(trading_history.back()), R"({"date":"2024-03-31","value":94})");
  // The window ending on 30 March also holds no trades: it starts on 1 March and stops a day
  // before the big group.
  EXPECT_EQ(json::to_string(trading_history[28]), R"({"date":"2024-03-30","value":null})");
}

TEST(ScoreTrends, NoScoreNoTrend) {
  std::vector<Trade> trades;
  add_day(trades, "2024-03-10", 1, 1);
  auto t = score_trends(trade_refs(trades), 2024y / March / 31, {}, {});
  // One missing side is enough to leave the trend null; it is not treated as zero.
  EXPECT_EQ(json::to_string(t.at("trading").at("previous30")), "null");
  EXPECT_EQ(json::to_string(t.at("trading").at("trend")), "null");
  EXPECT_EQ(json::to_string(t.at("discipline").at("last30")), "100");
  // The 10th is in every window from the 10th to the 31st.
  const auto& history = t.at("discipline").at("history").as_array();
  // History starts on 2 March, so index 7 is the 9th and index 8 the 10th.
  EXPECT_EQ(json::to_string(history[7]), R"({"date":"2024-03-09","value":null})");
  EXPECT_EQ(json::to_string(history[8]), R"({"date":"2024-03-10","value":100})");
}
