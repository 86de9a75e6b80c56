// Judging goals from trades, recaps and answers held in memory: the state of each default
// and custom goal in a period, when a period counts at all, the weighted completion, the
// streak of kept periods and the count of kept goals. Dates are in March 2024 (Monday the
// 4th, 11th and 18th).
#include "core/goals/evaluation.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "core/goals/periods.h"
#include "core/wall_clock.h"
#include "testing/memory_db.h"

namespace quillmark::core::goals {
namespace {

using std::chrono::day;
using std::chrono::month;
using std::chrono::year;
using std::chrono::year_month_day;

constexpr year_month_day march(unsigned d) { return year{2024} / month{3} / day{d}; }

PersonalGoal goal(std::string id, std::string period, std::string kind, std::string from = "2024-01-01",
                  std::int64_t weight = 3) {
  PersonalGoal g;
  g.id = id;
  g.period = period;
  g.kind = kind;
  g.label = id;
  g.created = from + "T08:00:00+00:00";
  g.weight = weight;
  g.versions.push_back({id, from, true, weight});
  return g;
}

Trade trade(std::string date, double pnl, bool journalled) {
  Trade t;
  t.date = date + " 10:00:00";
  t.net_pnl = pnl;
  t.outcome = pnl < 0 ? Outcome::Loss : pnl > 0 ? Outcome::Win : Outcome::Breakeven;
  if (journalled) t.plan_followed = "yes";
  return t;
}

Recap recap(std::string period, std::string key, std::optional<std::string> written, std::string notes = "n") {
  return Recap{.period = period, .period_key = key, .notes = notes, .written = written};
}

class GoalEvaluation : public ::testing::Test {
 protected:
  GoalState state(std::string_view id, std::string_view key) {
    const PersonalGoal* g = nullptr;
    for (const PersonalGoal& candidate : in_.goals)
      if (candidate.id == id) g = &candidate;
    EXPECT_NE(g, nullptr) << id;
    auto span = period_span(g->period, key);
    EXPECT_TRUE(span) << key;
    return goal_state(GoalContext(in_), *g, key, span->start, span->end);
  }

  std::optional<double> completion(std::string_view kind, std::string_view key) {
    auto span = period_span(kind, key);
    return period_completion(GoalContext(in_), kind, key, span->start, span->end);
  }

  std::int64_t streak(std::string_view kind) { return goal_streak(GoalContext(in_), kind); }

