// The goals calendar command on a workspace made on Monday 2024-01-01 with the default
// goals only, read on Thursday 2024-02-15 at 12:00 UTC after a week of trading: journalled
// with a recap on Monday, journalled without one on Tuesday, not journalled on Wednesday,
// nothing yet today.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <chrono>

#include "core/clock.h"
#include "desktop_testing/workspace.h"
#include "testing/tz_guard.h"

namespace quillmark::desktop {
namespace {

using std::chrono::hours;
using std::chrono::sys_days;
using std::chrono::year;

// A fixed clock and a UTC zone make every day's state predictable: the workspace is made at one
// time, then the clock jumps forward and trades are inserted for three days before today. The
// tests read the calendar through the dispatcher, as raw text where the form of the reply matters
// and as parsed JSON where single days do. Settings changed in a test take effect on the next
// read.
class GoalsCalendarCommandTest : public testing::WorkspaceTest {
 protected:
  void SetUp() override {
    // The clock goes in before the workspace is made, so that the default goals are dated 1
    // January; only afterwards does it move to 15 February.
    core::set_default_clock(&clock_);
    WorkspaceTest::SetUp();
    clock_.set(sys_days{year{2024} / 2 / 15} + hours{12});
    insert(trade("2024-02-12", 120, [](core::Trade& t) { t.plan_followed = "yes"; }));
    insert(trade("2024-02-13", -40, [](core::Trade& t) { t.notes = "Stopped out"; }));
    insert(trade("2024-02-14", 15, [](core::Trade&) {}));
    execute("INSERT INTO recaps(period,period_key,rating,updated,written) "
            "VALUES ('daily','2024-02-12',4,'2024-02-12T20:00:00+00:00','2024-02-12');");
  }
  // The default clock points at a member of this fixture, so it is cleared before the fixture is
  // destroyed.
  void TearDown() override { core::set_default_clock(nullptr); }

  // The callback fills in whatever counts as journalling; an empty one gives a trade with no
  // journal entry.
  template <class F>
  static core::Trade trade(const char* date, double pnl, F journal) {
    core::Trade t;
    t.date = std::string(date) + " 10:00:00";
    t.symbol = "ES";
    t.net_pnl = pnl;
    journal(t);
    return t;
  }

  boost::json::object calendar(const std::string& args) {
    std::string reply = run("read_goals_calendar", args);
    EXPECT_TRUE(reply.starts_with("ok:")) << reply;
    // A failed reply is recorded by the EXPECT and gives an empty object, because the error text
    // would not parse as JSON.
    return reply.starts_with("ok:") ? boost::json::parse(reply.substr(3)).as_object() : boost::json::object{};
  }

  core::FixedClock clock_{sys_days{year{2024} / 1 / 1} + hours{9}};
  TzGuard tz_{"UTC"};
};

TEST_F(GoalsCalendarCommandTest, AMonthOfDailyGoals) {
  const std::string reply = run("read_goals_calendar", R"({"monthKey":"2024-02"})");
  // The offset counts from Monday as 0: 1 February 2024 is a Thursday, so 3.
  EXPECT_TRUE(reply.starts_with(R"(ok:{"month":"2024-02","label":"February 2024","today":"2024-02-15",)"
                                R"("weekdayOffset":3,"days":[)"))
      << reply;
  // Done over total by day is 2/2 on the 12th, 1/2 on the 13th, 0/2 on the 14th and 0/1 today.
  // That makes 3 of 7, or 42.86, rounded to 43.0, with one complete day out of four.
  EXPECT_TRUE(reply.ends_with(R"("done":3,"total":7,"percent":43.0,"completeDays":1,"applicableDays":4,)"
                              R"("hasDailyGoals":true,"previous":"2024-01","next":null})"))
      << reply;

  boost::json::object c = calendar(R"({"monthKey":"2024-02"})");
  const boost::json::array& days = c["days"].as_array();
  ASSERT_EQ(days.size(), 29u);
  auto day = [&](int d) { return days[d - 1].as_object(); };
  EXPECT_EQ(boost::json::serialize(day(12)),
            R"({"date":"2024-02-12","day":12,"state":"complete","today":false,"weekendOff":false,"done":2,)"
            R"("failed":0,"total":2,"points":6,"pointsTotal":6,"goals":[)"
            R"({"id":"auto-journal","kind":"journal","label":"Journal today's trades","custom":false,"weight":3,)"
            R"("state":"done"},)"
            R"({"id":"auto-daily-recap","kind":"dailyRecap","label":"Daily recap","custom":false,"weight":3,)"
            R"("state":"done"}]})");
  EXPECT_EQ(day(13)["state"], "partial");
  EXPECT_EQ(day(14)["state"], "missed");
  EXPECT_EQ(day(15)["state"], "open");
  // With no trade today the journal goal does not count, which leaves the recap as the single
  // goal, still open.
  EXPECT_EQ(day(15)["done"], 0);
  EXPECT_EQ(day(15)["total"], 1);
  EXPECT_EQ(day(15)["today"], true);
  for (int d = 16; d <= 29; ++d) EXPECT_EQ(day(d)["state"], "future") << d;
  EXPECT_EQ(day(1)["state"], "none");
  // The 10th is a Saturday, off by default; the 1st is a weekday before the first trade and has no
  // state either.
  EXPECT_EQ(day(10)["state"], "none");
  EXPECT_EQ(day(10)["weekendOff"], true);
}

TEST_F(GoalsCalendarCommandTest, OtherMonthsAndBadKeys) {
  EXPECT_EQ(run("read_goals_calendar", R"({"monthKey":"2024-2"})"), "error:Invalid monthly period: 2024-2");
  EXPECT_TRUE(run("read_goals_calendar", R"({"monthKey":2})").starts_with("error:invalid args `monthKey`"));

  // A month wholly ahead can be read, but it has no percent and no next month to go to.
  boost::json::object march = calendar(R"({"monthKey":"2024-03"})");
  for (const auto& d : march["days"].as_array()) EXPECT_EQ(d.at("state"), "future");
  EXPECT_TRUE(march["percent"].is_null());
  EXPECT_TRUE(march["next"].is_null());

  // A missing key and a null one both mean the current month.
  for (const char* args : {"{}", R"({"monthKey":null})"}) {
    boost::json::object current = calendar(args);
    EXPECT_EQ(current["month"], "2024-02");
    EXPECT_TRUE(current["next"].is_null());
  }
  EXPECT_EQ(calendar(R"({"monthKey":"2024-01"})")["next"], "2024-02");

  // The weekend switch is read as a boolean only.
  setting("dailyGoalsWeekends", R"("true")");
  // Index 9 is Saturday the 10th. The JSON string "true" leaves weekends off; the boolean below
  // turns them on.
  EXPECT_EQ(calendar("{}")["days"].as_array()[9].at("weekendOff"), true);
  setting("dailyGoalsWeekends", "true");
  EXPECT_EQ(calendar("{}")["days"].as_array()[9].at("weekendOff"), false);
}

}  // namespace
}  // namespace quillmark::desktop
