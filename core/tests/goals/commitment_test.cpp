// The Commitment score over goals, trades and answers held in memory, today Wednesday
// 2024-05-15 (weekends off) unless a case says otherwise.
#include "core/goals/commitment.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <cstdio>

#include "core/json.h"
#include "core/wall_clock.h"

namespace quillmark::core::goals {
namespace {

using std::chrono::day;
using std::chrono::month;
using std::chrono::year;
using std::chrono::year_month_day;

// The version puts the goal into effect, and its weight repeats the goal's own. The default start
// of 1 April lies before the 30-day window that opens on 16 April, so the goal is in effect
// throughout that window.
PersonalGoal custom(std::string id, std::string period, std::int64_t weight = 1, std::string from = "2024-04-01") {
  PersonalGoal g;
  g.id = id;
  g.period = period;
  g.kind = "custom";
  g.label = "Goal " + id;
  g.created = from + "T08:00:00+00:00";
  g.weight = weight;
  g.versions.push_back({id, from, true, weight});
  return g;
}

Trade trade_on(std::string date, double pnl = 10.0) {
  Trade t;
  t.date = date + " 10:00:00";
  t.net_pnl = pnl;
  return t;
}

// The ids used run from g00 to g48, so each needs four bytes with its terminator and fits the
// buffer.
std::string id_of(int i) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "g%02d", i);
  return buf;
}

class CommitmentTest : public ::testing::Test {
 protected:
  // A new GoalContext is built on each call, so changes made to in_ between two calls take effect.
  boost::json::object score() { return commitment_score(GoalContext(in_)); }

  GoalInputs in_{.today = year{2024} / month{5} / day{15}};
};

TEST_F(CommitmentTest, OneWeightedDailyGoal) {
  in_.goals = {custom("a", "daily", 2)};
  // There are no trades here: an answer alone makes its day count. One failed and two kept days
  // give 2 / 3, shown as 67. With a single goal the weight of 2 cancels out and shows up just in
  // today's points.
  in_.checks = {{{"a", "2024-05-10"}, false}, {{"a", "2024-05-13"}, true}, {{"a", "2024-05-14"}, true}};
  const boost::json::object c = score();
  EXPECT_EQ(json::to_string(c.at("score")), "67");
  EXPECT_EQ(c.at("label"), "Building");
  EXPECT_EQ(c.at("previous"), nullptr);
  EXPECT_EQ(c.at("trend"), nullptr);
  // The window is 30 days including today: 15 days from 16 to 30 April and 15 from 1 to 15 May.
  EXPECT_EQ(c.at("from"), "2024-04-16");
  EXPECT_EQ(c.at("to"), "2024-05-15");
  EXPECT_EQ(json::to_string(c.at("today")), R"({"points":0,"total":2})");
  EXPECT_EQ(json::to_string(c.at("completion")), R"({"daily":67,"weekly":null,"monthly":null})");
  EXPECT_EQ(json::to_string(c.at("parts")),
            R"([{"period":"daily","completion":67,"count":3,"share":100},)"
            R"({"period":"weekly","completion":null,"count":0,"share":null},)"
            R"({"period":"monthly","completion":null,"count":0,"share":null}])");
  const boost::json::array& series = c.at("series").as_array();
  const boost::json::array& history = c.at("history").as_array();
  ASSERT_EQ(series.size(), 30u);
  ASSERT_EQ(history.size(), 30u);
  EXPECT_EQ(series.front().at("date"), "2024-04-16");
  EXPECT_EQ(series.back().at("date"), "2024-05-15");
  // A series point is the completion of that one day, null when the day does not count. A history
  // point is the score as it stood on that day, so it carries on over days without answers: 0 of 1
  // from the 10th, 1 of 2 on the 13th, and 2 of 3 from the 14th, which still holds today.
  for (std::size_t i = 0; i < 30; ++i) {
    const std::string date(series[i].at("date").as_string());
    const boost::json::value expected_series = date == "2024-05-10"                            ? boost::json::value(0)
                                               : date == "2024-05-13" || date == "2024-05-14" ? boost::json::value(100)
                                                                                                : nullptr;
    EXPECT_EQ(series[i].at("value"), expected_series) << date;
    boost::json::value expected_history = nullptr;
    if (date >= "2024-05-10" && date <= "2024-05-12") expected_history = 0;
    if (date == "2024-05-13") expected_history = 50;
    if (date >= "2024-05-14") expected_history = 67;
    EXPECT_EQ(history[i].at("date").as_string(), date);
    EXPECT_EQ(history[i].at("value"), expected_history) << date;
  }
  // The 13th and 14th are kept. The failure on the 10th ends the run going back, while today's
  // open goal does not break it.
  EXPECT_EQ(c.at("streak"), 2);
  EXPECT_EQ(c.at("mostMissed"), nullptr);
  EXPECT_EQ(c.at("insight"), nullptr);
}

