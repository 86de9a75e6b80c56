// The four goal commands through the dispatcher, on a workspace made on Friday 2024-05-10
// at 12:00 UTC: their arguments as the page sends them, their replies, and that a refused
// call writes nothing.
#include <gtest/gtest.h>

#include <chrono>

#include "core/clock.h"
#include "desktop/app_state.h"
#include "desktop_testing/workspace.h"
#include "testing/tz_guard.h"

namespace quillmark::desktop {
namespace {

using std::chrono::hours;
using std::chrono::sys_days;
using std::chrono::year;

// Goals are saved, ticked, reordered and deleted through the dispatcher, and later calls use the
// id cut out of the first reply. Each step builds on the one before, so the order of calls within
// a test matters. For refusals, the goal tables are written out as text before and after a run of
// bad calls and must match. The fixed clock supplies the creation time and decides which periods
// are still in the future.
class GoalCommandsTest : public testing::WorkspaceTest {
 protected:
  // The default goals are dated by the day the workspace is made.
  void SetUp() override {
    // The clock must be in place before the base SetUp makes the workspace, since that is when the
    // default goals get their dates.
    core::set_default_clock(&clock_);
    WorkspaceTest::SetUp();
  }
  // clock_ dies with the fixture, so the global pointer to it is cleared first.
  void TearDown() override { core::set_default_clock(nullptr); }

  std::string dump() {
    // The lock is held until dump() returns, so the caller can run commands again afterwards.
    auto guard = app_.values().find<AppState>()->lock();
    std::string out;
    // In SQL, joining with NULL gives NULL for the whole row; quote() turns a NULL in deleted into
    // the text NULL, so the row stays readable.
    for (const char* sql : {"SELECT id||label||enabled||position||weight||quote(deleted) FROM personal_goals",
                            "SELECT goal_id||effective_from||enabled||weight FROM goal_versions",
                            "SELECT goal_id||period_key||done||updated FROM goal_checks"}) {
      auto rows = guard->db().query_list(sql, [](const core::Statement& r) { return std::string(r.column_text(0)); });
      for (const auto& row : *rows) out += row + "\n";
    }
    return out;
  }

