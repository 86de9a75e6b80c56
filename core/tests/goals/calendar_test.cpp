// The goals calendar of February 2024 (Thursday the 1st; Saturday the 10th) over goals,
// trades, recaps and answers held in memory, today Thursday the 15th unless a case says
// otherwise.
#include "core/goals/calendar.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "core/json.h"
#include "testing/memory_db.h"

namespace quillmark::core::goals {
namespace {

using std::chrono::day;
using std::chrono::month;
using std::chrono::year;

// The single enabled version puts the goal into effect from `from` onwards with no end. The
// default start lies before February, so the goal is in effect throughout the month.
PersonalGoal daily_goal(std::string id, std::string kind, std::int64_t weight, std::string from = "2024-01-01") {
  PersonalGoal g;
  g.id = id;
  g.period = "daily";
  g.kind = kind;
  g.label = "Goal " + id;
  g.created = from;
  g.weight = weight;
  g.versions.push_back({id, from, true, weight});
  return g;
}

// The filled plan_followed makes the trade count as journalled, which a journal goal needs to be
// done.
Trade trade_on(std::string date) {
  Trade t;
  t.date = date + " 09:30:00";
  t.net_pnl = 10;
  t.plan_followed = "yes";
  return t;
}

class GoalsCalendarTest : public ::testing::Test {
 protected:
  // Each call works the calendar out anew, so a test can change in_ and call again. After a
  // failure the empty calendar lets the test run on, and days.at in on() throws instead of reading
  // past the end.
  GoalsCalendar february() {
    auto c = calendar("2024-02", in_);
    EXPECT_TRUE(c) << fixtures::error_of(c);
    return c ? *c : GoalsCalendar{};
  }
  // The reference points into c, so the result of on(february(), 15) must be used within the same
  // expression.
  const CalendarDay& on(const GoalsCalendar& c, unsigned d) { return c.days.at(d - 1); }