TEST_F(CommitmentTest, LabelsOfTheScore) {
  // One past day with n goals of weight 1, d of them kept: the score is d / n.
  struct Case {
    int done, goals;
    std::int64_t score;
    const char* label;
  };
  // The cases sit on both sides of the limits between the labels: 8 / 9 is 88.9 and shows as 89,
  // 14 / 19 is 73.7 and shows as 74, and 24 / 49 is just under one half and shows as 49.
  for (const Case& c : {Case{9, 10, 90, "Excellent"}, Case{8, 9, 89, "Strong"}, Case{3, 4, 75, "Strong"},
                        Case{14, 19, 74, "Building"}, Case{1, 2, 50, "Building"}, Case{24, 49, 49, "Slipping"}}) {
    // The ids start again at g00 in each case, and goals or answers left from the one before would
    // change n and d.
    in_.goals.clear();
    in_.checks.clear();
    for (int i = 0; i < c.goals; ++i) {
      in_.goals.push_back(custom(id_of(i), "daily"));
      in_.checks[{id_of(i), "2024-05-14"}] = i < c.done;
    }
    const boost::json::object s = score();
    EXPECT_EQ(s.at("score"), c.score) << c.done << "/" << c.goals;
    EXPECT_EQ(s.at("label"), c.label) << c.done << "/" << c.goals;
  }
}

TEST_F(CommitmentTest, SharesOfThePresentKinds) {
  in_.goals = {custom("d", "daily"), custom("w", "weekly")};
  in_.checks = {{{"d", "2024-05-14"}, true}, {{"w", "2024-W20"}, true}};
  // The kinds weigh 0.5, 0.3 and 0.2. Without a monthly completion the other two are scaled up to
  // fill the whole: 0.5 / 0.8 is 62.5, shown as 63, and 0.3 / 0.8 is 37.5, shown as 37, so the
  // shares still add up to 100.
  EXPECT_EQ(json::to_string(score().at("parts")),
            R"([{"period":"daily","completion":100,"count":1,"share":63},)"
            R"({"period":"weekly","completion":100,"count":1,"share":37},)"
            R"({"period":"monthly","completion":null,"count":0,"share":null}])");
  in_.goals.push_back(custom("m", "monthly"));
  in_.checks[{"m", "2024-05"}] = false;
  // A second daily answer, this one failed, halves the daily completion to the 0.5 used in the sum
  // below.
  in_.checks[{"d", "2024-05-13"}] = false;
  const boost::json::object c = score();
  const boost::json::array& parts = c.at("parts").as_array();
  EXPECT_EQ(parts[0].at("share"), 50);
  EXPECT_EQ(parts[1].at("share"), 30);
  EXPECT_EQ(parts[2].at("share"), 20);
  EXPECT_EQ(parts[2].at("completion"), 0);
  // daily 0.5, weekly 1, monthly 0: (0.25 + 0.3 + 0) / 1.0
  EXPECT_EQ(c.at("score"), 55);
}

TEST_F(CommitmentTest, NothingToScore) {
  in_.goals = {custom("a", "daily", 3), custom("b", "daily", 2)};
  in_.checks = {{{"a", "2024-05-15"}, true}};
  const boost::json::object c = score();
  // Today's answers alone: a running day only counts what was answered.
  EXPECT_EQ(json::to_string(c.at("today")), R"({"points":3,"total":5})");
  // With neither trades nor answers no period counts, and the score and the values of both series
  // must be null, not 0. Today's total is still 5, because the goals are in effect whether or not
  // they were answered.
  in_.checks.clear();
  const boost::json::object empty = score();
  for (const char* key : {"score", "label", "previous", "trend", "mostMissed", "insight"})
    EXPECT_EQ(empty.at(key), nullptr) << key;
  EXPECT_EQ(json::to_string(empty.at("completion")), R"({"daily":null,"weekly":null,"monthly":null})");
  for (const auto& point : empty.at("history").as_array()) EXPECT_EQ(point.at("value"), nullptr);
  for (const auto& point : empty.at("series").as_array()) EXPECT_EQ(point.at("value"), nullptr);
  EXPECT_EQ(json::to_string(empty.at("today")), R"({"points":0,"total":5})");
}

