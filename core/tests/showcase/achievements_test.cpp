// Which achievements the record earns, on which date and through which trade or period.
#include "core/showcase/achievements.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "fixtures.h"

namespace quillmark::core::showcase {
namespace {

namespace json = boost::json;
using testing::recap;
using testing::trade;
using testing::ymd;

// Tests change in_ and ask again; nothing is kept between questions, so an achievement disappears
// as soon as its conditions no longer hold.
class Achievements : public ::testing::Test {
 protected:
  // Evaluates the whole catalogue on each call and copies the match out before the temporary list
  // is destroyed. No match means the achievement is not earned.
  std::optional<EarnedAchievement> find(std::string_view id) {
    for (EarnedAchievement& e : evaluate_achievements(in_))
      if (e.id == id) return e;
    return std::nullopt;
  }
  std::optional<std::string> unlocked(std::string_view id) {
    auto e = find(id);
    return e ? std::optional(e->unlocked) : std::nullopt;
  }
  // A Monday, so 2025-W03 has just ended and January is still running. Achievements without a date
  // of their own are expected to carry this day.
  ShowcaseInputs in_{.goal_inputs = {.today = ymd(2025, 1, 20)}};
};

TEST_F(Achievements, MakeItYoursNeedsEveryDashboardStepAsTheBooleanTrue) {
  // The fourth step, resize, is missing at first and then present as the string "true"; neither
  // counts. The last case wraps the complete steps in an array, which must read as not earned
  // instead of failing.
  json::object dash{{"layout", true}, {"remove", true}, {"add", true}};
  in_.settings["gettingStarted"] = json::object{{"dashboard", dash}};
  EXPECT_EQ(unlocked("make-it-yours"), std::nullopt);
  dash["resize"] = "true";
  in_.settings["gettingStarted"] = json::object{{"dashboard", dash}};
  EXPECT_EQ(unlocked("make-it-yours"), std::nullopt);
  dash["resize"] = true;
  in_.settings["gettingStarted"] = json::object{{"dashboard", dash}};
  EXPECT_EQ(unlocked("make-it-yours"), "2025-01-20");
  in_.settings["gettingStarted"] = json::array{dash};
  EXPECT_EQ(unlocked("make-it-yours"), std::nullopt);
}

TEST_F(Achievements, MistakeTagsNeedAnArrayOfAnyLength) {
  // An empty array is enough, since it shows the list was set up. Null and an object do not count.
  // The setting holds no date, so today is used.
  in_.settings["trackedMistakes"] = json::array();
  EXPECT_EQ(unlocked("mistake-tags"), "2025-01-20");
  in_.settings["trackedMistakes"] = nullptr;
  EXPECT_EQ(unlocked("mistake-tags"), std::nullopt);
  in_.settings["trackedMistakes"] = json::object();
  EXPECT_EQ(unlocked("mistake-tags"), std::nullopt);
}

TEST_F(Achievements, ComebackIsRedRedGreenOverTradingDays) {
  // The arguments are the day, the profit and the row index. The run is red, red, flat, green.
  in_.goal_inputs.trades = {trade("2024-02-26", -5, 1), trade("2024-02-27", -5, 2), trade("2024-02-28", 0, 3),
                            trade("2024-02-29", 9, 4)};
  EXPECT_EQ(find("comeback"), std::nullopt);  // a flat day breaks the run

  // Friday, Monday, Tuesday: the weekend is not part of the sequence.
  in_.goal_inputs.trades = {trade("2024-03-01", -5, 1), trade("2024-03-04", -5, 2), trade("2024-03-05", 4, 3),
                            trade("2024-03-05", 7, 4), trade("2024-03-05", 7, 5), trade("2024-03-05", -1, 6)};
  // The green day sums to 4 + 7 + 7 - 1 = 17. Its source is the best trade of that day; rows 4 and
  // 5 tie at 7 and the lower row wins.
  EXPECT_EQ(find("comeback"), (EarnedAchievement{"comeback", "2024-03-05", AchievementSource{"trade", "4"}}));

  // Losing 0.50 under a band of 100 cents is flat, not red.
  in_.goal_inputs.trades[1].net_pnl = -0.5;
  in_.goal_inputs.trades[1].breakeven_band_cents = 100;
  EXPECT_EQ(find("comeback"), std::nullopt);
}

TEST_F(Achievements, RedButReadyWaitsForTheWeekToEndAndRefusesAPlanBroken) {
  in_.goal_inputs.today = ymd(2025, 1, 19);  // the Sunday of 2025-W03
  // The week sums to -50 + 10 + 0 = -40, so it is red. The last trade is created unjournalled and
  // gets its only answer on the next line, which must be enough for the week to qualify.
  in_.goal_inputs.trades = {trade("2025-01-13", -50, 1), trade("2025-01-14", 10, 2), trade("2025-01-15", 0, 3, false)};
  in_.goal_inputs.trades[2].risk_followed = true;  // journalled by the older answer alone
  EXPECT_EQ(find("red-but-ready"), std::nullopt);
  in_.goal_inputs.today = ymd(2025, 1, 20);
  // Dated to the Sunday that closed the week, not to the day of evaluation. The same trades gave
  // nothing while that Sunday was still today.
  EXPECT_EQ(find("red-but-ready"), (EarnedAchievement{"red-but-ready", "2025-01-19", AchievementSource{"weekly", "2025-W03"}}));
  // A single "no" is enough to lose it, whatever the other trades answered.
  in_.goal_inputs.trades[1].plan_followed = "no";
  EXPECT_EQ(find("red-but-ready"), std::nullopt);
}

TEST_F(Achievements, WeeksAtTheTurnOfTheYearAndCleanWeek) {
  // The Monday, 30 December 2024, already belongs to ISO week 2025-W01, so the five days form one
  // week across two calendar years. Grouping by calendar year would split them into two and three.
  in_.goal_inputs.trades = {trade("2024-12-30", 1, 1), trade("2024-12-31", 1, 2), trade("2025-01-01", 1, 3),
                            trade("2025-01-02", 1, 4), trade("2025-01-03", 1, 5)};
  EXPECT_EQ(find("clean-week"), (EarnedAchievement{"clean-week", "2025-01-03", AchievementSource{"weekly", "2025-W01"}}));
  // One mistake spoils the Monday and leaves four clean days.
  in_.goal_inputs.trades[0].mistakes = {"oversized"};
  EXPECT_EQ(find("clean-week"), std::nullopt);
  // The week counts as a whole: five clean days beside a day left unjournalled do not.
  in_.goal_inputs.trades[0].mistakes.clear();
  in_.goal_inputs.trades.push_back(trade("2025-01-04", 1, 6, /*journalled=*/false));
  EXPECT_EQ(find("clean-week"), std::nullopt);
  in_.goal_inputs.trades.back().plan_followed = "yes";
  // With the Saturday journalled the week has six clean days and the date moves to the 4th, the
  // last day traded, instead of staying at the fifth.
  EXPECT_EQ(find("clean-week"), (EarnedAchievement{"clean-week", "2025-01-04", AchievementSource{"weekly", "2025-W01"}}));
}

TEST_F(Achievements, DisciplinedAndGreenMonth) {
  in_.goal_inputs.trades = {trade("2024-11-04", 10, 1), trade("2024-11-05", 10, 2), trade("2024-11-05", 10, 3)};
  // A month is dated to its last calendar day, even though trading stopped on the 5th.
  EXPECT_EQ(find("disciplined-month"), (EarnedAchievement{"disciplined-month", "2024-11-30", AchievementSource{"monthly", "2024-11"}}));
  EXPECT_EQ(unlocked("green-month"), "2024-11-30");
  // 799 "yes" and 201 "no" on the 5th: 79.9 %.
  in_.goal_inputs.trades = {trade("2024-11-04", 10, 1)};
  for (int i = 0; i < 1000; ++i) {
    Trade t = trade("2024-11-05", 1, 10 + i);
    t.plan_followed = i < 799 ? "yes" : "no";
    in_.goal_inputs.trades.push_back(t);
  }
  EXPECT_EQ(find("disciplined-month"), std::nullopt);  // 79.9 % on the 5th
  // A month still running does not count.
  in_.goal_inputs.trades = {trade("2025-01-06", 10, 1)};
  EXPECT_EQ(find("green-month"), std::nullopt);
}

TEST_F(Achievements, FocusKeptAtTheFifthYesInARow) {
  // The third recap has no answer. It is passed over without ending the run, so the fifth "yes"
  // falls on the 6th, the Monday that opens 2025-W02.
  const char* answers[] = {"yes", "yes", nullptr, "yes", "yes", "yes"};
  for (int i = 0; i < 6; ++i) {
    std::string key = "2025-01-0" + std::to_string(i + 1);
    in_.goal_inputs.recaps.push_back(recap("daily", key, key, answers[i] ? std::optional<std::string>(answers[i]) : std::nullopt));
  }
  EXPECT_EQ(find("focus-kept"), (EarnedAchievement{"focus-kept", "2025-01-06", AchievementSource{"weekly", "2025-W02"}}));
  // Unlike a missing answer, "partly" ends the run: two "yes" remain on each side of it.
  in_.goal_inputs.recaps[3].focus_check = "partly";
  EXPECT_EQ(find("focus-kept"), std::nullopt);
}

TEST_F(Achievements, OrderFollowsTheCatalogueAndTiersUseTheirThresholdMark) {
  // Spreads 25 trades over the 10th to the 14th, five a day, with the days interleaved in the
  // list. Dates must therefore come from the trades and not from their order.
  for (int i = 0; i < 25; ++i) in_.goal_inputs.trades.push_back(trade("2025-01-" + std::to_string(10 + i % 5), 1, i));
  in_.settings["gettingStarted"] =
      json::object{{"dashboard", json::object{{"layout", true}, {"remove", true}, {"add", true}, {"resize", true}}}};
  std::vector<EarnedAchievement> all = evaluate_achievements(in_);
  std::vector<std::string> ids;
  for (const auto& e : all) ids.push_back(e.id);
  // The order is the catalogue's and not that of the dates: make-it-yours is dated today, the
  // 20th, yet stands before journaler-bronze of the 14th.
  EXPECT_EQ(ids, (std::vector<std::string>{"first-import", "make-it-yours", "first-entry", "clean-execution-bronze",
                                           "journaler-bronze", "plan-follower-bronze"}));
  EXPECT_EQ(all[4].unlocked, "2025-01-14");
  EXPECT_EQ(all[0].unlocked, "2025-01-10");
}

TEST_F(Achievements, CardsGoalsAndStrategiesAreDatedByTheirStoredTimes) {
  // One card a day from the 1st to the 25th, the first five of them lessons. The fifth lesson
  // therefore falls on the 5th and the 25th card on the 25th.
  for (int i = 0; i < 25; ++i) {
    ShowcaseCard c{.id = std::to_string(i), .kind = i < 5 ? "lesson" : "trade",
                   .created = std::string(i < 9 ? "2025-01-0" : "2025-01-") + std::to_string(i + 1) + "T10:00:00+00:00"};
    in_.cards.push_back(c);
  }
  // Automatic cards are left out of the count. If this one were included, the 25th card would be
  // that of the 24th.
  in_.cards.push_back({.id = "auto", .kind = "trade", .automatic = true, .created = "2025-01-01T00:00:00+00:00"});
  EXPECT_EQ(unlocked("first-card"), "2025-01-01");
  EXPECT_EQ(unlocked("lesson-learned"), "2025-01-05");
  EXPECT_EQ(unlocked("collector"), "2025-01-25");
  // Leaves 24 cards made by hand. Neither a removed card nor the automatic one makes up the
  // number.
  in_.cards[3].removed = true;
  EXPECT_EQ(unlocked("collector"), std::nullopt);

  // Strategy A has a confluence but no stored time, so today is used. B has a date but no
  // confluence and must not lend its 2024 date.
  in_.strategies = {{.name = "A", .confluences = {"x"}, .created = ""}, {.name = "B", .created = "2024-01-01"}};
  EXPECT_EQ(unlocked("first-strategy"), "2025-01-20");
  goals::PersonalGoal g;
  g.kind = "custom";
  g.period = "daily";
  g.created = "2024-05-06T08:00:00+00:00";
  g.suggestion = "recap-weekly";
  // Deleting the goal later does not take the achievements back, and their date stays that of its
  // creation.
  g.deleted = "2024-06-01";
  in_.goal_inputs.goals = {g};
  EXPECT_EQ(unlocked("goal-setter"), "2024-05-06");
  EXPECT_EQ(unlocked("plan-ahead"), "2024-05-06");
}

}  // namespace
}  // namespace quillmark::core::showcase
