/*
 * Checks the chart data that shape_presentation writes from a map of daily results and a list of
 * trades: running totals over all time, this week and this month, the small spark series, month
 * sums and the return in percent. A helper wraps the call in one object and keeps the text, from
 * which single members are cut, so number format and key order are compared as written. One test
 * passes ready day lists as well and expects unchanged text. The last covers the padding of short
 * series and the spark summaries on their own.
 */
#include "core/dashboard/presentation.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "core/json.h"
#include "core/model.h"

namespace quillmark::core::dashboard {
namespace {

namespace bj = boost::json;
using std::chrono::year;

// Sets day directly, so no date text has to be read. An empty pnl makes a trade without a result.
Trade trade_on(std::string day, std::optional<double> pnl) {
  Trade t;
  t.day = std::move(day);
  t.net_pnl = pnl;
  return t;
}

struct Shaped {
  std::string text;  // the object holding the written keys
  // The 9 is the length of "charts": with its quotes and colon. The cut ends at calendarWeeks, so
  // that key has to follow charts directly.
  std::string charts() const {
    auto from = text.find(R"("charts":)") + 9;
    return text.substr(from, text.find(R"(,"calendarWeeks")") - from);
  }
  // A member of `charts` as written, up to the next member.
  std::string member(std::string_view name, std::string_view next) const {
    std::string c = charts();
    // The first match is the chart line and not the key of the same name inside sparks, because
    // the lines are written before it. The 3 covers two quotes and the colon.
    auto from = c.find("\"" + std::string(name) + "\":") + name.size() + 3;
    // next has to be the key written right after name; the final 1 drops the comma between them.
    return c.substr(from, c.find("\"" + std::string(next) + "\":", from) - from - 1);
  }
};

// The day map and total come in beside the trades and need not agree with them: some tests give a
// map and no trades.
Shaped shape(const DayMap& map, double total, const std::vector<Trade>& trades, Date today, double equity_start,
             bool balance, const CalendarDays* days = nullptr) {
  auto refs = metrics::trade_refs(trades);
  Shaped s;
  json::Writer out(s.text);
  out.begin_object();
  shape_presentation(out, {map, total, refs, today, equity_start, balance, days});
  out.end_object();
  // The members are later cut out by text search, which would not notice broken JSON, so the whole
  // text is parsed once here.
  EXPECT_NO_THROW(bj::parse(s.text));
  return s;
}

TEST(Presentation, DayLinesEquityBarsAndReturn) {
  std::vector<Trade> trades = {trade_on("2025-03-03", 100), trade_on("2025-03-05", -40)};
  auto refs = metrics::trade_refs(trades);
  CalendarDays days = build_calendar_days(refs);
  auto s = shape({{"2025-03-03", 100}, {"2025-03-05", -40}}, 60, trades, year{2025} / 3 / 5, 10000, true, &days);
  // The day objects come from write_day_stats itself, so this test checks where they are placed,
  // not what they hold.
  std::string day3, day5;
  {
    json::Writer w3(day3);
    write_day_stats(w3, days.at("2025-03-03"));
    json::Writer w5(day5);
    write_day_stats(w5, days.at("2025-03-05"));
  }
  const std::string pnl = R"([{"x":"2025-03-03","y":100.0,"day":)" + day3 + R"(},{"x":"2025-03-05","y":60.0,"day":)" +
                          day5 + "}]";
  EXPECT_EQ(s.member("pnl", "equity"), pnl);
  // The line opens on the day before the first trade with the starting equity, then adds the
  // running total: 10000 + 100 = 10100, and 10100 - 40 = 10060.
  EXPECT_EQ(s.member("equity", "today"), R"([{"x":"2025-03-02","y":10000.0,"start":true},{"x":"2025-03-03","y":10100.0,"day":)" +
                                             day3 + R"(},{"x":"2025-03-05","y":10060.0,"day":)" + day5 + "}]");
  // With a single trade today this line stays empty, while the daily spark below still runs from 0
  // to -40.
  EXPECT_EQ(s.member("today", "weekly"), "[]");
  // Both days lie in the week from Monday 3 March and in March, so week and month repeat the full
  // line.
  EXPECT_EQ(s.member("weekly", "monthly"), pnl);
  EXPECT_EQ(s.member("monthly", "sparks"), pnl);
  EXPECT_EQ(s.member("sparks", "monthlyBars"),
            R"({"daily":{"values":[0.0,-40.0],"positive":false},"weekly":{"values":[0.0,100.0,60.0],"positive":true},)"
            R"("monthly":{"values":[0.0,100.0,60.0],"positive":true}})");
  EXPECT_EQ(s.member("monthlyBars", "returnPercent"), R"({"2025-03":60.0})");
  // 60 gained on 10000 is 0.6 percent.
  EXPECT_TRUE(s.charts().ends_with(R"("returnPercent":0.6})"));
}

TEST(Presentation, NoTradesGivesFillersAndFlatSparks) {
  // Only the week and month lines get filler points. Their y is written as a bare 0 where computed
  // figures read 0.0, and their x texts, empty and one space, differ so that they stay two labels.
  auto with_balance = shape({}, 0, {}, year{2025} / 3 / 5, 10000, true);
  EXPECT_EQ(with_balance.charts(),
            R"({"pnl":[],"equity":[],"today":[],"weekly":[{"x":"","y":0},{"x":" ","y":0}],)"
            R"("monthly":[{"x":"","y":0},{"x":" ","y":0}],"sparks":{"daily":{"values":[0.0],"positive":true},)"
            R"("weekly":{"values":[0.0],"positive":true},"monthly":{"values":[0.0],"positive":true}},)"
            R"("monthlyBars":{},"returnPercent":0.0})");
  EXPECT_TRUE(shape({}, 0, {}, year{2025} / 3 / 5, 0, false).charts().ends_with(R"("returnPercent":null})"));
  // A starting equity of zero or less has no return.
  EXPECT_TRUE(shape({}, 0, {}, year{2025} / 3 / 5, 0, true).charts().ends_with(R"("returnPercent":null})"));
}

TEST(Presentation, TodayWeekAndMonthLines) {
  // Wednesday 2025-03-05: the week runs from Monday 3 March, with no end.
  std::vector<Trade> trades = {trade_on("2025-02-28", 5), trade_on("2025-03-05", 12.5),
                               trade_on("2025-03-05", std::nullopt), trade_on("2025-03-05", -20),
                               trade_on("2025-03-12", 7)};
  DayMap map = {{"2025-02-28", 5}, {"2025-03-05", -7.5}, {"2025-03-12", 7}};
  auto s = shape(map, 0, trades, year{2025} / 3 / 5, 0, false);
  // 12 March lies after this week but is still added: -7.5 + 7 = -0.5. The 5 of 28 February is in
  // neither the week nor the month line.
  EXPECT_EQ(s.member("weekly", "monthly"), R"([{"x":"2025-03-05","y":-7.5},{"x":"2025-03-12","y":-0.5}])");
  EXPECT_EQ(s.member("monthly", "sparks"), R"([{"x":"2025-03-05","y":-7.5},{"x":"2025-03-12","y":-0.5}])");
  // The trade without a result adds no point to the daily spark: 0, then 12.5, then 12.5 - 20 =
  // -7.5.
  EXPECT_EQ(s.member("sparks", "monthlyBars"),
            R"({"daily":{"values":[0.0,12.5,-7.5],"positive":false},"weekly":{"values":[0.0,-7.5,-0.5],"positive":false},)"
            R"("monthly":{"values":[0.0,-7.5,-0.5],"positive":false}})");
  // The bars sum each month of the map, so February appears here although the lines leave it out.
  EXPECT_EQ(s.member("monthlyBars", "returnPercent"), R"({"2025-02":5.0,"2025-03":-0.5})");

  // One day this week: led by "Start".
  auto one = shape({{"2025-03-04", 10}}, 0, {}, year{2025} / 3 / 5, 0, false);
  EXPECT_EQ(one.member("weekly", "monthly"), R"([{"x":"Start","y":0},{"x":"2025-03-04","y":10.0}])");
  // The spark brings its own leading 0 and does not take over the "Start" point, or the series
  // would begin with two zeros.
  EXPECT_NE(one.charts().find(R"("weekly":{"values":[0.0,10.0],"positive":true})"), std::string::npos);
}

TEST(Presentation, RunningTotalStaysUnroundedAndOddKeysStayOutOfDatedLines) {
  // "note" sorts after the dates because letters follow digits. The sum there is 1.008, shown as
  // 1.01; adding the rounded points would give 1.0.
  auto s = shape({{"2025-03-03", 0.004}, {"2025-03-04", 0.004}, {"note", 1}}, 0, {}, year{2025} / 3 / 5, 100, true);
  // 0.004 then 0.008: rounded per point, summed unrounded.
  EXPECT_EQ(s.member("pnl", "equity"), R"([{"x":"2025-03-03","y":0.0},{"x":"2025-03-04","y":0.01},{"x":"note","y":1.01}])");
  EXPECT_EQ(s.member("weekly", "monthly"), R"([{"x":"2025-03-03","y":0.0},{"x":"2025-03-04","y":0.01}])");
}

// The snapshot hands over the analytics figures' day lists, which carry each trade's scores:
// the lines and week cells written from them are the text written from the trades alone.
TEST(Presentation, DayListsGiveTheSameTextAsTheTrades) {
  auto journalled = [](std::string day, std::optional<double> pnl, std::string mindset, std::string plan) {
    Trade t = trade_on(std::move(day), pnl);
    t.mindset = std::move(mindset);
    t.plan_followed = std::move(plan);
    return t;
  };
  // The days are out of order and some answers and one result are missing, so the ready lists have
  // to agree with the trades in these cases too.
  std::vector<Trade> trades = {
      journalled("2025-02-27", 30, "calm", "yes"),      journalled("2025-03-03", 100, "tilted", "no"),
      journalled("2025-03-05", 12.5, "hesitant", ""),   journalled("2025-03-03", -7, "", "partly"),
      journalled("2025-03-05", std::nullopt, "calm", "yes"), journalled("2025-03-05", -20, "impulsive", "yes"),
      journalled("", 5, "calm", "no"),                  journalled("2025-03-20", 1.25, "", "")};
  trades[6].date = "4/3/2025 10:00";  // a day key that is no date
  auto refs = metrics::trade_refs(trades);
  const CalendarDays days = build_calendar_days(refs);
  std::string scratch;
  json::Writer analytics(scratch);
  analytics.begin_object();
  const Date today = year{2025} / 3 / 5;
  // Only the returned figures matter; the text in scratch is never read, so its object can stay
  // open.
  const metrics::AnalyticsFigures figures = metrics::write_analytics_members(analytics, refs, {}, {}, today);
  auto write = [&](const std::vector<metrics::DayTradeList>* lists) {
    std::string text;
    json::Writer out(text);
    out.begin_object();
    // Both calls take the map and total from the same figures, so lists is the one input that
    // differs.
    shape_presentation(out, {figures.calendar, figures.total, refs, today, 10000, true, &days, lists});
    out.end_object();
    return text;
  };
  const std::string from_trades = write(nullptr);
  EXPECT_EQ(write(&figures.rows.daily_trades), from_trades);
  // Today's line and scored week cells are in the text compared.
  EXPECT_NE(from_trades.find(R"("daily":{"values":[0.0,12.5,-7.5],"positive":false})"), std::string::npos);
  // 1 February 2025 is a Saturday, which puts the 27th in the fifth calendar row of its month,
  // hence the key 2025-02:5.
  EXPECT_NE(from_trades.find(R"("2025-02:5":{"days":["2025-02-27"],"pnl":30.0,"tradeCount":1,"scores":)"),
            std::string::npos);
}

TEST(Presentation, PadAndSparkHelpers) {
  // The third field marks points that were added as padding. A single point gets one in front, and
  // two points are left as they are.
  EXPECT_EQ(pad_short_series({}), (std::vector<ChartPoint>{{"", 0, true}, {" ", 0, true}}));
  EXPECT_EQ(pad_short_series({{"2025-03-03", 5}}), (std::vector<ChartPoint>{{"Start", 0, true}, {"2025-03-03", 5}}));
  std::vector<ChartPoint> two = {{"a", 1}, {"b", -2}};
  EXPECT_EQ(pad_short_series(two), two);
  std::vector<ChartPoint> with_nan = {{"a", -3}, {"b", NAN}};
  Spark s = spark_summary(std::span<const ChartPoint>(with_nan));
  // A leading 0 is added and NaN becomes 0. The last value decides the sign, so this series ends
  // at 0 and counts as positive despite the -3.
  EXPECT_EQ(s.values, (std::vector<double>{0.0, -3, 0}));
  EXPECT_TRUE(s.positive);
  std::vector<double> values = {1, NAN};
  // Given plain values, a NaN at the end is not read as 0 and the result is not positive, unlike
  // the points above.
  EXPECT_FALSE(spark_summary(std::span<const double>(values)).positive);
}

}  // namespace
}  // namespace quillmark::core::dashboard