  // The unequal weights keep points and counts apart: one goal done out of two can be 3 of 5
  // points or 2 of 5.
  GoalInputs in_{.goals = {daily_goal("a", "custom", 3), daily_goal("b", "custom", 2)},
                 .today = year{2024} / month{2} / day{15}};
};

TEST_F(GoalsCalendarTest, DayStatesFromTheGoalsOfEachDay) {
  in_.trades = {trade_on("2024-02-12"), trade_on("2024-02-13"), trade_on("2024-02-14"), trade_on("2024-02-10")};
  in_.checks = {{{"a", "2024-02-12"}, true}, {{"b", "2024-02-12"}, true}, {{"a", "2024-02-14"}, true},
                {{"a", "2024-02-15"}, true}, {{"a", "2024-02-10"}, true}};
  GoalsCalendar c = february();
  EXPECT_EQ(c.days.size(), 29u);
  // The offset counts from Monday, so a month that begins on a Thursday has three empty places
  // before its first day.
  EXPECT_EQ(c.weekday_offset, 3u);
  EXPECT_EQ(c.label, "February 2024");
  EXPECT_EQ(on(c, 12).state, "complete");
  EXPECT_EQ(on(c, 14).state, "partial");
  EXPECT_EQ(on(c, 13).state, "missed");
  EXPECT_EQ(on(c, 15).state, "open");
  EXPECT_TRUE(on(c, 15).today);
  EXPECT_EQ(on(c, 16).state, "future");
  EXPECT_EQ(on(c, 1).state, "none");  // a past day without trades or answers
  const CalendarDay& saturday = on(c, 10);
  EXPECT_EQ(saturday.state, "none");
  EXPECT_TRUE(saturday.weekend_off);
  EXPECT_TRUE(saturday.goals.empty());
  EXPECT_EQ(saturday.total, 0);
  EXPECT_EQ(on(c, 14).points, 3);
  EXPECT_EQ(on(c, 14).points_total, 5);
  // The terms are the 12th, 14th, 13th and 15th, in the order checked above. Four days with two
  // goals each make the total 8, so 4 / 8 gives 50 percent. The answer on Saturday the 10th takes
  // no part.
  EXPECT_EQ(c.done, 2 + 1 + 0 + 1);
  EXPECT_EQ(c.total, 8);
  EXPECT_EQ(c.percent, 50.0);
  EXPECT_EQ(c.complete_days, 1);
  EXPECT_EQ(c.applicable_days, 4);

  // A failed goal settles today at once: nothing done is missed, something done partial.
  in_.checks[{"b", "2024-02-15"}] = false;
  EXPECT_EQ(on(february(), 15).state, "partial");
  EXPECT_EQ(on(february(), 15).failed, 1);
  in_.checks.erase({"a", "2024-02-15"});
  EXPECT_EQ(on(february(), 15).state, "missed");

  // The trade and the answer of Saturday the 10th were there all along; with weekends on they
  // count, giving one goal done out of two.
  in_.weekends_allowed = true;
  EXPECT_EQ(on(february(), 10).state, "partial");
  EXPECT_FALSE(on(february(), 10).weekend_off);
}

TEST_F(GoalsCalendarTest, ALateDailyRecapCountsAgainstItsDay) {
  in_.goals = {daily_goal("recap", "dailyRecap", 3), daily_goal("journal", "journal", 2)};
  in_.trades = {trade_on("2024-02-12")};
  in_.recaps = {Recap{.period = "daily", .period_key = "2024-02-12", .notes = "n", .written = "2024-02-14"}};
  const GoalsCalendar c = february();
  const CalendarDay& monday = on(c, 12);
  // Written on the 14th, the recap for the 12th is past its one day of grace. It counts as failed
  // and earns none of its 3 points, but stays in the total, so the day is partial with 2 of 5
  // points.
  EXPECT_EQ(monday.state, "partial");
  EXPECT_EQ(monday.failed, 1);
  EXPECT_EQ(monday.total, 2);
  EXPECT_EQ(monday.done, 1);
  ASSERT_EQ(monday.goals.size(), 2u);
  EXPECT_EQ(json::to_string(calendar_json(c)["days"].as_array()[11]),
            R"({"date":"2024-02-12","day":12,"state":"partial","today":false,"weekendOff":false,"done":1,)"
            R"("failed":1,"total":2,"points":2,"pointsTotal":5,"goals":[)"
            R"({"id":"recap","kind":"dailyRecap","label":"Goal recap","custom":false,"weight":3,"state":"late"},)"
            R"({"id":"journal","kind":"journal","label":"Goal journal","custom":false,"weight":2,"state":"done"}]})");
}

TEST_F(GoalsCalendarTest, OtherMonthsAndTheMonthOfToday) {
  in_.checks = {{{"a", "2024-02-15"}, true}};
  auto march = fixtures::value_of(calendar("2024-03", in_));
  EXPECT_EQ(march.days.size(), 31u);
  for (const CalendarDay& d : march.days) EXPECT_EQ(d.state, "future") << d.date;
  // No day applies, so there is nothing to divide by: percent stays empty and becomes null in the
  // JSON, not 0.
  EXPECT_EQ(march.percent, std::nullopt);
  EXPECT_EQ(march.applicable_days, 0);
  EXPECT_EQ(march.previous, "2024-02");
  // Moving forward stops at the month of today: January leads on to February, while February and
  // later months have no next.
  EXPECT_EQ(march.next, std::nullopt);
  const std::string text = json::to_string(calendar_json(march));
  EXPECT_NE(text.find(R"("percent":null,)"), std::string::npos) << text;

  auto current = fixtures::value_of(calendar(std::nullopt, in_));
  EXPECT_EQ(current.month, "2024-02");
  EXPECT_EQ(current.next, std::nullopt);
  EXPECT_EQ(current.percent, 50.0);  // today: one done, one still open
  EXPECT_TRUE(current.has_daily_goals);

  auto january = fixtures::value_of(calendar("2024-01", in_));
  EXPECT_EQ(january.next, "2024-02");
  EXPECT_EQ(january.previous, "2023-12");
  EXPECT_EQ(fixtures::value_of(calendar("2024-12", in_)).next, std::nullopt);

  // The month needs two digits; "2024-2" is refused, not read as February.
  EXPECT_EQ(fixtures::error_of(calendar("2024-2", in_)), "Invalid monthly period: 2024-2");

  // Goals that end before today leave the trader without daily goals, whatever earlier
  // days show.
  for (PersonalGoal& g : in_.goals) g.versions.push_back({g.id, "2024-02-14", false, g.weight});
  EXPECT_FALSE(fixtures::value_of(calendar(std::nullopt, in_)).has_daily_goals);
}

}  // namespace
}  // namespace quillmark::core::goals
