/*
 * Checks how months are cut into weeks and written twice, by month and week number and by the days
 * they hold. `build_calendar_weeks` draws on two sources: the day map gives a week its days and
 * P&L, the trades give its count and scores, so a week can have trades and no days. Months come
 * from the trades and from today. The tests parse the JSON, and look at the raw text where the
 * form of a number matters.
 */
#include "core/dashboard/calendar_weeks.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "core/json.h"
#include "core/model.h"

namespace quillmark::core::dashboard {
namespace {

namespace bj = boost::json;
using std::chrono::year;

Trade trade_on(std::string day, std::optional<double> pnl) {
  Trade t;
  t.day = std::move(day);
  t.net_pnl = pnl;
  return t;
}

// The weeks are written as members, so the object is opened and closed around them here. `text`,
// when given, receives the JSON before parsing.
bj::object weeks(const DayMap& map, const std::vector<Trade>& trades, Date today, std::string* text = nullptr) {
  auto refs = metrics::trade_refs(trades);
  std::string s;
  json::Writer out(s);
  out.begin_object();
  build_calendar_weeks(out, map, refs, today);
  out.end_object();
  if (text) *text = s;
  return bj::parse(s).as_object();
}

// A Boost.JSON object keeps its members in the order they were read, so comparing these keys also
// checks the order of writing.
std::vector<std::string> keys(const bj::object& o) {
  std::vector<std::string> k;
  for (const auto& kv : o) k.emplace_back(kv.key());
  return k;
}

TEST(CalendarWeeks, EmptyMonthHasEveryWeekAndOneEmptyGroup) {
  std::string text;
  auto o = weeks({}, {}, year{2025} / 3 / 5, &text);
  const auto& cw = o.at("calendarWeeks").as_object();
  // March 2025 needs six weeks: the 1st and 2nd are a weekend, four full weeks follow, and the
  // 31st is a Monday. Today's month is listed even without trades.
  EXPECT_EQ(keys(cw), (std::vector<std::string>{"2025-03:1", "2025-03:2", "2025-03:3", "2025-03:4", "2025-03:5",
                                                "2025-03:6"}));
  // Checked in the text because the forms differ: the P&L of a week without days is the integer 0,
  // the scores are 0.0.
  EXPECT_NE(text.find(R"("2025-03:6":{"days":[],"pnl":0,"tradeCount":0,"scores":{"tiltScore":0.0,)"
                      R"("disciplineScore":0.0,"overallScore":0.0}})"),
            std::string::npos);
  const auto& groups = o.at("weekGroups").as_object();
  // A group's key is made of its days, so the six weeks without days all fall on the key "".
  EXPECT_EQ(keys(groups), std::vector<std::string>{""});
  EXPECT_EQ(groups.at(""), cw.at("2025-03:6"));
}

TEST(CalendarWeeks, WeeksRunMondayToSundayWithinTheMonth) {
  // March 2025 starts on a Saturday; June 2025 on a Sunday.
  std::vector<Trade> trades = {trade_on("2025-03-02", 1),  trade_on("2025-03-03", 100), trade_on("2025-03-05", -40),
                               trade_on("2025-03-05", std::nullopt), trade_on("2025-03-31", 2),
                               trade_on("2025-06-01", 3),  trade_on("2025-06-02", 4)};
  DayMap map = {{"2025-03-02", 1}, {"2025-03-03", 100}, {"2025-03-05", -40}, {"2025-03-31", 2},
                {"2025-06-01", 3}, {"2025-06-02", 4}};
  auto o = weeks(map, trades, year{2025} / 6 / 10);
  const auto& cw = o.at("calendarWeeks").as_object();
  EXPECT_EQ(cw.at("2025-03:1").at("days"), bj::parse(R"(["2025-03-02"])"));
  EXPECT_EQ(cw.at("2025-03:2").at("days"), bj::parse(R"(["2025-03-03","2025-03-05"])"));
  EXPECT_EQ(cw.at("2025-03:2").at("pnl").as_double(), 60.0);
  // The trade without P&L on the 5th counts as well, though it adds nothing to 100 - 40 = 60.
  EXPECT_EQ(cw.at("2025-03:2").at("tradeCount").as_int64(), 3);
  EXPECT_EQ(cw.at("2025-03:6").at("days"), bj::parse(R"(["2025-03-31"])"));
  EXPECT_EQ(cw.at("2025-06:1").at("days"), bj::parse(R"(["2025-06-01"])"));
  EXPECT_EQ(cw.at("2025-06:2").at("days"), bj::parse(R"(["2025-06-02"])"));
  // June needs six weeks too: the 1st is a Sunday and stands alone, and the 30th is a Monday.
  EXPECT_EQ(cw.size(), 6u + 6u);  // no April or May
  EXPECT_FALSE(cw.contains("2025-04:1"));
  const auto& groups = o.at("weekGroups").as_object();
  // The key is the week's days joined by commas.
  EXPECT_EQ(groups.at("2025-03-03,2025-03-05"), cw.at("2025-03:2"));
  // Empty weeks share "" at the place of the first one, holding the last.
  EXPECT_EQ(keys(groups), (std::vector<std::string>{"2025-03-02", "2025-03-03,2025-03-05", "", "2025-03-31",
                                                    "2025-06-01", "2025-06-02"}));
  EXPECT_EQ(groups.at(""), cw.at("2025-06:6"));
}

TEST(CalendarWeeks, TradesWithoutACalendarDayStillCountAndScore) {
  auto scored = [](const char* mindset, const char* plan) {
    Trade t = trade_on("2025-03-11", 10);
    t.outcome = Outcome::Win;
    t.mindset = mindset;
    t.plan_followed = plan;
    return t;
  };
  // Overall scores 65, 100 and 30, none of their days in the day map.
  std::vector<Trade> trades = {scored("calm", "no"), scored("calm", "yes"), scored("tilted", "no"),
                               trade_on("2025-01-20", 1), trade_on("undated", 1)};
  // With an empty day map, what the weeks show here can come from the trades alone. "undated"
  // belongs to no month and adds no week.
  auto o = weeks({}, trades, year{2025} / 3 / 5);
  const auto& week = o.at("calendarWeeks").at("2025-03:3").as_object();
  EXPECT_EQ(week.at("days"), bj::array{});
  // Read as an integer: a sum over days would be a double, as in the test above, and `as_int64`
  // would then throw.
  EXPECT_EQ(week.at("pnl").as_int64(), 0);
  EXPECT_EQ(week.at("tradeCount").as_int64(), 3);
  // The week's score is the mean of its trades: (65 + 100 + 30) / 3.
  EXPECT_EQ(week.at("scores").at("overallScore").as_double(), 65.0);
  EXPECT_EQ(week.at("scores").at("tiltScore").as_double(), 67.0);  // 200 / 3
  // January and March are walked, February is not.
  const auto& cw = o.at("calendarWeeks").as_object();
  // One trade on 20 January is enough to list the month. January 2025 starts on a Wednesday, so
  // that Monday opens week 4.
  EXPECT_TRUE(cw.contains("2025-01:1"));
  EXPECT_FALSE(cw.contains("2025-02:1"));
  EXPECT_EQ(cw.at("2025-01:4").at("tradeCount").as_int64(), 1);
}

}  // namespace
}  // namespace quillmark::core::dashboard