TEST_F(CommitmentTest, PreviousWindowAndTrend) {
  in_.goals = {custom("a", "daily")};
  // 1 April falls into the 30 days before the current window, 17 March to 15 April, and its kept
  // goal makes the previous score 100. The failure on 14 May makes the current one 0, and the
  // trend is current minus previous.
  in_.checks = {{{"a", "2024-04-01"}, true}, {{"a", "2024-05-14"}, false}};
  const boost::json::object c = score();
  EXPECT_EQ(c.at("score"), 0);
  EXPECT_EQ(c.at("previous"), 100);
  EXPECT_EQ(c.at("trend"), -100);
  EXPECT_EQ(c.at("label"), "Slipping");
}

TEST_F(CommitmentTest, MostMissedDailyGoal) {
  // Trade days 6-10 and 13-14 May; today never counts.
  for (const char* d : {"2024-05-06", "2024-05-07", "2024-05-08", "2024-05-09", "2024-05-10", "2024-05-13",
                        "2024-05-14", "2024-05-15"})
    in_.trades.push_back(trade_on(d));
  in_.goals = {custom("b", "daily"), custom("a", "daily"), custom("c", "daily"), custom("gone", "daily"),
               custom("few", "daily", 1, "2024-05-09")};
  in_.goals[3].versions.push_back({"gone", "2024-05-15", false, 1});
  // b misses 2 of 7, a misses 2 of 7 too but sits later in position; c never misses; gone
  // misses all but is off today; few applies on 4 days only (9, 10, 13, 14) and misses all.
  in_.goals[0].position = 1;
  in_.goals[1].position = 2;
  for (const auto& t : in_.trades) {
    const std::string d = t.date.substr(0, 10);
    in_.checks[{"c", d}] = true;
    in_.checks[{"a", d}] = d != "2024-05-06" && d != "2024-05-07";
    in_.checks[{"b", d}] = d != "2024-05-08" && d != "2024-05-09";
    in_.checks[{"gone", d}] = false;
  }
  EXPECT_EQ(json::to_string(score().at("mostMissed")), R"({"id":"b","label":"Goal b","missed":2,"applied":7})");
  // With 2 misses each, the lower position wins, so a at 0 now comes before b at 1.
  in_.goals[1].position = 0;
  EXPECT_EQ(score().at("mostMissed").at("id"), "a");
  // A third miss puts a ahead with 3 of 7 against 2 of 7, and its later position of 5 no longer
  // matters: position just breaks ties.
  in_.checks[{"a", "2024-05-08"}] = false;
  in_.goals[1].position = 5;
  EXPECT_EQ(score().at("mostMissed").at("id"), "a");
}

TEST_F(CommitmentTest, InsightComparesWellAndPoorlyKeptWeeks) {
  in_.today = year{2024} / month{5} / day{29};
  // The goal starts in January because the weeks reach back to 25 March, before the default start
  // of 1 April.
  in_.goals = {custom("a", "daily", 1, "2024-01-01")};
  // Eight finished weeks from Monday 2024-03-25, one trade on each Monday answered as below;
  // the running week's trade takes no part.
  const struct {
    const char* day;
    bool kept;
    double pnl;
  } weeks[] = {{"2024-03-25", true, 100}, {"2024-04-01", true, 300},  {"2024-04-08", false, -50},
               {"2024-04-15", false, -150}, {"2024-04-22", true, 50}, {"2024-04-29", false, 10},
               {"2024-05-06", true, 20},  {"2024-05-13", false, 30}, {"2024-05-27", true, 999}};
  for (const auto& w : weeks) {
    in_.trades.push_back(trade_on(w.day, w.pnl));
    in_.checks[{"a", w.day}] = w.kept;
  }
  // The kept weeks made 100 + 300 + 50 + 20 = 470, or 117.5 each; the missed ones -50 - 150 + 10 +
  // 30 = -160, or -40 each. The week of 20 May has no trade and does not count either.
  EXPECT_EQ(json::to_string(score().at("insight")),
            R"({"weeks":8,"highWeeks":4,"lowWeeks":4,"highAvgPnl":117.5,"lowAvgPnl":-40.0})");
  // Seven scored weeks: no insight.
  in_.trades.erase(in_.trades.begin());
  // The erased trade is that of 25 March. Its answer is still there, but an answer without a trade
  // does not keep the week in this comparison.
  EXPECT_EQ(score().at("insight"), nullptr);
}

}  // namespace
}  // namespace quillmark::core::goals
