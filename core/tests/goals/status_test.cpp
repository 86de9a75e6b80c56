// The goals status over goals, trades and recaps held in memory: each period's entries
// and counts, the journal goal's pending reviews, the reviewed losses, the goals listed,
// the streaks and the recaps due. Today is Wednesday 2024-05-15 unless a case says
// otherwise.
#include "core/goals/status.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "core/json.h"
#include "testing/memory_db.h"

namespace quillmark::core::goals {
namespace {

using std::chrono::day;
using std::chrono::month;
using std::chrono::year;

// The goal gets one version that is on from 1 January 2024, so the status takes it as in effect on
// the days used here, until a test adds a later version or a deleted day.
PersonalGoal goal(std::string id, std::string period, std::string kind, std::int64_t weight = 3) {
  PersonalGoal g;
  g.id = id;
  g.period = period;
  g.kind = kind;
  g.label = "Goal " + id;
  g.created = "2024-01-01T08:00:00+00:00";
  g.weight = weight;
  g.versions.push_back({id, "2024-01-01", true, weight});
  return g;
}

// A trade counts as journalled here once plan_followed is filled in. The day field is left unset,
// so the trade is placed by its date text.
Trade trade(std::string date, std::string account, double pnl, bool journalled) {
  Trade t;
  t.date = date + " 10:00:00";
  t.account = std::move(account);
  t.net_pnl = pnl;
  if (journalled) t.plan_followed = "yes";
  return t;
}

// Tests change in_ and then call status(), which builds the whole result again from it, so one
// test can go through several situations in turn. GoogleTest makes a new fixture for each test, so
// no change carries over.
class GoalsStatusTest : public ::testing::Test {
 protected:
  // A key left out stands for the period that holds in_.today.
  boost::json::object status(std::optional<std::string_view> day_key = std::nullopt,
                             std::optional<std::string_view> week_key = std::nullopt,
                             std::optional<std::string_view> month_key = std::nullopt) {
    auto s = build_goals_status(in_, day_key, week_key, month_key);
    // ASSERT cannot be used in a function that returns a value. A failure is recorded here and an
    // empty object returned, on which the caller's at() then throws.
    EXPECT_TRUE(s) << fixtures::error_of(s);
    return s ? *s : boost::json::object{};
  }
  // Returns a reference into the period it is given, so that object must outlive the use. Where a
  // test passes a temporary, it has to read or copy the entry within the same statement.
  static const boost::json::object& entry(const boost::json::object& period, std::string_view id) {
    for (const auto& e : period.at("goals").as_array())
      if (e.at("id").as_string() == id) return e.as_object();
    ADD_FAILURE() << "no entry " << id;
    // Static, so that the reference returned after a failed search does not point at a dead local.
    static const boost::json::object none;
    return none;
  }

