// Creating, editing, removing, ordering and ticking goals on a workspace whose clock stands
// at Friday 2024-05-10 12:00 UTC: the versions each change writes, and that every refused
// change leaves the three goal tables as they were.
#include "core/goals/editing.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>


#include "core/settings.h"
#include "core/sql.h"
#include "core/wall_clock.h"
#include "testing/memory_db.h"
#include "testing/tz_guard.h"
#include "testing/workspace.h"

namespace quillmark::core::goals {
namespace {

using std::chrono::hours;
using std::chrono::sys_days;
using std::chrono::year;

// "g-" and 12 lowercase hexadecimal digits.
bool is_custom_goal_id(std::string_view id) {
  // The prefix and the digits make 14 characters. The length is tested first, so substr(2) is not
  // reached for an id too short for it.
  return id.size() == 14 && id.starts_with("g-") &&
         id.substr(2).find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// The fixture is built anew for each test, so each starts with its own in-memory workspace holding
// the default goals, and a clock moved in one test does not carry over to the next.
class GoalEditing : public ::testing::Test {
 protected:
  // The default clock points at clock_, a member of this fixture. The destructor body runs before
  // members are destroyed, so the pointer is cleared while clock_ still exists.
  ~GoalEditing() override { set_default_clock(nullptr); }

  // Every row of the three goal tables, as one text.
  std::string dump() {
    // In SQL, joining a NULL with || makes the whole result NULL, so columns that may be empty go
    // through quote(), which turns NULL into text. The fixed sort order makes two dumps equal
    // whenever the rows are, and the "--" line keeps the rows of one table apart from those of the
    // next.
    std::string out;
    for (const char* sql : {"SELECT quote(id)||quote(period)||quote(kind)||quote(label)||enabled||position||"
                            "quote(created)||weight||quote(suggestion)||quote(deleted) FROM personal_goals ORDER BY id",
                            "SELECT goal_id||effective_from||enabled||weight FROM goal_versions ORDER BY 1",
                            "SELECT goal_id||period_key||done||updated FROM goal_checks ORDER BY 1"}) {
      for (const auto& row : fixtures::value_of(
               db_.query_list(sql, [](const Statement& r) { return std::string(r.column_text(0)); })))
        out += row + "\n";
      out += "--\n";
    }
    return out;
  }

  // Each version reads as first day, enabled flag and weight: "2024-05-21 0 2" means off from 21
  // May with weight 2. The dates are ISO text, so sorting by text puts them in order of time.
  std::vector<std::string> versions(std::string_view id) {
    return fixtures::value_of(db_.query_list(
        "SELECT effective_from||' '||enabled||' '||weight FROM goal_versions WHERE goal_id=?1 ORDER BY effective_from",
        [](const Statement& row) { return std::string(row.column_text(0)); }, id));
  }

  // A refused save yields its error text, so a failed comparison shows the reason instead of
  // reading an empty result.
  std::string json(const Result<PersonalGoal>& goal) {
    return goal ? boost::json::serialize(goal_json(*goal)) : fixtures::error_of(goal);
  }

  // No weight is passed on, so goals made here get the normal weight of 2. The `ends` date is the
  // last day on which the goal still counts.
  Result<PersonalGoal> create(std::string label, std::optional<std::string> starts = {},
                              std::optional<std::string> ends = {}, bool enabled = true,
                              std::string period = "daily") {
    return save_personal_goal(
        db_, GoalSave{.period = period, .label = label, .enabled = enabled, .starts = starts, .ends = ends}, clock_);
  }

  // Expects the change to be refused with `message` and nothing written.
  template <class F>
  void refused(F change, const std::string& message) {
    // The dump before and after shows that nothing was written. The transaction check catches a
    // change that returned its error but left a transaction open, which later writes on the same
    // connection would then run inside.
    const std::string before = dump();
    EXPECT_EQ(fixtures::error_of(change()), message);
    EXPECT_EQ(dump(), before) << message;
    EXPECT_FALSE(db_.in_transaction());
  }

  // Members are built in the order they are declared, and that order matters here: the time zone
  // and the clock are set before the workspace is made. With db_ further up, the default goals
  // would not be dated 2024-05-10 as the tests expect.
  TzGuard tz_{"UTC"};
  FixedClock clock_{sys_days{year{2024} / 5 / 10} + hours{12}};
  // The default goals are dated by the clock when the workspace is made.
  bool clock_set_ = (set_default_clock(&clock_), true);
  Database db_ = fixtures::memory_workspace();
};

TEST_F(GoalEditing, ANewGoalStartsNoEarlierThanTodayAndMayEndAfterADay) {
  auto goal = create("Read plan", "2024-05-08");
  ASSERT_TRUE(goal) << fixtures::error_of(goal);
  EXPECT_TRUE(is_custom_goal_id(goal->id)) << goal->id;
  // Position 2 comes after the two default daily goals at 0 and 1. The JSON has no "deleted" key
  // here, since the goal has no planned end.
  EXPECT_EQ(json(goal), R"({"id":")" + goal->id +
                            R"(","period":"daily","kind":"custom","label":"Read plan","enabled":true,"position":2,)"
                            R"("created":"2024-05-10T12:00:00+00:00","weight":2,"suggestion":null})");
  // The requested start of 8 May has passed, so the first version is dated today.
  EXPECT_EQ(versions(goal->id), (std::vector<std::string>{"2024-05-10 1 2"}));

