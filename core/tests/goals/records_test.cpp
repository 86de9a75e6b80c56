// Goal records: which version holds on a day, when a goal exists, writing a version over a
// history, labels, ids, and loading goals and answers in their orders.
#include "core/goals/records.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>


#include "core/clock.h"
#include "core/sql.h"
#include "core/wall_clock.h"
#include "testing/memory_db.h"
#include "testing/tz_guard.h"
#include "testing/workspace.h"

namespace quillmark::core::goals {
namespace {

using std::chrono::year_month_day;

// "g-" and 12 lowercase hexadecimal digits.
bool is_custom_goal_id(std::string_view id) {
  // The length test runs first, so substr(2) only ever sees 14 characters and cannot throw on a
  // short id.
  return id.size() == 14 && id.starts_with("g-") &&
         id.substr(2).find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// value() throws on text that does not parse, so a mistyped date in a test stops that test instead
// of giving a wrong day. Unpadded text such as "2024-5-2" parses too.
year_month_day d(std::string_view text) { return parse_date(text).value(); }

// Leaves versions empty and deleted unset, so the tests that use it as it stands go through the
// creation day and the columns. Weight is not set here either, and such a goal is in effect with
// weight 2.
PersonalGoal custom_goal() {
  PersonalGoal g;
  g.id = "g-000000000001";
  g.period = "daily";
  g.kind = "custom";
  g.label = "Read the plan";
  g.created = "2024-05-01T09:00:00+00:00";
  return g;
}

TEST(GoalVersionAt, TheLatestVersionOnOrBeforeTheDayDecides) {
  PersonalGoal g = custom_goal();
  // The 1 May version holds through 9 May and the 10 May one takes over on its own day. On 30
  // April no version has started yet, so nothing is in effect.
  g.versions = {{g.id, "2024-05-01", true, 2}, {g.id, "2024-05-10", false, 2}};
  g.enabled = false;  // the columns are not consulted when there are versions
  // This deleted day lies before the 9 May checked below, yet the goal is still in effect there,
  // because a version outranks the deleted column as well as enabled.
  g.deleted = "2024-05-02";
  EXPECT_EQ(goal_version_at(g, d("2024-05-09")), (GoalInEffect{true, 2}));
  EXPECT_FALSE(goal_version_at(g, d("2024-05-10")).in_effect);
  EXPECT_FALSE(goal_version_at(g, d("2024-04-30")).in_effect);
  // A version's weight is held to 1 to 3: the 7 here comes back as 3 and the 0 further down as 1.
  g.versions = {{g.id, "2024-05-01", true, 7}};
  EXPECT_EQ(goal_version_at(g, d("2024-05-01")), (GoalInEffect{true, 3}));
  g.versions = {{g.id, "2024-05-01", true, 0}};
  EXPECT_EQ(goal_version_at(g, d("2024-05-01")), (GoalInEffect{true, 1}));
}

TEST(GoalVersionAt, WithoutVersionsTheCreationDayAndColumnsDecide) {
  PersonalGoal g = custom_goal();
  EXPECT_FALSE(goal_version_at(g, d("2024-04-30")).in_effect);
  EXPECT_EQ(goal_version_at(g, d("2024-05-01")), (GoalInEffect{true, 2}));
  // A weight column out of range is not cut to the nearest limit as a version's is. The same 9
  // reads as 2 for a custom goal and as 3 once the kind is journal, so the fallback depends on the
  // kind.
  g.weight = 9;
  EXPECT_EQ(goal_version_at(g, d("2024-05-01")).weight, 2);
  g.kind = "journal";
  EXPECT_EQ(goal_version_at(g, d("2024-05-01")).weight, 3);

  PersonalGoal removed = custom_goal();
  // The day asked about is long before this one and the goal is still off. Without versions the
  // deleted value is not compared with the day, unlike in goal_exists_on, which does compare them.
  removed.deleted = "2999-01-01";  // any deleted value at all
  EXPECT_FALSE(goal_version_at(removed, d("2024-06-01")).in_effect);
  PersonalGoal off = custom_goal();
  off.enabled = false;
  EXPECT_FALSE(goal_version_at(off, d("2024-06-01")).in_effect);

  PersonalGoal undated = custom_goal();
  // Text that gives no date leaves the goal without a start, so it counts as in effect on any day,
  // even one as early as 1970.
  undated.created = "x";
  EXPECT_TRUE(goal_version_at(undated, d("1970-01-01")).in_effect);
  // Ten bytes that end inside a character are no date either.
  undated.created = "2024-05-0\xC3\xA9";
  EXPECT_TRUE(goal_version_at(undated, d("1970-01-01")).in_effect);
  // The text is eleven bytes long, and cutting it after ten would split the two-byte accented
  // letter. The result is no start date rather than an error.
  EXPECT_EQ(goal_start_date(undated), std::nullopt);
}

TEST(GoalDates, ExistenceEndsOnTheDeletedDayAndTheStartIsTheFirstVersion) {
  PersonalGoal g = custom_goal();
  EXPECT_TRUE(goal_exists_on(g, d("2999-01-01")));
  // The deleted day itself is already outside the goal's life: 9 May is the last day it exists and
  // 10 May the first it does not.
  g.deleted = "2024-05-10";
  EXPECT_TRUE(goal_exists_on(g, d("2024-05-09")));
  EXPECT_FALSE(goal_exists_on(g, d("2024-05-10")));
  EXPECT_FALSE(goal_exists_on(g, d("2024-05-11")));

  // With no versions the start is the date at the front of the created timestamp, here 1 May.
  EXPECT_EQ(goal_start_date(g), d("2024-05-01"));
  // Once there are versions the first of them gives the start, so 20 May replaces the 1 May of the
  // created column.
  g.versions = {{g.id, "2024-05-20", true, 2}, {g.id, "2024-05-21", false, 2}};
  EXPECT_EQ(goal_start_date(g), d("2024-05-20"));
  EXPECT_TRUE(text_on_or_after_date("2024-05-20", d("2024-05-20")));
  EXPECT_FALSE(text_on_or_after_date("2024-05-19", d("2024-05-20")));
  // The month and day are padded to two digits. Without the zeros "2024-5-2" would sort after
  // "2024-05-20", and stored days are put in order as text.
  EXPECT_EQ(date_text(d("2024-5-2")), "2024-05-02");
}

TEST(GoalLabel, IsCollapsedAndCountedInCharacters) {
  EXPECT_EQ(fixtures::value_of(normalize_goal_label("  Read   the\tplan ")), "Read the plan");
  // Sixty two-byte letters make 120 bytes and still pass, so a limit counted in bytes would fail
  // here.
  std::string sixty_accents;
  for (int i = 0; i < 60; ++i) sixty_accents += "\xC3\xA9";
  EXPECT_EQ(fixtures::value_of(normalize_goal_label(sixty_accents)), sixty_accents);
  // The first two are 61 characters long, one in plain letters and one in accents with a final
  // "e". The blank one collapses to nothing and is refused with the same message as the empty one.
  for (std::string bad : {std::string(61, 'a'), sixty_accents + "e", std::string(" \t\n "), std::string()})
    EXPECT_EQ(fixtures::error_of(normalize_goal_label(bad)), "Labels need 1 to 60 characters") << bad;
}

TEST(GoalIds, AreTwelveLowercaseHexDigitsAfterG) {
  std::string a = fixtures::value_of(new_goal_id()), b = fixtures::value_of(new_goal_id());
  EXPECT_TRUE(is_custom_goal_id(a)) << a;
  EXPECT_NE(a, b);
}

// Each test gets a fresh in-memory workspace under a clock fixed at noon on 10 May 2024 in UTC.
// Members are built in the order they are declared, so the time zone and the clock must stay above
// the database.
class GoalStorage : public ::testing::Test {
 protected:
  // The default clock is a global pointer to clock_. This body runs before the members are
  // destroyed, so the pointer is cleared while clock_ still exists.
  ~GoalStorage() override { set_default_clock(nullptr); }

  // ASSERT_TRUE needs a function that returns void, and on failure it leaves only this helper; the
  // calling test goes on with the failure recorded.
  void exec(std::string_view sql) { ASSERT_TRUE(db_.execute_batch(sql)) << sql; }

  // Flattens each version into one text, for example "2024-05-10 1 3" for a version from 10 May
  // that is on with weight 3, so a whole history can be compared in one check.
  std::vector<std::string> versions(std::string_view id) {
    return fixtures::value_of(db_.query_list(
        "SELECT effective_from||' '||enabled||' '||weight FROM goal_versions WHERE goal_id=?1 ORDER BY effective_from",
        [](const Statement& row) { return std::string(row.column_text(0)); }, id));
  }

  TzGuard tz_{"UTC"};
  FixedClock clock_{std::chrono::sys_days{std::chrono::year{2024} / 5 / 10} + std::chrono::hours{12}};
  // The default goals are dated by the clock when the workspace is made.
  bool clock_set_ = (set_default_clock(&clock_), true);
  // Must stay declared after clock_set_. If it were built earlier, the default goals would carry
  // the real date and the expected created values and versions would not match.
  Database db_ = fixtures::memory_workspace();
};

TEST_F(GoalStorage, SetGoalVersionReplacesTheHistoryFromItsDay) {
  exec("INSERT INTO personal_goals(id,period,kind,label,created) VALUES ('g-a','daily','custom','A','2024-05-01');"
       "INSERT INTO goal_versions VALUES ('g-a','2024-05-01',1,2),('g-a','2024-05-12',0,2);");
  // Repeating the version before it: the later one goes and nothing is added.
  ASSERT_TRUE(set_goal_version(db_, "g-a", d("2024-05-10"), true, 2));
  // The 12 May row goes because it is not before 10 May. What is left ends in "on, weight 2", the
  // same as the new version, so a row for 10 May would change nothing.
  EXPECT_EQ(versions("g-a"), (std::vector<std::string>{"2024-05-01 1 2"}));

  // Puts the later version back so that the next call has something to remove. Weight 3 differs
  // from the 1 May version's 2, so this time a row is added for 10 May.
  exec("INSERT INTO goal_versions VALUES ('g-a','2024-05-12',0,2);");
  ASSERT_TRUE(set_goal_version(db_, "g-a", d("2024-05-10"), true, 3));
  EXPECT_EQ(versions("g-a"), (std::vector<std::string>{"2024-05-01 1 2", "2024-05-10 1 3"}));

  // A history emptied from its first day always takes the new version.
  ASSERT_TRUE(set_goal_version(db_, "g-a", d("2024-05-01"), true, 3));
  // Both rows fall on or after 1 May and are removed. With no earlier version left to repeat, the
  // new one is written.
  EXPECT_EQ(versions("g-a"), (std::vector<std::string>{"2024-05-01 1 3"}));
}

TEST_F(GoalStorage, LoadsGoalsByPeriodThenPositionCreatedAndId) {
  // The rows go in out of order on purpose: monthly before weekly before daily, g-d2 before g-d1,
  // and the 3 May version of g-w before its 1 May one. The order checked below therefore has to
  // come from the load.
  exec("INSERT INTO personal_goals(id,period,kind,label,position,created,weight,suggestion,deleted) VALUES "
       "('g-m','monthly','custom','M',0,'2024-05-01',2,NULL,NULL),"
       "('g-w','weekly','custom','W',0,'2024-05-01',1,'weekly-review','2024-05-09'),"
       "('g-d2','daily','custom','D2',5,'2024-05-01',2,NULL,NULL),"
       "('g-d1','daily','custom','D1',5,'2024-05-01',2,NULL,NULL),"
       "('g-d0','daily','custom','D0',5,'2024-04-01',2,NULL,NULL);"
       "INSERT INTO goal_versions VALUES ('g-w','2024-05-03',0,1),('g-w','2024-05-01',1,1);"
       // A version left behind by a goal that is gone is not attached to anything.
       "PRAGMA foreign_keys=OFF; INSERT INTO goal_versions VALUES ('nobody','2024-05-01',1,1);"
       "PRAGMA foreign_keys=ON;");
  auto goals = fixtures::value_of(load_personal_goals(db_));
  std::vector<std::string> ids;
  // Periods run daily, weekly, monthly, which is not alphabetical. The three daily goals share
  // position 5: g-d0 leads by its April date, then g-d1 and g-d2 tie on the date and fall back to
  // the id.
  for (const auto& g : goals) ids.push_back(g.id);
  // The defaults were created today at positions 0 and 1 of their periods.
  EXPECT_EQ(ids, (std::vector<std::string>{"auto-journal", "auto-daily-recap", "g-d0", "g-d1", "g-d2",
                                           "g-w", "auto-weekly-recap", "auto-review-losses",
                                           "g-m", "auto-monthly-review"}));
  const PersonalGoal& weekly = goals[5];
  EXPECT_EQ(weekly.versions, (std::vector<GoalVersion>{{"g-w", "2024-05-01", true, 1}, {"g-w", "2024-05-03", false, 1}}));
  // The JSON shows the columns and not the versions: enabled is true although the latest version
  // of g-w is off. The deleted key appears only when it is set, while an absent suggestion is
  // written as null.
  EXPECT_EQ(boost::json::serialize(goal_json(weekly)),
            R"({"id":"g-w","period":"weekly","kind":"custom","label":"W","enabled":true,"position":0,)"
            R"("created":"2024-05-01","weight":1,"suggestion":"weekly-review","deleted":"2024-05-09"})");
  EXPECT_EQ(boost::json::serialize(goal_json(goals[0])),
            R"({"id":"auto-journal","period":"daily","kind":"journal","label":"Journal today's trades",)"
            R"("enabled":true,"position":0,"created":"2024-05-10T12:00:00+00:00","weight":3,"suggestion":null})");
  // A default goal starts with one version dated by the fixed clock's day.
  EXPECT_EQ(goals[0].versions, (std::vector<GoalVersion>{{"auto-journal", "2024-05-10", true, 3}}));

  // Removed goals count for positions and exist only before their deleted day.
  EXPECT_EQ(fixtures::value_of(next_goal_position(db_, "weekly")), 2);
  // The next position is the highest one plus one, not the number of goals: 5 gives 6 for daily,
  // and weekly gives 2 although it has three goals. A period with no goals starts at 0.
  EXPECT_EQ(fixtures::value_of(next_goal_position(db_, "daily")), 6);
  exec("DELETE FROM personal_goals WHERE period='monthly';");
  EXPECT_EQ(fixtures::value_of(next_goal_position(db_, "monthly")), 0);
  // Only g-w carries this suggestion and it has been removed, so it is not counted.
  EXPECT_EQ(fixtures::value_of(count_suggestion_goals(db_, "weekly-review")), 0);
  EXPECT_EQ(fixtures::value_of(find_goal(db_, "g-w", d("2024-05-08"))).label, "W");
  EXPECT_EQ(fixtures::error_of(find_goal(db_, "g-w", d("2024-05-09"))), "Goal no longer exists");
  // The day is one on which g-w exists, so only the letter case makes this fail: ids are matched
  // exactly.
  EXPECT_EQ(fixtures::error_of(find_goal(db_, "G-W", d("2024-05-01"))), "Goal no longer exists");
}

TEST_F(GoalStorage, LoadsAnswersAsAMapAndDoneAnswersByUpdate) {
  exec("INSERT INTO personal_goals(id,period,kind,label,created) VALUES ('g-b','daily','custom','B','2024-05-01'),"
       "('g-a','daily','custom','A','2024-05-01');"
       "INSERT INTO goal_checks VALUES ('g-b','2024-05-02',1,'2024-05-02T10:00:00+00:00'),"
       "('g-a','2024-05-03',1,'2024-05-02T10:00:00+00:00'),('g-a','2024-05-01',0,'2024-05-01T10:00:00+00:00'),"
       "('g-a','2024-05-02',1,'2024-05-01T11:00:00+00:00');");
  // The map's key is the goal id with the day, so the entries come out by id and then day whatever
  // the insertion order. An answer of 0 is kept as false and is not the same as no answer.
  auto all = fixtures::value_of(load_goal_checks(db_));
  std::vector<std::string> keys;
  for (const auto& [key, done] : all) keys.push_back(key.first + "/" + key.second + "=" + (done ? "1" : "0"));
  EXPECT_EQ(keys, (std::vector<std::string>{"g-a/2024-05-01=0", "g-a/2024-05-02=1", "g-a/2024-05-03=1",
                                            "g-b/2024-05-02=1"}));
  // Sorted by when the answer was updated, not by its day. The last two share a timestamp, and the
  // goal id settles it: by day g-b's 2 May would come before g-a's 3 May.
  auto done = fixtures::value_of(load_done_goal_checks(db_));
  EXPECT_EQ(done, (std::vector<GoalCheck>{{"g-a", "2024-05-02", true, "2024-05-01T11:00:00+00:00"},
                                          {"g-a", "2024-05-03", true, "2024-05-02T10:00:00+00:00"},
                                          {"g-b", "2024-05-02", true, "2024-05-02T10:00:00+00:00"}}));
}

TEST_F(GoalStorage, AGoalRowThatDoesNotReadFailsTheWholeLoad) {
  // X'41' is a blob literal, and SQLite stores it as a blob even in a text column. The index in
  // the message counts from zero, so label is 3. The readable default goals do not save the load.
  exec("INSERT INTO personal_goals(id,period,kind,label,created) VALUES ('g-a','daily','custom',X'41','2024-05-01');");
  EXPECT_EQ(fixtures::error_of(load_personal_goals(db_)),
            "Database error: Invalid column type Blob at index: 3, name: label");
}

}  // namespace
}  // namespace quillmark::core::goals
