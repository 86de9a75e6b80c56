// The goals status command through the dispatcher on a fresh workspace made on Friday
// 2024-05-10 at 12:00 UTC with the default goals only: today's reply in full, a key that
// does not read, arguments of the wrong type, and the trading day's start moving today.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <chrono>

#include "core/clock.h"
#include "core/json.h"
#include "desktop_testing/workspace.h"
#include "testing/tz_guard.h"

namespace quillmark::desktop {
namespace {

using std::chrono::hours;
using std::chrono::sys_days;
using std::chrono::year;

// With the clock and zone fixed and no trades inserted, the whole status reply can be compared,
// down to the order of its keys. One helper runs the command and parses the reply, and the tests
// then look into single parts of it. Keys passed in choose which day, week or month is shown,
// while the current periods follow the clock and the trading day's start.
class GoalsStatusCommandTest : public testing::WorkspaceTest {
 protected:
  void SetUp() override {
    // Set before the base SetUp, so the workspace and its default goals are dated by this clock
    // and not by the real one.
    core::set_default_clock(&clock_);
    WorkspaceTest::SetUp();
  }
  void TearDown() override { core::set_default_clock(nullptr); }

  boost::json::object status(const std::string& args = "{}") {
    std::string reply = run("read_goals_status", args);
    EXPECT_TRUE(reply.starts_with("ok:")) << reply;
    // Without the "ok:" prefix there is no JSON to parse, so the caller gets an empty object after
    // the failure is recorded.
    return reply.starts_with("ok:") ? boost::json::parse(reply.substr(3)).as_object() : boost::json::object{};
  }

  TzGuard tz_{"UTC"};
  core::FixedClock clock_{sys_days{year{2024} / 5 / 10} + hours{12}};
};

TEST_F(GoalsStatusCommandTest, FreshWorkspaceToday) {
  const std::string reply = run("read_goals_status");
  // Only the start is compared as text. 2024 began on a Monday, so 10 May, day 131 of the year,
  // falls in ISO week 19.
  EXPECT_TRUE(reply.starts_with(R"(ok:{"today":"2024-05-10","currentWeek":"2024-W19","currentMonth":"2024-05",)"
                                R"("firstTradingDay":null,"goals":[{"id":"auto-journal",)"))
      << reply;
  boost::json::object s = status();
  std::vector<std::string> ids;
  for (const auto& g : s["goals"].as_array()) ids.emplace_back(g.at("id").as_string());
  EXPECT_EQ(ids, (std::vector<std::string>{"auto-journal", "auto-daily-recap", "auto-weekly-recap",
                                           "auto-review-losses", "auto-monthly-review"}));
  EXPECT_EQ(s["dayFocus"], nullptr);
  // With no trades to journal, the first goal is notApplicable and drops out of the sums: total is
  // 1 and pointsTotal 3, not 2 and 6. The recap still applies on a day without trades.
  EXPECT_EQ(core::json::to_string(s["day"]),
            R"({"period":"daily","key":"2024-05-10","label":"Fri 10 May 2024","start":"2024-05-10",)"
            R"("end":"2024-05-10","applicable":true,"weekendOff":false,"current":true,"goals":[)"
            R"({"id":"auto-journal","kind":"journal","label":"Journal today's trades","custom":false,"weight":3,)"
            R"("state":"notApplicable","streak":null,"losing":null,"pending":null},)"
            R"({"id":"auto-daily-recap","kind":"dailyRecap","label":"Daily recap","custom":false,"weight":3,)"
            R"("state":"notDone","streak":null,"losing":null,"pending":null}],)"
            R"("done":0,"failed":0,"total":1,"complete":false,"points":0,"pointsTotal":3,)"
            R"("summary":{"netPnl":0.0,"trades":0,"resolved":0,"unresolved":0,"wins":0,"losses":0,)"
            R"("breakeven":0,"winRate":null,"best":null,"worst":null,"topMistake":null},"recap":null})");
  // The week has no goal that counts yet, so its total is 0 although weekly goals are in the list
  // above.
  EXPECT_EQ(s["week"].at("total"), 0);
  EXPECT_EQ(s["month"].at("key"), "2024-05");
  EXPECT_EQ(core::json::to_string(s["streaks"]), R"({"daily":0,"weekly":0,"monthly":0})");
  EXPECT_EQ(core::json::to_string(s["due"]), "[]");
  EXPECT_EQ(s["commitment"].at("score"), nullptr);
  // The same 3 points as the day's pointsTotal, for the recap alone.
  EXPECT_EQ(core::json::to_string(s["commitment"].at("today")), R"({"points":0,"total":3})");
  // Keys in the order the goals screens read them.
  std::vector<std::string> keys;
  for (const auto& kv : s) keys.emplace_back(kv.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"today", "currentWeek", "currentMonth", "firstTradingDay", "goals",
                                            "dayFocus", "commitment", "day", "week", "month", "streaks", "due"}));
}

TEST_F(GoalsStatusCommandTest, KeysAsGiven) {
  // The form is right but February has no 30th, so dates are checked against the calendar. The
  // week below fails on its form: it needs two digits, as in W06.
  EXPECT_EQ(run("read_goals_status", R"({"dayKey":"2024-02-30"})"), "error:Invalid daily period: 2024-02-30");
  EXPECT_EQ(run("read_goals_status", R"({"weekKey":"2024-W6"})"), "error:Invalid weekly period: 2024-W6");
  EXPECT_TRUE(run("read_goals_status", R"({"monthKey":5})").starts_with("error:invalid args `monthKey`"));
  // A null key falls back to today, and each key moves its own period only: week 10 is shown while
  // the day and currentWeek stay with the clock.
  boost::json::object s = status(R"({"dayKey":null,"weekKey":"2024-W10"})");
  EXPECT_EQ(s["week"].at("key"), "2024-W10");
  EXPECT_EQ(s["day"].at("key"), "2024-05-10");
  EXPECT_EQ(s["currentWeek"], "2024-W19");
}

// 19:00 on Friday under an 18:00 day start is Saturday's trading day.
TEST_F(GoalsStatusCommandTest, AnEveningDayStartMovesToday) {
  setting("tradingDayStart", R"("18:00")");
  clock_.set(sys_days{year{2024} / 5 / 10} + hours{19});
  boost::json::object s = status();
  EXPECT_EQ(s["today"], "2024-05-11");
  // 11 May 2024 is a Saturday, and weekends are off unless the setting says otherwise, so the new
  // day is one without goals due.
  EXPECT_EQ(s["day"].at("weekendOff"), true);
}

}  // namespace
}  // namespace quillmark::desktop