  core::FixedClock clock_{sys_days{year{2024} / 5 / 10} + hours{12}};
  TzGuard tz_{"UTC"};
};

TEST_F(GoalCommandsTest, SavesAGoalAndAnswersItsRecord) {
  std::string reply =
      run("save_personal_goal", R"({"period":"daily","label":"Read plan","enabled":true,"starts":"2024-05-08"})");
  ASSERT_TRUE(reply.starts_with(R"(ok:{"id":"g-)")) << reply;
  // The text before the id, ok:{"id":", is 10 characters long, and the id is 14: "g-" and 12 hex
  // digits, which the next check reads from position 2.
  const std::string id = reply.substr(10, 14);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef", 2), std::string::npos) << id;
  // Two default daily goals hold positions 0 and 1, so the new one gets 2. Weight was not sent and
  // comes back as 2; the start date is not part of the reply.
  EXPECT_EQ(reply, R"(ok:{"id":")" + id + R"(","period":"daily","kind":"custom","label":"Read plan","enabled":true,)"
                   R"("position":2,"created":"2024-05-10T12:00:00+00:00","weight":2,"suggestion":null})");

  // Sending an id changes that goal instead of adding one: the weight becomes 3, while position
  // and creation time stay.
  EXPECT_EQ(run("save_personal_goal", R"({"id":")" + id + R"(","period":"daily","label":"Read plan","enabled":true,)"
                                      R"("weight":3,"suggestion":null,"starts":null,"ends":null})"),
            R"(ok:{"id":")" + id + R"(","period":"daily","kind":"custom","label":"Read plan","enabled":true,)"
            R"("position":2,"created":"2024-05-10T12:00:00+00:00","weight":3,"suggestion":null})");
  EXPECT_EQ(run("set_goal_check", R"({"goalId":")" + id + R"(","periodKey":"2024-05-10","done":true})"),
            R"(ok:{"success":true})");
  // done may be left out, and the day before the goal was created is accepted.
  EXPECT_EQ(run("set_goal_check", R"({"goalId":")" + id + R"(","periodKey":"2024-05-09"})"), R"(ok:{"success":true})");
  // An empty list is accepted, and the list below need not name every daily goal: the daily recap
  // is left out.
  EXPECT_EQ(run("reorder_personal_goals", R"({"ids":[]})"), R"(ok:{"success":true})");
  EXPECT_EQ(run("reorder_personal_goals", R"({"ids":[")" + id + R"(","auto-journal"]})"), R"(ok:{"success":true})");
  EXPECT_EQ(run("delete_personal_goal", R"({"id":")" + id + R"("})"), R"(ok:{"success":true})");
  // A deleted goal cannot be deleted again; the second call is an error, not a silent success.
  EXPECT_EQ(run("delete_personal_goal", R"({"id":")" + id + R"("})"), "error:Goal no longer exists");
}

TEST_F(GoalCommandsTest, RefusedCallsWriteNothing) {
  const std::string before = dump();
  // Calls and replies are matched by position, so a row added here needs one at the same place in
  // replies. An empty reply means only the start of the argument error is checked.
  const std::pair<const char*, std::string> calls[] = {
      {"save_personal_goal", R"({"period":"daily","label":"x","enabled":true,"weight":4})"},
      {"save_personal_goal", R"({"period":"daily","label":"x","enabled":true,"weight":2.0})"},
      {"save_personal_goal", R"({"period":"daily","label":"x"})"},
      {"save_personal_goal", R"({"period":"daily","label":"x","enabled":true,"suggestion":"d premarket"})"},
      {"save_personal_goal", R"({"id":"auto-journal","period":"daily","label":"x","enabled":true,"ends":"soon"})"},
      {"delete_personal_goal", R"({"id":"auto-journal"})"},
      {"reorder_personal_goals", R"({"ids":["auto-journal","auto-weekly-recap"]})"},
      {"reorder_personal_goals", R"({"ids":"auto-journal"})"},
      {"set_goal_check", R"({"goalId":"auto-journal","periodKey":"2024-05-10","done":true})"},
      {"set_goal_check", R"({"goalId":"auto-journal","periodKey":"2024-05-10","done":1})"},
  };
  const char* const replies[] = {
      "error:Weight must be Low (1), Normal (2) or High (3)",
      "error:invalid args `weight` for command `save_personal_goal`: invalid type: floating point `2.0`, expected i64",
      "error:invalid args `enabled` for command `save_personal_goal`: command save_personal_goal missing required key enabled",
      "error:Invalid suggestion",
      "error:End must be a date (YYYY-MM-DD)",
      "error:Default goals can be turned off but not removed",
      "error:Goals can only be reordered within one period",
      "",
      "error:Default goals are ticked from your journal and recaps",
      "",
  };
  for (std::size_t i = 0; i < std::size(calls); ++i) {
    std::string reply = run(calls[i].first, calls[i].second);
    if (*replies[i]) EXPECT_EQ(reply, replies[i]);
    else EXPECT_TRUE(reply.starts_with("error:invalid args `")) << reply;
  }
  // Compared once after all ten calls: a difference shows that one of them wrote, but not which.
  EXPECT_EQ(dump(), before);
}

// 19:00 on Friday under an 18:00 day start is Saturday's trading day.
TEST_F(GoalCommandsTest, AnEveningDayStartTicksTomorrowsDailyGoal) {
  setting("tradingDayStart", R"("18:00")");
  std::string reply = run("save_personal_goal", R"({"period":"daily","label":"Plan","enabled":true})");
  // The id is found by its prefix and is again 14 characters long.
  const std::string id = reply.substr(reply.find("g-"), 14);
  // The goal is saved at noon, still 10 May; moving the clock past 18:00 makes 11 May today. A
  // tick for the 11th is then accepted, and the 12th is the first day refused as future.
  clock_.set(sys_days{year{2024} / 5 / 10} + hours{19});
  EXPECT_EQ(run("set_goal_check", R"({"goalId":")" + id + R"(","periodKey":"2024-05-11","done":true})"),
            R"(ok:{"success":true})");
  EXPECT_EQ(run("set_goal_check", R"({"goalId":")" + id + R"(","periodKey":"2024-05-12","done":true})"),
            "error:Goals cannot be ticked for a future period");
}

}  // namespace
}  // namespace quillmark::desktop
