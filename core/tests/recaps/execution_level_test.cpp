// The Execution level: points for plan, mindset and mistakes, the level bands, the hints,
// how a saved trade gives its answers, and the walk over written daily recaps.
#include "core/recaps/execution_level.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include "core/trade.h"

namespace quillmark::core::recaps {
namespace {

namespace bj = boost::json;

// The tags are all different (m0, m1 and so on), so the cases here depend on the number of
// mistakes alone; repeated tags are tested separately below.
Trade journalled(std::string plan, std::string mindset, std::size_t mistakes) {
  Trade t;
  t.plan_followed = std::move(plan);
  t.mindset = std::move(mindset);
  for (std::size_t i = 0; i < mistakes; ++i) t.mistakes.push_back("m" + std::to_string(i));
  return t;
}

// The score adds plan and mindset points and takes off 10 per mistake. The cases fit 70, 45 and 20
// for yes, partly and no, and 30, 15, 5 and 0 for calm, hesitant, impulsive and tilted. For
// example, yes with impulsive and one mistake is 70 + 5 - 10 = 65, level 3.
TEST(ExecutionLevel, PointsLevelsAndHints) {
  struct Case {
    std::string plan, mindset;
    std::size_t mistakes;
    bool mindset_on;
    // The order is level, score, provisional, hint. Level and score are empty together when the
    // plan question has no answer.
    ExecutionLevel want;
  };
  // The hints have an order of precedence: a missing plan answer, then a plan not fully followed,
  // then mistakes, then mindset. So yes with impulsive and one mistake names the mistake, though
  // the mindset cost more points. At level 5 a single mistake still reads as clean execution. Plan
  // words are case-sensitive: "Yes" counts as no answer. With the mindset switched off, a blank
  // one costs nothing and leaves nothing provisional.
  const Case cases[] = {
      {"no", "tilted", 3, true, {1, 0, false, "Following your plan fully lifts it"}},  // -10 clamps to 0
      {"yes", "", 0, true, {4, 85, true, "Add mindset to lock it in"}},
      {"yes", "", 0, false, {5, 100, false, "Clean execution"}},
      {"yes", "hesitant", 0, true, {4, 85, false, "Mindset held it back"}},
      {"yes", "calm", 1, true, {5, 90, false, "Clean execution"}},
      {"yes", "calm", 2, true, {4, 80, false, "Mistake tags lower it"}},
      {"yes", "calm", 3, true, {3, 70, false, "Mistake tags lower it"}},
      {"yes", "calm", 4, true, {3, 70, false, "Mistake tags lower it"}},  // at most three count
      {"yes", "impulsive", 1, true, {3, 65, false, "Mistake tags lower it"}},
      {"partly", "calm", 0, true, {3, 75, false, "Following your plan fully lifts it"}},
      {"partly", "bored", 0, true, {2, 60, false, "Following your plan fully lifts it"}},  // unknown word: 15
      {"no", "calm", 0, true, {2, 50, false, "Following your plan fully lifts it"}},
      {"no", "impulsive", 0, true, {1, 25, false, "Following your plan fully lifts it"}},
      {"Yes", "calm", 0, true, {std::nullopt, std::nullopt, true, "Answer the plan question to see it"}},
      {"", "calm", 0, false, {std::nullopt, std::nullopt, true, "Answer the plan question to see it"}},
  };
  // The cases have no names, so the inputs are streamed into the message to tell which one failed.
  for (const Case& c : cases)
    EXPECT_EQ(execution_level(c.plan, c.mindset, c.mistakes, c.mindset_on), c.want)
        << c.plan << " " << c.mindset << " " << c.mistakes << " " << c.mindset_on;
}

// trade_level reads its answers from the trade's own fields and passes on the number of mistakes,
// so the scores here can be checked against the table above.
TEST(TradeLevel, PlanAnswerFallsBackToTheRiskAnswer) {
  EXPECT_EQ(execution_level_to_json(*trade_level(journalled("no", "tilted", 3), true)),
            bj::parse(R"({"level":1,"score":0,"provisional":false,"hint":"Following your plan fully lifts it"})"));
  EXPECT_EQ(execution_level_to_json(*trade_level(journalled("yes", "", 0), true)),
            bj::parse(R"({"level":4,"score":85,"provisional":true,"hint":"Add mindset to lock it in"})"));
  EXPECT_EQ(trade_level(journalled("yes", "hesitant", 0), true)->hint, "Mindset held it back");
  EXPECT_EQ(trade_level(journalled("yes", "calm", 1), true)->level, 5);

  Trade legacy = journalled("", "calm", 0);
  EXPECT_EQ(trade_level(legacy, true), std::nullopt);  // neither answer
  // The older flag stands in for a plan answer only while that answer is empty: true scores as
  // yes, 70 + 30 = 100, and false as no, 20 + 30 = 50.
  legacy.risk_followed = true;
  EXPECT_EQ(trade_level(legacy, true)->score, 100);
  legacy.risk_followed = false;
  EXPECT_EQ(trade_level(legacy, true)->score, 50);
  legacy.plan_followed = "partly";  // the plan answer wins over the older flag
  EXPECT_EQ(trade_level(legacy, true)->score, 75);

  // The older emotion word stands for a mindset; a mistake listed twice counts twice.
  Trade t = journalled("yes", "", 0);
  // The capital letter does not matter here, unlike in the plan answer. Calm gives 70 + 30, the
  // two mistakes take off 20, and since a mindset was found the level is not provisional.
  t.emotional_state = "Calm";
  t.mistakes = {"late", "late"};
  auto level = trade_level(t, true);
  ASSERT_TRUE(level);
  EXPECT_EQ(level->score, 80);
  EXPECT_FALSE(level->provisional);
}

// A rating, notes that are not blank or a written mark each close a daily recap. The legacy recap
// with notes counts too, but an old emotional state alone does not, so 2025-03-04 is left out.
TEST(NextWrittenDailyRecap, YieldsTheKeysOfClosedDailyRecapsInListOrder) {
  std::vector<goals::Recap> recaps = {
      {.period = "daily", .period_key = "2025-03-05", .rating = 3},
      {.period = "weekly", .period_key = "2025-W10", .notes = "Week"},
      {.period = "daily", .period_key = "2025-03-06", .notes = "  "},  // blank: not written
      {.period = "daily", .period_key = "2025-03-07", .written = "2025-03-07"},
      {.period = "daily", .period_key = "2025-03-03", .notes = "Day notes", .legacy = true},
      {.period = "daily", .period_key = "2025-03-04", .legacy = true, .legacy_emotional_state = "calm"},
  };
  std::vector<std::string_view> keys;
  // The caller owns the cursor: each call resumes from it and moves it on, so the loop ends with
  // it at the list's size. A further call then finds nothing instead of starting over.
  std::size_t position = 0;
  while (auto key = next_written_daily_recap(recaps, position)) keys.push_back(*key);
  EXPECT_EQ(keys, (std::vector<std::string_view>{"2025-03-05", "2025-03-07", "2025-03-03"}));
  EXPECT_EQ(position, recaps.size());
  EXPECT_EQ(next_written_daily_recap(recaps, position), std::nullopt);
}

}  // namespace
}  // namespace quillmark::core::recaps
