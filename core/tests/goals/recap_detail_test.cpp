// One recap period's detail from inputs held in memory: the empty recap, the days to step
// between, the day's trades in time order with their plan answers, lateness, due days, the
// week and month neighbours and the period errors. Today is Friday 2024-02-09.
#include "core/goals/recap_detail.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "core/json.h"
#include "testing/memory_db.h"

namespace quillmark::core::goals {
namespace {

using std::chrono::day;
using std::chrono::month;
using std::chrono::year;

// The time is moved into the trade first and then copied from there into the date, since the
// parameter is spent after the move. The day field is left unset. The side goes in as "Buy" and is
// expected back as "Long" in the detail's JSON.
Trade trade(std::int64_t row, std::string entry_time, double pnl = 10) {
  Trade t;
  t.row_index = row;
  t.entry_time = std::move(entry_time);
  t.date = t.entry_time;
  t.symbol = "ES";
  t.side = "Buy";
  t.account = "acct";
  t.net_pnl = pnl;
  return t;
}

class RecapDetailTest : public ::testing::Test {
 protected:
  // Uses EXPECT because a gtest ASSERT cannot be used in a function that returns a value. After a
  // failure the caller gets an empty object, and its next at() throws, which ends that test.
  boost::json::object detail(std::string_view kind, std::string_view key, const RecapStoryTeller& story = {}) {
    auto d = recap_detail(in_, kind, key, story);
    EXPECT_TRUE(d) << fixtures::error_of(d);
    return d ? *d : boost::json::object{};
  }
  // Gives one field as JSON text, so a comparison also tells null from a quoted string and fixes
  // the order of members.
  std::string text(std::string_view kind, std::string_view key, std::string_view field) {
    return json::to_string(detail(kind, key).at(field));
  }