  GoalInputs in_{.today = march(20)};
};

TEST_F(GoalEvaluation, RecapGoalsAreDoneOnTimeAndLateAfterTheirGraceDays) {
  in_.goals = {goal("daily-recap", "daily", "dailyRecap"), goal("weekly-recap", "weekly", "weeklyRecap"),
               goal("monthly", "monthly", "monthlyReview")};
  in_.trades = {trade("2024-03-04", 10, true), trade("2024-03-05", 10, true), trade("2024-02-12", 10, true)};
  in_.recaps = {recap("daily", "2024-03-04", "2024-03-05"), recap("daily", "2024-03-05", "2024-03-07"),
                recap("weekly", "2024-W10", "2024-03-13"), recap("monthly", "2024-02", "2024-03-03")};
  EXPECT_EQ(state("daily-recap", "2024-03-04"), GoalState::Done);
  EXPECT_EQ(state("daily-recap", "2024-03-05"), GoalState::Late);
  EXPECT_EQ(state("weekly-recap", "2024-W10"), GoalState::Done);
  EXPECT_EQ(state("monthly", "2024-02"), GoalState::Done);
  in_.recaps[2].written = "2024-03-14";
  in_.recaps[3].written = "2024-03-04";
  EXPECT_EQ(state("weekly-recap", "2024-W10"), GoalState::Late);
  EXPECT_EQ(state("monthly", "2024-02"), GoalState::Late);
  EXPECT_TRUE(recap_is_late(in_.recaps[2]));
  EXPECT_EQ(recap_due("weekly", march(10)), march(13));

  // A day with trades asks for its recap; one with only a rating counts, an empty one not,
  // and a recap without a written date is never late.
  in_.trades.push_back(trade("2024-03-06", 10, true));
  EXPECT_EQ(state("daily-recap", "2024-03-06"), GoalState::NotDone);
  in_.recaps.push_back(Recap{.period = "daily", .period_key = "2024-03-06"});
  EXPECT_EQ(state("daily-recap", "2024-03-06"), GoalState::NotDone);
  in_.recaps.push_back(Recap{.period = "daily", .period_key = "2024-03-06", .rating = 2});  // the later one wins
  EXPECT_EQ(state("daily-recap", "2024-03-06"), GoalState::Done);
}

TEST_F(GoalEvaluation, AWeekWithoutTradesAsksForNoRecapButCountsOneWritten) {
  in_.goals = {goal("weekly-recap", "weekly", "weeklyRecap")};
  // The current week (18 to 24 March) without trades.
  EXPECT_EQ(state("weekly-recap", "2024-W12"), GoalState::NotApplicable);
  in_.recaps = {recap("weekly", "2024-W12", "2024-03-20"), recap("weekly", "2024-W09", "2024-03-02")};
  EXPECT_EQ(state("weekly-recap", "2024-W12"), GoalState::Done);
  // A past week without trades or answers does not count, recap or not.
  EXPECT_EQ(state("weekly-recap", "2024-W09"), GoalState::NotApplicable);
  EXPECT_EQ(state("weekly-recap", "2024-W08"), GoalState::NotApplicable);
  // An answer of any weekly goal makes the week count for all of them.
  in_.goals.push_back(goal("custom-week", "weekly", "custom"));
  in_.checks[{"custom-week", "2024-W09"}] = true;
  EXPECT_EQ(state("weekly-recap", "2024-W09"), GoalState::Done);
  // A week that starts after today never counts, answered or not.
  in_.checks[{"custom-week", "2024-W13"}] = true;
  EXPECT_EQ(state("custom-week", "2024-W13"), GoalState::NotApplicable);
}

TEST_F(GoalEvaluation, JournalLossReviewAndCustomGoals) {
  in_.goals = {goal("journal", "daily", "journal"), goal("losses", "weekly", "reviewLosses"),
               goal("custom", "daily", "custom")};
  EXPECT_EQ(state("journal", "2024-03-20"), GoalState::NotApplicable);  // today, no trade yet
  in_.trades = {trade("2024-03-20", -5, true), trade("2024-03-20", 8, false)};
  EXPECT_EQ(state("journal", "2024-03-20"), GoalState::NotDone);
  in_.trades[1].notes = "Chased it";
  EXPECT_EQ(state("journal", "2024-03-20"), GoalState::Done);

  in_.trades = {trade("2024-03-04", -5, true), trade("2024-03-06", -5, true), trade("2024-03-10", -5, false),
                trade("2024-03-05", 20, false), trade("2024-03-11", -5, false)};
  auto week = period_span("weekly", "2024-W10");
  EXPECT_EQ(count_reviewed_losses(GoalContext(in_), week->start, week->end), (ReviewedLosses{2, 3}));
  EXPECT_EQ(state("losses", "2024-W10"), GoalState::NotDone);
  in_.trades[2].mistakes = {"moved-stop"};  // mistake tags alone are no review
  EXPECT_EQ(state("losses", "2024-W10"), GoalState::NotDone);
  in_.trades[2].mindset = "calm";
  EXPECT_EQ(state("losses", "2024-W10"), GoalState::Done);
  in_.trades = {trade("2024-03-05", 20, false)};
  EXPECT_EQ(state("losses", "2024-W10"), GoalState::NotApplicable);

  in_.checks[{"custom", "2024-03-05"}] = false;
  EXPECT_EQ(state("custom", "2024-03-05"), GoalState::Failed);
  in_.checks[{"custom", "2024-03-05"}] = true;
  EXPECT_EQ(state("custom", "2024-03-05"), GoalState::Done);
  in_.checks.clear();
  EXPECT_EQ(state("custom", "2024-03-05"), GoalState::NotDone);
}

TEST_F(GoalEvaluation, WeekendDaysCountOnlyWhenDailyGoalsKeepWeekends) {
  in_.goals = {goal("journal", "daily", "journal")};
  in_.trades = {trade("2024-03-09", 5, true)};  // a Saturday
  EXPECT_EQ(state("journal", "2024-03-09"), GoalState::NotApplicable);
  in_.weekends_allowed = true;
  EXPECT_EQ(state("journal", "2024-03-09"), GoalState::Done);
}

TEST_F(GoalEvaluation, GoalsInEffectFollowTheirVersionsUpToToday) {
  in_.goals = {goal("a", "daily", "custom", "2024-03-10", 2), goal("b", "daily", "custom", "2024-03-25", 1),
               goal("w", "weekly", "custom")};
  in_.goals[0].versions.push_back({"a", "2024-03-15", true, 3});
  auto ids = [&](year_month_day d) {
    std::string out;
    for (const WeightedGoal& g : goals_in_effect(in_, "daily", d)) out += g.goal->id + std::to_string(g.weight) + " ";
    return out;
  };
  EXPECT_EQ(ids(march(9)), "");
  EXPECT_EQ(ids(march(12)), "a2 ");
  EXPECT_EQ(ids(march(30)), "a3 ");  // judged by today's versions: b has not begun
}

TEST_F(GoalEvaluation, CompletionWeighsKeptGoalsAndSparesTheRunningPeriod) {
  in_.goals = {goal("high", "daily", "custom", "2024-01-01", 3), goal("normal", "daily", "custom", "2024-01-01", 2)};
  in_.checks = {{{"high", "2024-03-19"}, true}, {{"high", "2024-03-20"}, true}};
  EXPECT_DOUBLE_EQ(*completion("daily", "2024-03-19"), 0.6);
  EXPECT_DOUBLE_EQ(*completion("daily", "2024-03-20"), 1.0);
  EXPECT_EQ(completion("daily", "2024-03-18"), std::nullopt);  // no trade, no answer
  in_.checks = {{{"normal", "2024-03-20"}, false}};
  EXPECT_DOUBLE_EQ(*completion("daily", "2024-03-20"), 0.0);

  // A weekly goal first in effect on a Wednesday is left out of that week's completion but
  // is judged and counted.
  in_.goals = {goal("old", "weekly", "custom"), goal("new", "weekly", "custom", "2024-03-13")};
  in_.checks = {{{"old", "2024-W11"}, true}, {{"new", "2024-W11"}, false}};
  EXPECT_DOUBLE_EQ(*completion("weekly", "2024-W11"), 1.0);
  EXPECT_EQ(state("new", "2024-W11"), GoalState::Failed);
  EXPECT_EQ(fixtures::value_of(count_period_goals(in_, "weekly", "2024-W11")), (GoalCount{1, 2}));
  EXPECT_EQ(fixtures::error_of(count_period_goals(in_, "weekly", "2024-W99")), "Invalid weekly period: 2024-W99");
}

TEST_F(GoalEvaluation, StreaksCountKeptPeriodsBackFromTheNewest) {
  in_.today = march(13);  // a Wednesday
  in_.goals = {goal("a", "daily", "custom"), goal("b", "daily", "custom")};
  in_.trades = {trade("2024-03-11", 5, true), trade("2024-03-12", 5, true), trade("2024-03-13", 5, true)};
  for (const char* d : {"2024-03-11", "2024-03-12"}) in_.checks[{"a", d}] = in_.checks[{"b", d}] = true;
  in_.checks[{"a", "2024-03-13"}] = true;
  EXPECT_EQ(streak("daily"), 2);  // today can still be kept
  in_.checks[{"b", "2024-03-13"}] = true;
  EXPECT_EQ(streak("daily"), 3);
  EXPECT_EQ(goal_streak(GoalContext(in_), "daily", "a"), 3);
  in_.checks[{"a", "2024-03-11"}] = false;
  EXPECT_EQ(streak("daily"), 2);
  EXPECT_EQ(goal_streak(GoalContext(in_), "daily", "b"), 3);
  in_.checks[{"b", "2024-03-13"}] = false;  // a failed goal today ends it at once
  EXPECT_EQ(streak("daily"), 0);

  // Without trades or answers, today's period alone decides.
  in_.trades.clear();
  in_.checks.clear();
  EXPECT_EQ(streak("daily"), 0);
  in_.checks = {{{"a", "2024-03-13"}, true}, {{"b", "2024-03-13"}, true}};
  EXPECT_EQ(streak("daily"), 1);
}

TEST_F(GoalEvaluation, AWeekendWithTradesNeitherCountsNorBreaksTheDailyStreak) {
  in_.today = march(11);  // Monday
  in_.goals = {goal("a", "daily", "custom")};
  in_.trades = {trade("2024-03-08", 5, true), trade("2024-03-09", 5, true), trade("2024-03-11", 5, true)};
  in_.checks = {{{"a", "2024-03-08"}, true}, {{"a", "2024-03-11"}, true}};
  EXPECT_EQ(streak("daily"), 2);
  in_.weekends_allowed = true;  // now the Saturday asks for its answer and breaks it
  EXPECT_EQ(streak("daily"), 1);
}

TEST(DailyGoalsWeekends, OnlyTheBooleanTrueKeepsWeekends) {
  EXPECT_TRUE(daily_goals_weekends(boost::json::object{{"dailyGoalsWeekends", true}}));
  EXPECT_FALSE(daily_goals_weekends(boost::json::object{{"dailyGoalsWeekends", "true"}}));
  EXPECT_FALSE(daily_goals_weekends(boost::json::object{{"dailyGoalsWeekends", 1}}));
  EXPECT_FALSE(daily_goals_weekends(boost::json::object{}));
}

}  // namespace
}  // namespace quillmark::core::goals