  // The order matters: a later test reaches the two weekly goals as goals[2] and goals[3].
  GoalInputs in_{.goals = {goal("auto-journal", "daily", "journal"), goal("auto-daily-recap", "daily", "dailyRecap"),
                           goal("auto-weekly-recap", "weekly", "weeklyRecap"),
                           goal("auto-review-losses", "weekly", "reviewLosses"),
                           goal("auto-monthly-review", "monthly", "monthlyReview")},
                 .today = year{2024} / month{5} / day{15}};
};

TEST_F(GoalsStatusTest, JournalGoalListsPendingTradesPerAccount) {
  // Account b is put in before a, yet the pending list comes out sorted by account. The three open
  // trades of a are counted together whatever their sign, and c is left out because its trade is
  // journalled.
  in_.trades = {trade("2024-05-15", "b", 5, false), trade("2024-05-15", "a", 5, false),
                trade("2024-05-15", "a", -5, false), trade("2024-05-15", "a", 5, false),
                trade("2024-05-15", "c", 5, true)};
  const boost::json::object s = status();
  const boost::json::object& journal = entry(s.at("day").as_object(), "auto-journal");
  EXPECT_EQ(journal.at("state"), "notDone");
  EXPECT_EQ(json::to_string(journal.at("pending")), R"([{"accountId":"a","count":3},{"accountId":"b","count":1}])");
  EXPECT_EQ(journal.at("streak"), nullptr);
  EXPECT_EQ(journal.at("losing"), nullptr);
  // With nothing left to journal the goal is done, and pending turns to null instead of an empty
  // list.
  for (Trade& t : in_.trades) t.plan_followed = "yes";
  const boost::json::object done = entry(status().at("day").as_object(), "auto-journal");
  EXPECT_EQ(done.at("state"), "done");
  EXPECT_EQ(done.at("pending"), nullptr);
}

TEST_F(GoalsStatusTest, ReviewedLossesOfTheWeek) {
  // A week with trades but no losing one gives null rather than a count of 0 out of 0.
  in_.trades = {trade("2024-05-13", "a", 5, false)};
  EXPECT_EQ(entry(status().at("week").as_object(), "auto-review-losses").at("losing"), nullptr);
  // Three losses, two of them journalled, give 2 of 3. One unreviewed loss is enough to keep the
  // goal from being done.
  in_.trades = {trade("2024-05-13", "a", -5, true), trade("2024-05-14", "a", -5, false),
                trade("2024-05-14", "b", -5, true)};
  const boost::json::object week = status().at("week").as_object();
  EXPECT_EQ(json::to_string(entry(week, "auto-review-losses").at("losing")), R"({"reviewed":2,"total":3})");
  EXPECT_EQ(entry(week, "auto-review-losses").at("state"), "notDone");
}

TEST_F(GoalsStatusTest, CountsPointsAndCustomStreaks) {
  in_.goals.push_back(goal("g-a", "daily", "custom", 2));
  in_.goals.push_back(goal("g-b", "daily", "custom", 1));
  in_.trades = {trade("2024-05-14", "a", 5, true), trade("2024-05-13", "a", 5, true)};
  // Answers are keyed by goal and day. An explicit false marks g-b as failed, while having no
  // entry for a day is a different case.
  in_.checks = {{{"g-a", "2024-05-13"}, true}, {{"g-a", "2024-05-14"}, true}, {{"g-b", "2024-05-14"}, false}};
  in_.recaps = {Recap{.period = "daily", .period_key = "2024-05-14", .rating = 4, .notes = "fine",
                      .updated = "2024-05-14T20:00:00+00:00", .written = "2024-05-14"}};
  // Four daily goals apply on Tuesday the 14th. The journal goal is done by its journalled trade,
  // the recap goal by the recap and g-a by its answer; g-b failed.
  const boost::json::object day = status("2024-05-14").at("day").as_object();
  EXPECT_EQ(day.at("current"), false);
  EXPECT_EQ(day.at("done"), 3);
  EXPECT_EQ(day.at("failed"), 1);
  EXPECT_EQ(day.at("total"), 4);
  EXPECT_EQ(day.at("complete"), false);
  // Only done goals earn their weight, 3 + 3 + 2 = 8. The total adds the 1 of the failed g-b and
  // comes to 9.
  EXPECT_EQ(day.at("points"), 3 + 3 + 2);
  EXPECT_EQ(day.at("pointsTotal"), 9);
  // The answers for the 13th and the 14th make a run of 2, while a "no" leaves g-b at 0.
  EXPECT_EQ(entry(day, "g-a").at("streak"), 2);
  EXPECT_EQ(entry(day, "g-b").at("streak"), 0);
  EXPECT_EQ(entry(day, "g-a").at("custom"), true);
  EXPECT_EQ(json::to_string(day.at("recap")),
            R"({"rating":4,"snippet":"fine","legacy":false,"updated":"2024-05-14T20:00:00+00:00"})");
  // The trade of the 13th is in the input too but is not part of this day.
  EXPECT_EQ(day.at("summary").at("trades"), 1);
}

TEST_F(GoalsStatusTest, GivenKeysAndTheGoalsThatStillExist) {
  in_.goals.push_back(goal("g-today", "daily", "custom"));
  // The list of goals uses today as its day: a goal deleted today has gone from it, while one
  // deleted tomorrow still shows.
  in_.goals.back().deleted = "2024-05-15";
  in_.goals.push_back(goal("g-tomorrow", "daily", "custom"));
  in_.goals.back().deleted = "2024-05-16";
  // Each key is chosen on its own. Only the week moves, to the one that starts on Monday 4 March,
  // while the day and month stay on today's and currentWeek still names the real one.
  const boost::json::object s = status(std::nullopt, "2024-W10");
  EXPECT_EQ(s.at("week").at("key"), "2024-W10");
  EXPECT_EQ(s.at("week").at("start"), "2024-03-04");
  EXPECT_EQ(s.at("week").at("current"), false);
  EXPECT_EQ(s.at("currentWeek"), "2024-W20");
  EXPECT_EQ(s.at("month").at("key"), "2024-05");
  EXPECT_EQ(s.at("day").at("key"), "2024-05-15");
  std::vector<std::string> ids;
  for (const auto& g : s.at("goals").as_array()) ids.emplace_back(g.at("id").as_string());
  EXPECT_EQ(ids, (std::vector<std::string>{"auto-journal", "auto-daily-recap", "auto-weekly-recap",
                                           "auto-review-losses", "auto-monthly-review", "g-tomorrow"}));

  // The text has the right shape, but February has no 30th, so the key is refused with an error
  // instead of being moved to a nearby day.
  auto bad = build_goals_status(in_, "2024-02-30", std::nullopt, std::nullopt);
  ASSERT_FALSE(bad);
  EXPECT_EQ(fixtures::error_of(bad), "Invalid daily period: 2024-02-30");
  // The month in a key needs two digits.
  EXPECT_FALSE(build_goals_status(in_, std::nullopt, std::nullopt, "2024-5"));
}

TEST_F(GoalsStatusTest, WeekendDayAndStreaksOfKindsInEffect) {
  // 11 May 2024 is a Saturday. No goal applies, so the total is 0, and such a day is not reported
  // as complete.
  const boost::json::object s = status("2024-05-11");
  EXPECT_EQ(s.at("day").at("weekendOff"), true);
  EXPECT_EQ(s.at("day").at("applicable"), false);
  EXPECT_EQ(s.at("day").at("total"), 0);
  EXPECT_EQ(s.at("day").at("complete"), false);
  EXPECT_EQ(json::to_string(s.at("streaks")), R"({"daily":0,"weekly":0,"monthly":0})");
  // Switches off both weekly goals from 1 May. A streak of 0 means a goal in effect with no run,
  // while null means that no goal of that period is in effect.
  in_.goals[2].versions.push_back({"auto-weekly-recap", "2024-05-01", false, 3});
  in_.goals[3].versions.push_back({"auto-review-losses", "2024-05-01", false, 3});
  EXPECT_EQ(status().at("streaks").at("weekly"), nullptr);
}

TEST_F(GoalsStatusTest, RecapsDue) {
  // This trade falls in week 19, 6 to 12 May. Its recap is due from Friday the 10th to the
  // following Wednesday, the 15th, so the days tried below are one on each side of both ends.
  in_.trades = {trade("2024-05-07", "a", 5, true)};
  EXPECT_EQ(json::to_string(status().at("due")),
            R"([{"period":"weekly","key":"2024-W19","label":"Week 19 · 6–12 May 2024"}])");
  in_.today = year{2024} / month{5} / day{16};
  EXPECT_EQ(json::to_string(status().at("due")), "[]");
  in_.today = year{2024} / month{5} / day{10};  // the week's Friday opens it
  EXPECT_EQ(status().at("due").as_array().size(), 1u);
  in_.today = year{2024} / month{5} / day{9};
  EXPECT_EQ(status().at("due").as_array().size(), 0u);
  in_.today = year{2024} / month{5} / day{15};
  // A recap without a rating still settles the week, since its notes are enough.
  in_.recaps = {Recap{.period = "weekly", .period_key = "2024-W19", .notes = "only notes"}};
  EXPECT_EQ(json::to_string(status().at("due")), "[]");

  // March 2024 ends on a Sunday: its review is due from Friday the 29th to 3 April.
  in_.recaps.clear();
  // The trade lies in week 11, so on Friday 29 March the week then ending adds no weekly entry and
  // the month stands alone in the list.
  in_.trades = {trade("2024-03-12", "a", 5, true)};
  in_.today = year{2024} / month{3} / day{29};
  EXPECT_EQ(json::to_string(status().at("due")), R"([{"period":"monthly","key":"2024-03","label":"March 2024"}])");
  in_.today = year{2024} / month{4} / day{3};
  EXPECT_EQ(status().at("due").as_array().size(), 1u);
  in_.today = year{2024} / month{4} / day{4};
  EXPECT_EQ(status().at("due").as_array().size(), 0u);
}

}  // namespace
}  // namespace quillmark::core::goals
