/*
 * Checks the outcome and habit streak reports by writing them through the JSON writer into a
 * string, parsing that string back and comparing fields of the result. The report tests build a
 * vector of trades in the order the runs are to be counted, and the helpers turn it into pairs of
 * a trade pointer and a P&L. Objects compared as text pin the key order and the number format as
 * well as the values. The habit classifiers are also called directly on single trades, without any
 * JSON.
 */
#include "core/metrics/streaks.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json.h"
#include "core/model.h"

namespace bj = boost::json;
using namespace quillmark::core;
using namespace quillmark::core::metrics;

namespace {

// A trade on `day` whose outcome follows the sign of the P&L; 0 is breakeven.
Trade on(std::string day, double pnl) {
  Trade t;
  t.side = "Long";
  t.net_pnl = pnl;
  t.day = std::move(day);
  return t;
}

// The pairs point into `trades`, so they hold only while that vector lives and does not grow. A
// trade without a P&L enters as 0, which is how the unresolved trade in NoDecidedTrades reaches
// the report.
std::vector<TradePnl> pairs_of(const std::vector<Trade>& trades) {
  std::vector<TradePnl> pairs;
  for (const auto& t : trades) pairs.push_back({&t, t.net_pnl.value_or(0)});
  return pairs;
}

// The object is returned by value, so it outlives the local string and the parse result.
bj::object streaks(const std::vector<Trade>& trades) {
  std::string text;
  json::Writer out(text);
  outcome_streaks(out, pairs_of(trades));
  return json::parse(text)->as_object();
}

bj::object habits(const std::vector<Trade>& trades) {
  std::string text;
  json::Writer out(text);
  habit_streaks(out, pairs_of(trades));
  return json::parse(text)->as_object();
}

std::string text(const bj::value& v) { return json::to_string(v); }

// Keeps the order of the `recent` array, so a test can compare the whole sequence with one
// expectation.
std::vector<std::string> results(const bj::value& series) {
  std::vector<std::string> out;
  for (const auto& r : series.at("recent").as_array()) out.emplace_back(r.at("result").as_string());
  return out;
}

}  // namespace

TEST(OutcomeStreaks, RunsSkipBreakevenAndFollowLosses) {
  // d1 and d2 form a win run of 2. The zero on d5 neither extends nor ends the loss run, so d3, d4
  // and d6 count as 3 losses with start d3 and end d6. The win on d7 then starts a current run of
  // 1.
  auto s = streaks({on("d1", 10), on("d2", 20), on("d3", -5), on("d4", -6), on("d5", 0), on("d6", -7),
                    on("d7", 30.456)});
  EXPECT_EQ(text(s.at("current")), R"({"length":1,"start":"d7","end":"d7","type":"win"})");
  EXPECT_EQ(text(s.at("longestWin")), R"({"length":2,"start":"d1","end":"d2"})");
  EXPECT_EQ(text(s.at("longestLoss")), R"({"length":3,"start":"d3","end":"d6"})");
  // After two losses in a row: the breakeven trade, the third loss and the win that ends the run.
  EXPECT_EQ(s.at("afterLosses").at("trades").as_int64(), 3);
  // 0 - 7 + 30.456 is 23.456, written rounded to cents.
  EXPECT_EQ(s.at("afterLosses").at("pnl").as_double(), 23.46);
  EXPECT_EQ(s.at("overall").at("trades").as_int64(), 7);
  EXPECT_EQ(results(s), (std::vector<std::string>{"win", "win", "loss", "loss", "even", "loss", "win"}));
  EXPECT_EQ(text(s.at("recent").at(6)), R"({"result":"win","date":"d7","pnl":30.46})");
}

// Runs of three end on d3 and on d7. The first stays the longest, so a later run has to be
// strictly longer to replace it, while `current` still reports the later one.
TEST(OutcomeStreaks, EarliestLongestAndRecentTwenty) {
  std::vector<Trade> trades;
  // The size is read before the push, so the days are named from d1.
  for (double p : {1, 1, 1, -1, 1, 1, 1}) trades.push_back(on("d" + std::to_string(trades.size() + 1), p));
  auto s = streaks(trades);
  EXPECT_EQ(text(s.at("longestWin")), R"({"length":3,"start":"d1","end":"d3"})");
  EXPECT_EQ(text(s.at("current")), R"({"length":3,"start":"d5","end":"d7","type":"win"})");

  trades.clear();
  // Of 25 trades the last 20 are kept, oldest first: d1 to d5 fall away and the list runs from d6
  // to d25.
  for (int i = 1; i <= 25; ++i) trades.push_back(on("d" + std::to_string(i), i));
  auto recent = streaks(trades).at("recent").as_array();
  ASSERT_EQ(recent.size(), 20u);
  EXPECT_EQ(recent.front().at("date").as_string(), "d6");
  EXPECT_EQ(recent.back().at("date").as_string(), "d25");
}

TEST(OutcomeStreaks, NoDecidedTrades) {
  Trade unresolved = on("d3", 0);
  unresolved.net_pnl.reset();
  // 0.004 is less than half a cent and counts as even, not as a win. The unresolved trade is even
  // too, and all three still count in `overall`.
  auto s = streaks({on("d1", 0), on("d2", 0.004), unresolved});
  for (const char* key : {"current", "longestWin", "longestLoss"}) EXPECT_TRUE(s.at(key).is_null()) << key;
  EXPECT_EQ(results(s), (std::vector<std::string>{"even", "even", "even"}));
  EXPECT_EQ(s.at("overall").at("trades").as_int64(), 3);

  auto empty = streaks({});
  EXPECT_TRUE(empty.at("current").is_null());
  EXPECT_TRUE(empty.at("recent").as_array().empty());
  EXPECT_EQ(empty.at("afterLosses").at("trades").as_int64(), 0);
  EXPECT_EQ(empty.at("overall").at("trades").as_int64(), 0);
}

