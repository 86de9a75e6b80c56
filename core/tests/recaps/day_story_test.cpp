// The story of one trading day.
#include "core/recaps/day_story.h"

#include <gtest/gtest.h>

#include "story_fixtures.h"

namespace quillmark::core::recaps {
namespace {

using testing::journalled;
using testing::json_is;
using testing::trade;

// A valid day without trades still gets a full story, with zeros and nulls, so that an empty
// optional is left to mean that the key is not a day. The one trade lies on the next day and must
// not leak in.
TEST(DayStory, ADayWithoutTradesAndKeysThatAreNoDay) {
  const std::vector<Trade> trades = {trade(1, "2024-03-06 10:00:00", 50)};
  auto story = day_story("2024-03-05", trades, {});
  ASSERT_TRUE(story);
  EXPECT_TRUE(json_is(*story, R"({"period":"daily","trades":[],"pnl":0.0,"outcome":"breakeven",)"
                              R"("bestExecution":null,"bestTrade":null,"costliestMistake":null,"clean":0,)"
                              R"("journalled":0,"quickReentries":0,"impulsive":0})"));
  // The key must match exactly: month 13, a week key, an empty key and a trailing space are each
  // refused, so the key is not trimmed first.
  for (const char* key : {"2024-13-01", "2024-W10", "", "2024-03-05 "}) EXPECT_FALSE(day_story(key, trades, {})) << key;
}

TEST(DayStory, TellsTheDaysResultsExecutionAndMistakes) {
  // The first four add up to the day's result, -40 + 90 - 25 + 10 = 35; the 500 of the next day
  // would show at once if it were counted.
  std::vector<Trade> trades = {
      journalled(1, "2024-03-05 09:30:00", -40, "yes"),           // level 3 (no mindset, two mistakes)
      journalled(2, "2024-03-05 09:33:00", 90, "yes", "calm"),    // level 5, a re-entry after the loss
      journalled(3, "2024-03-05 11:00:00", -25, "no", "tilted"),  // level 1
      trade(4, "2024-03-04 19:00:00", 10),                        // the evening before, on this trading day
      trade(5, "2024-03-06 09:00:00", 500),
  };
  // Costs are summed per tag and a tag counts once per trade: moved-stop costs 40, while late-exit
  // costs 40 + 25 = 65 on 2 trades, although the third trade lists it twice.
  trades[0].mistakes = {"moved-stop", "late-exit"};
  trades[2].mistakes = {"late-exit", "late-exit"};
  // The stored day wins over the date in the open time, so this trade belongs to the 5th and,
  // having the earliest open time, is listed first.
  trades[3].day = "2024-03-05";
  // The emotion word alone makes the trade journalled (4 in all) and impulsive (2 with the tilted
  // one), but without a plan answer its level stays null.
  trades[3].emotional_state = "FOMO";
  trades[3].symbol = "ES";
  const MistakeLabels labels = {{"late-exit", "Late exit"}};
  auto story = day_story("2024-03-05", trades, labels);
  ASSERT_TRUE(story);
  EXPECT_TRUE(json_is(story->at("trades").as_array()[0],
                      R"({"rowIndex":4,"date":"2024-03-05","time":"19:00","symbol":"ES","side":"","pnl":10.0,)"
                      R"("outcome":"win","level":null})"));
  EXPECT_EQ(story->at("trades").as_array().size(), 4u);
  boost::json::object rest;  // the keys but the two lists, in their order
  for (const auto& [key, value] : *story)
    if (key != "trades" && key != "bestTrade") rest.emplace(key, value);
  EXPECT_EQ(story->at("bestTrade").at("rowIndex"), 2);
  // Only the second trade is clean: the first has mistakes, the third broke the plan and the
  // fourth gave no plan answer. The re-entry is the 09:33 trade, three minutes after the 09:30
  // loss.
  EXPECT_TRUE(json_is(rest, R"({"period":"daily","pnl":35.0,"outcome":"win",)"
                              R"("bestExecution":{"rowIndex":2,"time":"09:33","symbol":"","side":"","level":5},)"
                              R"("costliestMistake":{"tag":"late-exit","pnl":-65.0,"trades":2,"label":"Late exit"},)"
                              R"("clean":1,"journalled":4,"quickReentries":1,"impulsive":2})"));
}

TEST(DayStory, BestExecutionKeepsTheFirstOfEqualLevelsAndLabelsFallBackToTheTag) {
  std::vector<Trade> trades = {journalled(1, "2024-03-05 09:00:00", 5, "yes"),
                               journalled(2, "2024-03-05 10:00:00", 5, "yes", "calm")};
  EXPECT_EQ(day_story("2024-03-05", trades, {})->at("bestExecution").at("rowIndex"), 2);  // 4 then 5
  // A hesitant mindset earns 15 points where calm earns 30, so the score drops from 100 to 85 and
  // the level from 5 to 4, which makes the tie.
  trades[1].mindset = "hesitant";
  EXPECT_EQ(day_story("2024-03-05", trades, {})->at("bestExecution").at("rowIndex"), 1);  // 4 and 4

  // Journalled without any plan answer: no level, so no best execution.
  std::vector<Trade> unanswered = {journalled(1, "2024-03-05 09:00:00", -5, "", "calm")};
  unanswered[0].mistakes = {"moved-stop"};
  // The label map holds the tag with an empty text, which differs from not holding it: only a
  // missing entry falls back to the tag.
  auto story = day_story("2024-03-05", unanswered, {{"moved-stop", ""}});
  EXPECT_TRUE(story->at("bestExecution").is_null());
  EXPECT_EQ(story->at("journalled"), 1);
  EXPECT_EQ(story->at("costliestMistake").at("label"), "");  // an empty label stays empty
  EXPECT_EQ(day_story("2024-03-05", unanswered, {})->at("costliestMistake").at("label"), "moved-stop");
}

}  // namespace
}  // namespace quillmark::core::recaps