  auto one_day = create("One day", "2024-05-20", "2024-05-20");
  // The end day itself still counts, so the goal is switched off the day after: an end of 20 May
  // gives a disabled version, and a deleted date, of 21 May.
  EXPECT_EQ(versions(one_day->id), (std::vector<std::string>{"2024-05-20 1 2", "2024-05-21 0 2"}));
  EXPECT_TRUE(json(one_day).ends_with(R"("suggestion":null,"deleted":"2024-05-21"})")) << json(one_day);
  EXPECT_EQ(one_day->position, 3);

  // An end before the start makes a goal of one day.
  auto reversed = create("Reversed", "2024-05-20", "2024-05-15");
  EXPECT_EQ(reversed->deleted, "2024-05-21");

  // Off from the start: the planned end repeats that version, so only deleted is written.
  auto off = create("Off", "", "2024-05-12", false, "weekly");
  // An empty start counts as none given, and the goal begins today.
  EXPECT_EQ(versions(off->id), (std::vector<std::string>{"2024-05-10 0 2"}));
  EXPECT_EQ(off->deleted, "2024-05-13");
  // Positions are counted within a period: this weekly goal gets 2, although the daily goals
  // already go up to at least 3.
  EXPECT_EQ(off->position, 2);
}

TEST_F(GoalEditing, EditingVersionsEnabledAndWeightFromTodayOrTheFirstDay) {
  // A default goal: period and label are ignored, only enabled and weight change.
  auto journal = save_personal_goal(
      db_, GoalSave{.id = "auto-journal", .period = "monthly", .label = "x", .enabled = false}, clock_);
  EXPECT_EQ(json(journal),
            R"({"id":"auto-journal","period":"daily","kind":"journal","label":"Journal today's trades",)"
            R"("enabled":false,"position":0,"created":"2024-05-10T12:00:00+00:00","weight":3,"suggestion":null})");
  // A goal has one version per day. The workspace was made today, so turning the goal off today
  // leaves a single row for the 10th, not an enabled and a disabled one.
  EXPECT_EQ(versions("auto-journal"), (std::vector<std::string>{"2024-05-10 0 3"}));

  // A label alone writes no version.
  auto goal = create("Read plan");
  auto renamed = save_personal_goal(
      db_, GoalSave{.id = goal->id, .period = "daily", .label = "  Read   the plan ", .enabled = true}, clock_);
  EXPECT_EQ(renamed->label, "Read the plan");
  // The save names no weight, and the goal keeps its 2. With enabled and weight both unchanged
  // there is nothing for a version to record.
  EXPECT_EQ(versions(goal->id), (std::vector<std::string>{"2024-05-10 1 2"}));

  // A goal still ahead with a planned end changes from its first day and keeps its end.
  auto ahead = create("Ahead", "2024-05-20", "2024-05-25");
  auto heavier = save_personal_goal(
      db_, GoalSave{.id = ahead->id, .period = "daily", .label = "Ahead", .enabled = true, .weight = 3}, clock_);
  EXPECT_EQ(heavier->weight, 3);
  EXPECT_EQ(heavier->deleted, "2024-05-26");
  // The save passes neither start nor end. The new weight goes into both versions, including the
  // disabled one that marks the end.
  EXPECT_EQ(versions(ahead->id), (std::vector<std::string>{"2024-05-20 1 3", "2024-05-26 0 3"}));

  // A day later, a goal under way changes from that day.
  clock_.set(sys_days{year{2024} / 5 / 11} + hours{9});
  ASSERT_TRUE(save_personal_goal(db_, GoalSave{.id = goal->id, .period = "daily", .label = "R", .enabled = true,
                                               .weight = 1},
                                 clock_));
  // The version of the 10th stays as it was, so that day is still judged with weight 2, and weight
  // 1 applies from the 11th.
  EXPECT_EQ(versions(goal->id), (std::vector<std::string>{"2024-05-10 1 2", "2024-05-11 1 1"}));
}

TEST_F(GoalEditing, RefusedSavesWriteNothing) {
  auto custom = create("Read plan");
  // The inner lambda holds its own copy of s, because the parameter is gone by the time refused()
  // runs the change.
  auto edit = [&](GoalSave s) { return [this, s] { return save_personal_goal(db_, s, clock_); }; };
  refused(edit({.id = custom->id, .period = "weekly", .label = "Read plan", .enabled = true}),
          "Remove the goal and add a new one to change its period");
  refused(edit({.id = custom->id, .period = "daily", .label = " ", .enabled = false}), "Labels need 1 to 60 characters");
  refused(edit({.id = "g-000000000000", .period = "daily", .label = "x", .enabled = true}), "Goal no longer exists");
  refused(edit({.period = "daily", .label = "x", .enabled = true, .weight = 4}),
          "Weight must be Low (1), Normal (2) or High (3)");
  // The weight is checked for default goals too, even though their period and label are ignored.
  refused(edit({.id = "auto-journal", .period = "daily", .label = "x", .enabled = true, .weight = 0}),
          "Weight must be Low (1), Normal (2) or High (3)");
  // The text has the right shape but names month 13, so the date must exist in the calendar as
  // well.
  refused(edit({.period = "daily", .label = "x", .enabled = true, .starts = "2024-13-01"}),
          "Start must be a date (YYYY-MM-DD)");
  refused(edit({.period = "daily", .label = "x", .enabled = true, .ends = "soon"}), "End must be a date (YYYY-MM-DD)");
  refused(edit({.period = "Daily", .label = "x", .enabled = true}), "Period must be daily, weekly or monthly");
  // 61 characters is one over the limit.
  refused(edit({.period = "daily", .label = std::string(61, 'x'), .enabled = true}), "Labels need 1 to 60 characters");
  // A blank inside a suggestion is refused, unlike blanks around it, which are trimmed.
  refused(edit({.period = "daily", .label = "x", .enabled = true, .suggestion = "d premarket"}), "Invalid suggestion");
  refused(edit({.period = "daily", .label = "x", .enabled = true, .suggestion = std::string(61, 'd')}),
          "Invalid suggestion");
}

TEST_F(GoalEditing, ASuggestionIsAddedOnceWhileItsGoalIsPresent) {
  auto first = save_personal_goal(
      db_, GoalSave{.period = "daily", .label = "Premarket", .enabled = true, .suggestion = " d-premarket "}, clock_);
  // The blanks are trimmed before the suggestion is stored, so the second save below, sent without
  // blanks, is recognised as the same one.
  EXPECT_EQ(first->suggestion, "d-premarket");
  refused([&] {
    return save_personal_goal(
        db_, GoalSave{.period = "daily", .label = "Again", .enabled = true, .suggestion = "d-premarket"}, clock_);
  }, "This suggestion is already one of your goals");
  // Blank counts as none.
  EXPECT_EQ(save_personal_goal(db_, GoalSave{.period = "daily", .label = "B", .enabled = true, .suggestion = "  "},
                               clock_)
                ->suggestion,
            std::nullopt);
  // Removed after an answer: the row stays, the suggestion is free again.
  ASSERT_TRUE(set_goal_check(db_, first->id, "2024-05-10", true, clock_));
  ASSERT_TRUE(delete_personal_goal(db_, first->id, clock_));
  EXPECT_TRUE(save_personal_goal(
      db_, GoalSave{.period = "daily", .label = "Again", .enabled = true, .suggestion = "d-premarket"}, clock_));
}

TEST_F(GoalEditing, RemovingKeepsGoalsThatHaveAPastAndDeletesTheRest) {
  auto fresh = create("Fresh", "2024-05-08");
  ASSERT_TRUE(delete_personal_goal(db_, fresh->id, clock_));
  // The dump covers all three tables, so this also shows that no version of the goal is left
  // behind. Its start of 8 May was moved to today, which is why it has no past day to keep.
  EXPECT_EQ(dump().find(fresh->id), std::string::npos);

  auto answered = create("Answered");
  ASSERT_TRUE(set_goal_check(db_, answered->id, "2024-05-10", true, clock_));
  ASSERT_TRUE(delete_personal_goal(db_, answered->id, clock_));
  auto row = fixtures::value_of(db_.query_row("SELECT deleted||' '||enabled FROM personal_goals WHERE id=?1",
                                              [](const Statement& r) { return std::string(r.column_text(0)); },
                                              answered->id));
  EXPECT_EQ(row, "2024-05-10 0");
  // The goal began today, so the removal rewrites today's version from enabled to disabled instead
  // of adding a second one for the same day.
  EXPECT_EQ(versions(answered->id), (std::vector<std::string>{"2024-05-10 0 2"}));
  refused([&] { return delete_personal_goal(db_, answered->id, clock_); }, "Goal no longer exists");
  // Its past periods can still be answered.
  EXPECT_TRUE(set_goal_check(db_, answered->id, "2024-05-09", false, clock_));

  // A goal that counted before today is kept without answers.
  auto older = create("Older");
  clock_.set(sys_days{year{2024} / 5 / 12} + hours{1});
  ASSERT_TRUE(delete_personal_goal(db_, older->id, clock_));
  // The 10th and 11th stay under the enabled version, and the goal is off from the 12th, the day
  // it was removed.
  EXPECT_EQ(versions(older->id), (std::vector<std::string>{"2024-05-10 1 2", "2024-05-12 0 2"}));

  refused([&] { return delete_personal_goal(db_, "auto-journal", clock_); },
          "Default goals can be turned off but not removed");
}

TEST_F(GoalEditing, ReorderingStaysWithinOnePeriod) {
  const std::vector<std::string> swap{"auto-daily-recap", "auto-journal"};
  ASSERT_TRUE(reorder_personal_goals(db_, swap));
  auto positions = fixtures::value_of(db_.query_list(
      "SELECT id||'='||position FROM personal_goals WHERE period='daily' ORDER BY id",
      [](const Statement& r) { return std::string(r.column_text(0)); }));
  // A goal's new position is its index in the list that was passed.
  EXPECT_EQ(positions, (std::vector<std::string>{"auto-daily-recap=0", "auto-journal=1"}));

  const std::vector<std::string> mixed{"auto-journal", "auto-weekly-recap"};
  refused([&] { return reorder_personal_goals(db_, mixed); }, "Goals can only be reordered within one period");
  // This list has two faults, an unknown id and a mix of periods, and the missing goal is the one
  // reported.
  const std::vector<std::string> unknown{"auto-journal", "g-000000000000", "auto-weekly-recap"};
  refused([&] { return reorder_personal_goals(db_, unknown); }, "Goal no longer exists");
  // "(ok)" is the text error_of gives for a success. An empty order is accepted, and refused()
  // then checks just that nothing was written.
  refused([&] { return reorder_personal_goals(db_, {}); }, "(ok)");
}

TEST_F(GoalEditing, TickingAcceptsThisAndPastPeriodsAsSent) {
  auto weekly = create("Review the week", {}, {}, true, "weekly");
  // True and false store an answer, while nullopt takes the stored one away.
  auto tick = [&](std::string key, std::optional<bool> done) {
    return [this, id = weekly->id, key, done] { return set_goal_check(db_, id, key, done, clock_); };
  };
  ASSERT_TRUE(tick("2024-W19", true)());
  ASSERT_TRUE(tick("2024-W19", false)());
  // The second tick replaced the first: there is one row for the week, and its done is now 0.
  EXPECT_EQ(fixtures::value_of(db_.query_row("SELECT COUNT(*)||' '||MIN(done)||' '||MIN(updated) FROM goal_checks",
                                             [](const Statement& r) { return std::string(r.column_text(0)); })),
            "1 0 2024-05-10T12:00:00+00:00");
  ASSERT_TRUE(tick("2024-W19", std::nullopt)());
  // The answer is already gone, so taking it away again succeeds and changes nothing.
  refused(tick("2024-W19", std::nullopt), "(ok)");
  // 10 May lies in week 19; week 20 begins on Monday the 13th.
  refused(tick("2024-W20", true), "Goals cannot be ticked for a future period");
  refused(tick("2024-W6", true), "Invalid weekly period: 2024-W6");
  // The key must have the form of the goal's own period, so a valid day is still refused for a
  // weekly goal.
  refused(tick("2024-05-10", true), "Invalid weekly period: 2024-05-10");
  refused([&] { return set_goal_check(db_, "auto-journal", "2024-05-10", true, clock_); },
          "Default goals are ticked from your journal and recaps");
  refused([&] { return set_goal_check(db_, "g-000000000000", "2024-05-10", true, clock_); }, "Goal no longer exists");
  // The key is stored exactly as it came: a one-digit month still names the day.
  auto daily = create("Daily");
  ASSERT_TRUE(set_goal_check(db_, daily->id, "2024-5-9", true, clock_));
  // The dump joins columns without a separator, so the text searched for is the goal's id, the key
  // 2024-5-9 and the done flag 1.
  EXPECT_NE(dump().find(daily->id + "2024-5-91"), std::string::npos);
}

// With the trading day starting at 18:00, the evening of Friday 10 May is already Saturday's
// trading day, and Saturday's goals can be ticked; Sunday's cannot.
TEST_F(GoalEditing, AnEveningDayStartOpensTomorrowForTicking) {
  auto daily = create("Daily");
  ASSERT_TRUE(save_setting(db_, "tradingDayStart", boost::json::value("18:00")));
  // At 12:00 the 18:00 start has not been reached, so the trading day is still the 10th. The clock
  // set to 19:00 below is past it.
  refused([&] { return set_goal_check(db_, daily->id, "2024-05-11", true, clock_); },
          "Goals cannot be ticked for a future period");
  clock_.set(sys_days{year{2024} / 5 / 10} + hours{19});
  EXPECT_TRUE(set_goal_check(db_, daily->id, "2024-05-11", true, clock_));
  refused([&] { return set_goal_check(db_, daily->id, "2024-05-12", true, clock_); },
          "Goals cannot be ticked for a future period");
}

}  // namespace
}  // namespace quillmark::core::goals