TEST(HabitStreaks, ClassifiesEachHabit) {
  struct Case {
    const char* plan;
    std::optional<bool> risk;
    bool mistake;
    const char* mindset;
    const char* emotion;
    HabitResult plan_result, mistakes_result, mindset_result;
  };
  using enum HabitResult;
  // A non-empty plan answer outranks the risk flag: "partly" is broken even with the flag true,
  // and the flag decides only when the plan is empty. Mistakes are skipped in the rows where the
  // plan is skipped, even with a mistake recorded. A non-empty mindset likewise outranks the
  // emotion. Matching is by exact case, so "Yes" and the mindset "Calm" are skipped, while "Calm"
  // is a known emotion.
  const Case cases[] = {
      {"yes", std::nullopt, false, "calm", "", Kept, Kept, Kept},
      {"partly", true, false, "hesitant", "", Broken, Kept, Broken},
      {"no", std::nullopt, true, "", "Calm", Broken, Broken, Kept},
      {"", true, true, "", "Focused", Kept, Broken, Kept},
      {"", false, false, "", "Revenge", Broken, Kept, Broken},
      {"", std::nullopt, true, "", "", Skipped, Skipped, Skipped},
      {"Yes", std::nullopt, false, "Calm", "Bored", Skipped, Skipped, Skipped},
  };
  for (const auto& c : cases) {
    Trade t;
    t.plan_followed = c.plan;
    t.risk_followed = c.risk;
    if (c.mistake) t.mistakes = {"chased"};
    t.mindset = c.mindset;
    t.emotional_state = c.emotion;
    EXPECT_EQ(plan_habit(t), c.plan_result) << c.plan << " " << c.emotion;
    EXPECT_EQ(mistakes_habit(t), c.mistakes_result) << c.plan << " " << c.emotion;
    EXPECT_EQ(mindset_habit(t), c.mindset_result) << c.plan << " " << c.emotion;
  }
}

TEST(HabitStreaks, PlanRunsAndStats) {
  std::vector<Trade> trades;
  // A habit's "win" means kept, whatever the trade earned: d2 loses 20 and still extends the run.
  // The empty answer on d3 shows as "even".
  const char* answers[] = {"yes", "yes", "", "no", "yes", "yes", "yes"};
  double pnls[] = {50, -20, 10, -30, 40, 0, 60};
  for (int i = 0; i < 7; ++i) {
    trades.push_back(on("d" + std::to_string(i + 1), pnls[i]));
    trades.back().plan_followed = answers[i];
  }
  auto h = habits(trades);
  // This refers into `h`, so `h` has to stay alive while the fields are read.
  const auto& plan = h.at("plan");
  EXPECT_EQ(text(plan.at("current")), R"({"length":3,"start":"d5","end":"d7","type":"win"})");
  EXPECT_EQ(text(plan.at("longestWin")), R"({"length":3,"start":"d5","end":"d7"})");
  EXPECT_EQ(text(plan.at("longestLoss")), R"({"length":1,"start":"d4","end":"d4"})");
  EXPECT_EQ(results(plan), (std::vector<std::string>{"win", "win", "even", "loss", "win", "win", "win"}));
  // The kept trades are d1, d2, d5, d6 and d7 with 50, -20, 40, 0 and 60. Three wins of four
  // decided trades give 75, and 150 won against 20 lost gives a profit factor of 7.5.
  EXPECT_EQ(text(plan.at("kept")),
            R"({"trades":5,"wins":3,"losses":1,"breakeven":1,"pnl":130.0,"winRate":75.0,"profitFactor":7.5,)"
            R"("noLosses":false,"avgWin":50.0,"avgLoss":-20.0})");
  EXPECT_EQ(plan.at("broken").at("trades").as_int64(), 1);
  // Nobody answered the mindset: a series of nothing but "even".
  const auto& mindset = h.at("mindset");
  EXPECT_TRUE(mindset.at("current").is_null());
  EXPECT_TRUE(mindset.at("longestWin").is_null());
  EXPECT_EQ(results(mindset).size(), 7u);
  EXPECT_EQ(mindset.at("kept").at("trades").as_int64(), 0);
}

// The "no" on d3 parts two runs of two, and the earlier one is reported.
TEST(HabitStreaks, EarliestOfEqualRunsAndEmptyInput) {
  std::vector<Trade> trades;
  for (const char* a : {"yes", "yes", "no", "yes", "yes"}) {
    trades.push_back(on("d" + std::to_string(trades.size() + 1), 1));
    trades.back().plan_followed = a;
  }
  EXPECT_EQ(text(habits(trades).at("plan").at("longestWin")), R"({"length":2,"start":"d1","end":"d2"})");

  // With no trades each habit keeps its keys: the streaks are null, the list is empty and the
  // counts are 0.
  auto empty = habits({});
  for (const char* habit : {"plan", "mistakes", "mindset"}) {
    const auto& s = empty.at(habit);
    EXPECT_TRUE(s.at("current").is_null() && s.at("longestWin").is_null() && s.at("longestLoss").is_null());
    EXPECT_TRUE(s.at("recent").as_array().empty());
    EXPECT_EQ(s.at("kept").at("trades").as_int64(), 0);
    EXPECT_EQ(s.at("broken").at("trades").as_int64(), 0);
  }
}
