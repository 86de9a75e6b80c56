// The tiered counters: the date on which each count was first reached.
#include "core/showcase/counters.h"

#include <gtest/gtest.h>

#include "fixtures.h"

namespace quillmark::core::showcase {
namespace {

using testing::recap;
using testing::trade;
using testing::ymd;

// Checks the tiered counters, which turn trades, recaps, goals and checks into lists of marks.
// Mark n holds the date on which the count first reached n, so the length of a list is the best
// count so far and a later, shorter run adds nothing. Each test fills in_, calls count() and
// compares the dates, which this helper pulls out of the marks. Since count() groups the trades by
// day again on each call, a test may change in_ and simply count once more.
std::vector<std::string> dates(const TierProgress& p) {
  std::vector<std::string> out;
  for (const ProgressMark& m : p.marks) out.push_back(m.date);
  return out;
}

class Counters : public ::testing::Test {
 protected:
  TierProgressMap count() { return count_tiered_progress(in_, group_trades_by_day(in_.goal_inputs.trades)); }
  // Today is Monday 20 January 2025, the first day of 2025-W04. Tests that count up to today or
  // need a finished week depend on it.
  ShowcaseInputs in_{.goal_inputs = {.today = ymd(2025, 1, 20)}};
};

TEST_F(Counters, MapHoldsTheElevenIdsAndScreenshotsAreDatedToday) {
  in_.screenshots = 30;
  TierProgressMap map = count();
  std::vector<std::string> ids;
  for (const auto& [id, p] : map) ids.push_back(id);
  EXPECT_EQ(ids, (std::vector<std::string>{"clean-execution", "goal-getter", "journaler", "mistake-hunter",
                                           "plan-follower", "recap-ritual", "rule-keeper", "screenshot-pro",
                                           "stop-respecter", "strategy-builder", "streak"}));
  EXPECT_EQ(dates(map["screenshot-pro"]), std::vector<std::string>(30, "2025-01-20"));
  EXPECT_EQ(map["screenshot-pro"].cap, 250u);
  // Indexing a map would add a missing id, but the list above has already shown that this one is
  // present with no marks.
  EXPECT_TRUE(map["journaler"].marks.empty());
}

TEST_F(Counters, MistakeHunterMarksTheEarliestDayEachGapReached) {
  Trade a = trade("2025-01-01", 1, 1), b = trade("2025-01-05", 1, 2);
  a.mistakes = b.mistakes = {"oversized"};
  in_.goal_inputs.trades = {a, b};
  // The first gap runs from the 1st to the 5th and reaches 1 to 4 days. After the mistake returns
  // on the 5th, the days from the 6th to the 9th only repeat those counts; a gap of 5 is first
  // reached on the 10th and 15 on the 20th, which is today.
  std::vector<std::string> want = {"2025-01-02", "2025-01-03", "2025-01-04", "2025-01-05"};
  for (int d = 10; d <= 20; ++d) want.push_back("2025-01-" + std::to_string(d));
  EXPECT_EQ(dates(count()["mistake-hunter"]), want);  // no mark 16
}

TEST_F(Counters, UnjournalledDayResetsStreakAndRuleKeeperButKeepsTheirMarks) {
  for (int d = 1; d <= 3; ++d) in_.goal_inputs.trades.push_back(trade("2025-01-0" + std::to_string(d), 1, d));
  for (int i = 0; i < 9; ++i) in_.goal_inputs.trades.push_back(trade("2025-01-06", 1, 10 + i));
  // Nine of the ten trades on the 6th are journalled, but the one that is not breaks the run for
  // the whole day. The 7th then starts a run of 1, below the 3 already marked, so it adds no date.
  in_.goal_inputs.trades.push_back(trade("2025-01-06", 1, 30, false));
  in_.goal_inputs.trades.push_back(trade("2025-01-07", 1, 31));
  TierProgressMap map = count();
  EXPECT_EQ(dates(map["streak"]), (std::vector<std::string>{"2025-01-01", "2025-01-02", "2025-01-03"}));
  EXPECT_EQ(dates(map["rule-keeper"]), dates(map["streak"]));
  // Journaler counts trades, not days, and has nothing to reset: 3 + 9 + 1 = 13.
  EXPECT_EQ(map["journaler"].marks.size(), 13u);
}

TEST_F(Counters, PlanAnswersForPlanFollowerAndRuleKeeper) {
  Trade partly = trade("2025-01-01", 1, 1), legacy_yes = trade("2025-01-02", 1, 2),
        legacy_no = trade("2025-01-03", 1, 3), ok = trade("2025-01-04", 1, 4);
  partly.plan_followed = "partly";
  // The helper answers "yes" for journalled trades, so the answer is emptied here to make the
  // older risk_followed flag decide.
  legacy_yes.plan_followed = legacy_no.plan_followed = "";
  legacy_yes.risk_followed = true;
  legacy_no.risk_followed = false;
  in_.goal_inputs.trades = {partly, legacy_yes, legacy_no, ok};
  TierProgressMap map = count();
  EXPECT_EQ(dates(map["plan-follower"]), (std::vector<std::string>{"2025-01-02", "2025-01-04"}));
  // partly breaks nothing (run 2 by the 2nd), the legacy "no" breaks it on the 3rd.
  EXPECT_EQ(dates(map["rule-keeper"]), (std::vector<std::string>{"2025-01-01", "2025-01-02"}));
  in_.violations.violated_rows = {1};
  // Row 1 is the trade of the 1st, which now breaks the rule. The run starts on the 2nd and ends
  // on the 3rd, and the 4th only reaches 1 again, so one mark is left.
  EXPECT_EQ(dates(count()["rule-keeper"]), (std::vector<std::string>{"2025-01-02"}));
}

TEST_F(Counters, StrategiesAreTrimmedCaseSensitiveAndMarkAtTheirTwentiethTrade) {
  for (int i = 0; i < 20; ++i) {
    // Trades 0 to 9 fall on the 1st and 10 to 19 on the 2nd. The two spacings alternate, so
    // without trimming each spelling would hold only 10 trades and miss the twenty.
    Trade spaced = trade("2025-01-0" + std::to_string(1 + i / 10), 1, i);
    spaced.setup = i % 2 ? " Breakout" : "Breakout\t";
    Trade other = trade("2025-01-02", 1, 100 + i);
    other.setup = "Reversal";
    Trade lower = trade("2025-01-02", 1, 200 + i);
    // The lower-case name stops at 19 trades, one short of a mark, and the last trade has no
    // strategy name at all.
    lower.setup = i < 19 ? "breakout" : "";
    in_.goal_inputs.trades.insert(in_.goal_inputs.trades.end(), {spaced, other, lower});
  }
  EXPECT_EQ(dates(count()["strategy-builder"]), (std::vector<std::string>{"2025-01-02", "2025-01-02"}));
}

TEST_F(Counters, WeeklyRecapRunsFollowConsecutiveWeeksAcrossTheYear) {
  // The later week is listed first, yet the marks come out in week order. ISO year 2024 ends with
  // week 52, so 2025-W01 follows it directly.
  in_.goal_inputs.recaps = {recap("weekly", "2025-W01", "2025-01-06"), recap("weekly", "2024-W52")};
  TierProgress run = count()["recap-ritual"];
  ASSERT_EQ(run.marks.size(), 2u);
  EXPECT_EQ(run.marks[0].date, "2024-12-29");  // no written date: the week's Sunday
  EXPECT_EQ(run.marks[1].date, "2025-01-06");
  EXPECT_EQ(run.marks[1].reference, (std::pair<std::string, std::string>{"weekly", "2025-W01"}));

  in_.goal_inputs.recaps = {recap("weekly", "2025-W01", "2025-01-06"), recap("weekly", "2025-W03", "2025-01-20")};
  // Week 2 is missing, so the longest run is 1 and the second recap adds no mark.
  EXPECT_EQ(count()["recap-ritual"].marks.size(), 1u);
}

TEST_F(Counters, GoalGetterCountsFinishedWeeksWhoseWeeklyGoalsAreAllDone) {
  goals::PersonalGoal g;
  g.id = "g-1";
  g.period = "weekly";
  g.kind = "custom";
  g.created = "2024-12-01T08:00:00+00:00";
  g.versions.push_back({"g-1", "2024-12-01", true, 2});
  in_.goal_inputs.goals = {g};
  in_.goal_inputs.trades = {trade("2025-01-06", 1, 1), trade("2025-01-13", 1, 2), trade("2025-01-20", 1, 3)};
  in_.goal_inputs.checks = {{{"g-1", "2025-W02"}, true}, {{"g-1", "2025-W03"}, false}, {{"g-1", "2025-W04"}, true}};
  TierProgress getter = count()["goal-getter"];
  ASSERT_EQ(getter.marks.size(), 1u);  // W03 not done, W04 still running
  // The mark is dated on the Sunday that closes 2025-W02, 6 to 12 January.
  EXPECT_EQ(getter.marks[0].date, "2025-01-12");
  EXPECT_EQ(getter.marks[0].reference, (std::pair<std::string, std::string>{"weekly", "2025-W02"}));
}

TEST(MarkProgress, AppendsUpToTheCountAndTheCap) {
  TierProgress p{.cap = 3};
  mark_progress(p, 2, "2025-01-01");
  // A count below the marks already held adds nothing. The next call asks for 9 but stops at the
  // cap of 3, so it appends one mark.
  mark_progress(p, 1, "2025-01-02");
  mark_progress(p, 9, "2025-01-03");
  EXPECT_EQ(dates(p), (std::vector<std::string>{"2025-01-01", "2025-01-01", "2025-01-03"}));
}

}  // namespace
}  // namespace quillmark::core::showcase