  // The trades are out of time order on purpose: row 1 at 14:02 stands before row 3 at 09:31 of
  // the same day. Today, the 9th, has no trade, which the stepping test relies on.
  GoalInputs in_{.trades = {trade(1, "2024-02-05 14:02:00"), trade(2, "2024-02-07 10:00:00"),
                            trade(3, "2024-02-05 09:31:00", -4.256)},
                 .today = year{2024} / month{2} / day{9}};
};

TEST_F(RecapDetailTest, ADayWithoutARecap) {
  const boost::json::object d = detail("daily", "2024-02-07");
  std::vector<std::string> keys;
  for (const auto& kv : d) keys.emplace_back(kv.key());
  // Boost.JSON objects keep the order in which members were inserted, so this fixes the order of
  // the fields as well as their presence.
  EXPECT_EQ(keys, (std::vector<std::string>{"late", "due", "recap", "label", "start", "end", "summary", "trades",
                                            "previous", "next", "previousFocus", "story"}));
  // A period nobody has written up still gets a full recap object with blank texts and nulls, so
  // readers need not handle a missing one.
  EXPECT_EQ(json::to_string(d.at("recap")),
            R"({"period":"daily","periodKey":"2024-02-07","rating":null,"wentWell":"","improve":"","focus":"",)"
            R"("notes":"","focusCheck":null,"updated":"","written":null,"legacy":false,"legacyEmotionalState":""})");
  EXPECT_EQ(d.at("late"), false);
  // The due day, the 8th, has already passed today, yet late is false above: lateness needs a
  // written recap, not just a missed day.
  EXPECT_EQ(d.at("due"), "2024-02-08");
  EXPECT_EQ(d.at("label"), "Wed 7 Feb 2024");
  EXPECT_EQ(d.at("summary").at("trades"), 1);
  EXPECT_EQ(d.at("story"), nullptr);
}

// Stepping runs over the days with trades up to today, and today.
TEST_F(RecapDetailTest, DaysToStepBetween) {
  in_.trades.push_back(trade(4, "2024-02-12 10:00:00"));  // after today: never a step
  // The shown day need not be a step itself. From the 8th, which has no trades, one can go back to
  // the 7th and on to today, but from the 7th the next step skips the 8th. Today ends the row, so
  // its next is null.
  struct Case {
    const char* key;
    const char* previous;
    const char* next;
  } cases[] = {{"2024-02-07", R"("2024-02-05")", R"("2024-02-09")"},
               {"2024-02-08", R"("2024-02-07")", R"("2024-02-09")"},
               {"2024-02-09", R"("2024-02-07")", "null"},
               {"2024-02-05", "null", R"("2024-02-07")"}};
  for (const Case& c : cases) {
    const boost::json::object d = detail("daily", c.key);
    EXPECT_EQ(json::to_string(d.at("previous")), c.previous) << c.key;
    EXPECT_EQ(json::to_string(d.at("next")), c.next) << c.key;
  }
}

TEST_F(RecapDetailTest, TheDaysTradesInTimeOrder) {
  // With an empty entry time, only the date can place this trade on the day.
  Trade dated = trade(5, "");
  dated.date = "2024-02-05";  // no time: sorts before the timed trades, without a clock
  in_.trades.push_back(dated);
  in_.trades.push_back(trade(0, "2024-02-05 14:02:00"));  // same time as row 1: by row index
  // The figures come out rounded to cents, so -4.256 reads -4.26, and the clock loses its seconds.
  // The trade of the 7th must not appear.
  EXPECT_EQ(text("daily", "2024-02-05", "trades"),
            R"([{"rowIndex":5,"time":"","symbol":"ES","side":"Long","accountId":"acct","pnl":10.0,)"
            R"("outcome":"win","journalled":false,"plan":null},)"
            R"({"rowIndex":3,"time":"09:31","symbol":"ES","side":"Long","accountId":"acct","pnl":-4.26,)"
            R"("outcome":"loss","journalled":false,"plan":null},)"
            R"({"rowIndex":0,"time":"14:02","symbol":"ES","side":"Long","accountId":"acct","pnl":10.0,)"
            R"("outcome":"win","journalled":false,"plan":null},)"
            R"({"rowIndex":1,"time":"14:02","symbol":"ES","side":"Long","accountId":"acct","pnl":10.0,)"
            R"("outcome":"win","journalled":false,"plan":null}])");
  // The key is matched as text: a day written otherwise is another day.
  EXPECT_EQ(text("daily", "2024-2-5", "trades"), "[]");
}

TEST_F(RecapDetailTest, PlanAnswers) {
  // A plan text of exactly partly or no is taken as it stands, even against a risk flag that says
  // true. "Yes" with a capital is not taken as an answer: it gives yes only when the risk flag is
  // true, and nothing when the flag is unset. An empty text with a false flag gives no.
  struct Case {
    const char* plan;
    std::optional<bool> risk;
    std::optional<std::string_view> answer;
  } cases[] = {{"partly", std::nullopt, "partly"}, {"", false, "no"},        {"", std::nullopt, std::nullopt},
               {"Yes", true, "yes"},               {"Yes", std::nullopt, std::nullopt}, {"no", true, "no"}};
  for (const Case& c : cases) {
    Trade t = trade(1, "2024-02-05 10:00:00");
    t.plan_followed = c.plan;
    t.risk_followed = c.risk;
    EXPECT_EQ(recap_plan_answer(t), c.answer) << c.plan;
  }
}

TEST_F(RecapDetailTest, LateOnlyWhenWrittenAfterItsDueDay) {
  // A daily recap is due on the following day, here the 6th. Writing it on the 7th is late, and
  // writing it on the due day itself is still in time.
  Recap r{.period = "daily", .period_key = "2024-02-05", .notes = "Sized up", .written = "2024-02-07"};
  in_.recaps = {r};
  EXPECT_EQ(detail("daily", "2024-02-05").at("late"), true);
  in_.recaps[0].written = "2024-02-06";
  EXPECT_EQ(detail("daily", "2024-02-05").at("late"), false);
  // Written late but holding nothing: not late.
  in_.recaps[0] = Recap{.period = "daily", .period_key = "2024-02-05", .written = std::nullopt};
  EXPECT_EQ(detail("daily", "2024-02-05").at("late"), false);
}

TEST_F(RecapDetailTest, WeeksAndMonths) {
  in_.recaps = {Recap{.period = "weekly", .period_key = "2024-W06", .focus = "Wait"}};
  const boost::json::object week = detail("weekly", "2024-W06");
  // The week ends on Sunday the 11th and is due three days later. The month below follows the same
  // count, from 29 February to 3 March.
  EXPECT_EQ(week.at("due"), "2024-02-14");
  // All three trades of the fixture fall in this week, yet the weekly detail lists none of them.
  EXPECT_EQ(week.at("trades"), boost::json::array());
  EXPECT_EQ(week.at("previousFocus"), nullptr);
  EXPECT_EQ(week.at("recap").at("focus"), "Wait");
  EXPECT_EQ(week.at("previous"), "2024-W05");
  EXPECT_EQ(week.at("next"), nullptr);  // the current week
  // The current week can be stepped to, but no week after it.
  EXPECT_EQ(text("weekly", "2024-W05", "next"), R"("2024-W06")");
  // 2000-W01 begins on Monday 3 January, so the week before it ends on 2 January 2000 and has its
  // Thursday in 1999.
  EXPECT_EQ(text("weekly", "2000-W01", "previous"), R"("1999-W52")");

  const boost::json::object february = detail("monthly", "2024-02");
  EXPECT_EQ(february.at("due"), "2024-03-03");
  EXPECT_EQ(february.at("previous"), "2024-01");
  EXPECT_EQ(february.at("next"), nullptr);
  // Moving today to 1 March makes March the current month, so February now has a next step.
  in_.today = year{2024} / month{3} / day{1};
  EXPECT_EQ(text("monthly", "2024-02", "next"), R"("2024-03")");
}

TEST_F(RecapDetailTest, TheStoryComesFromTheTeller) {
  // The teller gets the kind and key as asked for together with the span worked out from them, and
  // its value is placed in the detail unchanged. Checking the first day, Monday 5 February, proves
  // that the span belongs to 2024-W06.
  const boost::json::object d = detail("weekly", "2024-W06", [](const GoalInputs&, std::string_view kind,
                                                                 std::string_view key, PeriodSpan span) {
    return boost::json::value{{"kind", kind}, {"key", key}, {"first", span.start == year{2024} / month{2} / day{5}}};
  });
  EXPECT_EQ(json::to_string(d.at("story")), R"({"kind":"weekly","key":"2024-W06","first":true})");
}

TEST_F(RecapDetailTest, PeriodErrors) {
  // Calls recap_detail directly, because the detail helper would record the expected refusal as a
  // test failure.
  EXPECT_EQ(fixtures::error_of(recap_detail(in_, "Weekly", "2024-W06")), "Period must be daily, weekly or monthly");
  EXPECT_EQ(fixtures::error_of(recap_detail(in_, "weekly", "2024-W6")), "Invalid weekly period: 2024-W6");
}

}  // namespace
}  // namespace quillmark::core::goals
