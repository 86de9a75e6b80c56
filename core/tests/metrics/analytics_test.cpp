/*
 * Checks the payload that build_analytics makes from trades, journal entries and strategies,
 * mostly by comparing the written JSON text exactly. A test makes trades with on, changes the
 * members it cares about and sends them through build or payload, which share one fixed today;
 * payload also parses the text, so that single members can be looked up. Since text is compared,
 * member order, rounding and the difference between 0, 0.0 and null are part of what is held. The
 * last test compares the typed rows of the result with the parsed text.
 */
#include "core/metrics/analytics.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/model.h"

namespace bj = boost::json;
using namespace quillmark::core;
using namespace quillmark::core::metrics;
using namespace std::chrono;

namespace {

// A fixed today keeps the day, week, month and 30/90-day windows the same on each run. The 30-day
// window, for example, reaches back to 2024-05-01 with that day included.
constexpr year_month_day kToday = 2024y / May / 31;

// A long trade on `day` with a broker net P&L; its outcome follows the sign of the P&L.
Trade on(std::string day, double pnl) {
  // The date text stays empty, so output rows show the day in its place. The day is not checked
  // here, which lets tests pass in days such as "bad" or "2024-02-30".
  Trade t;
  t.side = "Long";
  t.net_pnl = pnl;
  t.day = std::move(day);
  return t;
}

// Returns the whole result, for tests that need the text, the totals or the typed rows. Those rows
// point at the trades passed in, so a test that reads them must keep its vector alive.
AnalyticsPayload build(const std::vector<Trade>& trades, const std::vector<JournalEntry>& journal = {},
                       const std::vector<Strategy>& strategies = {}, const DayRowExtras& extras = {}) {
  return build_analytics(trades, journal, strategies, kToday, extras);
}

// Builds and parses in one step. The object is returned by value, so it stays usable after the
// payload and its text are gone; on a parse failure the message shows the text.
bj::object payload(const std::vector<Trade>& trades, const std::vector<JournalEntry>& journal = {},
                   const std::vector<Strategy>& strategies = {}) {
  auto p = build(trades, journal, strategies);
  auto parsed = json::parse(p.json);
  EXPECT_TRUE(parsed) << p.json;
  return parsed->as_object();
}

Strategy strategy(std::string name, std::vector<std::string> confluences = {}) {
  Strategy s;
  s.name = std::move(name);
  s.confluences = std::move(confluences);
  return s;
}

// Uses the project's own number format, so a comparison also pins the kind of number: a double
// reads "4.0", an integer "1".
std::string text(const bj::value& v) { return json::to_string(v); }

// Boost.JSON objects keep insertion order, so the list gives the order in which the payload wrote
// its members.
std::vector<std::string> keys_of(const bj::object& o) {
  std::vector<std::string> out;
  for (const auto& m : o) out.emplace_back(m.key());
  return out;
}

const std::string kZeroScores = R"({"tiltScore":0.0,"disciplineScore":0.0,"overallScore":0.0})";

}  // namespace

TEST(Analytics, EmptyInputsGiveTheWholePayload) {
  // With no trades the three periods are identical: zero scores, no day keys and no trend.
  std::string empty_period = R"({"scores":)" + kZeroScores + R"(,"keys":[],"trend":null})";
  // Rates and day averages that have nothing to divide by are null, while money texts read "0.00"
  // and the profit factor is the number 0.0. Raw string pieces are joined by the compiler, so the
  // expected text holds no line breaks.
  std::string expected =
      R"({"locked":false,"winRate":null,"stats":{"total":"0.00","daily":"0.00","weekly":"0.00","monthly":"0.00"},)"
      R"("statsRaw":{"total":0.0,"daily":0.0,"weekly":0.0,"monthly":0.0},"analytics":{"totalTrades":0,)"
      R"("allTrades":0,"excludedTrades":0,"tradingDays":0,"wins":0,"losses":0,"breakeven":0,"greenDays":0,)"
      R"("flatDays":0,"redDays":0,"profitFactor":0.0,"avgWin":"0.00","avgLoss":"0.00","largestWin":"0.00",)"
      R"("largestLoss":"0.00","grossProfit":"0.00","grossLoss":"0.00","maxDrawdown":"0.00","bestDay":"0.00",)"
      R"("worstDay":"0.00","avgGreenDay":null,"avgRedDay":null,"currentStreak":0,"currentStreakType":"",)"
      R"("longestWinStreak":0,"longestLossStreak":0,"longTrades":0,"longWins":0,"longPnl":"0.00",)"
      R"("longWinRate":null,"longLosses":0,"shortTrades":0,"shortWins":0,"shortPnl":"0.00","shortWinRate":null,)"
      R"("shortLosses":0},"calendarTrades":{},"dayOutcomes":{},"dailyTrades":{},"reviewTrades":[],)"
      R"("breakdowns":{"sm":{},"sy":{}},"strategyStats":{},"journalData":{"dailyJournalMap":{},"emotionStats":[],)"
      R"("globalScores":)" +
      kZeroScores + R"(,"periods":{"all":)" + empty_period + R"(,"30":)" + empty_period + R"(,"90":)" +
      empty_period + "}}}";
  auto p = build({});
  EXPECT_EQ(p.json, expected);
  EXPECT_EQ(p.total, 0.0);
  EXPECT_TRUE(p.calendar.empty());
  EXPECT_TRUE(p.setups.empty());
}

TEST(Analytics, HeadlineFigures) {
  // "Sell" has to count as a short trade, which leaves 100 and -40 on the long side: a long P&L of
  // 60.00 and a long win rate of 50.0.
  Trade shorted = on("2024-05-30", 60);
  shorted.side = "Sell";
  auto p = payload({on("2024-05-28", 100), on("2024-05-29", -40), shorted});
  const auto& a = p.at("analytics").as_object();
  // Two wins in three trades give 66.7. Gains of 160 over losses of 40 give a profit factor of
  // 4.0.
  EXPECT_EQ(text(p.at("winRate")), "66.7");
  EXPECT_EQ(text(a.at("profitFactor")), "4.0");
  // The running total goes 100, 60, 120, so the deepest fall from a peak is 40. The average loss
  // keeps its minus sign, while the gross loss is written as a positive amount.
  for (auto [key, value] : std::initializer_list<std::pair<const char*, const char*>>{
           {"avgWin", "80.00"}, {"avgLoss", "-40.00"}, {"largestWin", "100.00"}, {"largestLoss", "-40.00"},
           {"grossProfit", "160.00"}, {"grossLoss", "40.00"}, {"maxDrawdown", "40.00"}, {"bestDay", "100.00"},
           {"worstDay", "-40.00"}, {"longPnl", "60.00"}, {"shortPnl", "60.00"}, {"currentStreakType", "win"}})
    EXPECT_EQ(a.at(key).as_string(), value) << key;
  // The order is win, loss, win, so no streak is longer than one and the current one is the last
  // win.
  EXPECT_EQ(text(a.at("currentStreak")), "1");
  EXPECT_EQ(text(a.at("longestWinStreak")), "1");
  EXPECT_EQ(text(a.at("longestLossStreak")), "1");
  EXPECT_EQ(text(a.at("avgGreenDay")), "80.0");
  EXPECT_EQ(text(a.at("avgRedDay")), "-40.0");
  EXPECT_EQ(text(a.at("longWinRate")), "50.0");
  EXPECT_EQ(text(a.at("shortTrades")), "1");
  // Nothing falls on today, 31 May, so the daily figure is zero, while 28 to 30 May lie inside
  // both the week and the month.
  EXPECT_EQ(text(p.at("stats")), R"({"total":"120.00","daily":"0.00","weekly":"120.00","monthly":"120.00"})");
  EXPECT_EQ(text(p.at("statsRaw")), R"({"total":120.0,"daily":0.0,"weekly":120.0,"monthly":120.0})");

  // Gains without a loss, or a loss too small to weigh, read as infinite.
  EXPECT_EQ(payload({on("2024-05-28", 5)}).at("analytics").at("profitFactor").as_string(), "\u221E");
  // The plain quotient would be 500 / 0.5 = 1000, yet the infinity sign is expected.
  EXPECT_EQ(payload({on("2024-05-28", 500), on("2024-05-29", -0.5)}).at("analytics").at("profitFactor").as_string(),
            "\u221E");
  // The drawdown runs from a peak that starts at zero.
  EXPECT_EQ(payload({on("2024-05-28", -50)}).at("analytics").at("maxDrawdown").as_string(), "50.00");
}

TEST(Analytics, StreaksSkipBreakevenTrades) {
  // The override beats the sign of the P&L: a gain of 3 still counts as breakeven.
  Trade even = on("2024-05-02", 3);
  even.outcome_override = "breakeven";
  // Win, breakeven, win reads as a streak of two, since the middle trade neither extends nor ends
  // it.
  auto a = payload({on("2024-05-01", 10), even, on("2024-05-03", 10)}).at("analytics");
  EXPECT_EQ(text(a.at("currentStreak")), "2");
  EXPECT_EQ(text(a.at("breakeven")), "1");
  // One win followed by two losses: the current streak is the two losses, and the longest win
  // streak stays at one.
  a = payload({on("2024-05-01", 10), on("2024-05-02", -1), on("2024-05-03", -1)}).at("analytics");
  EXPECT_EQ(text(a.at("currentStreak")), "2");
  EXPECT_EQ(a.at("currentStreakType").as_string(), "loss");
  EXPECT_EQ(text(a.at("longestWinStreak")), "1");
  EXPECT_EQ(text(a.at("longestLossStreak")), "2");
}

// A day's outcome comes from its summed P&L and the smallest breakeven band among its trades, with
// the band given in cents. It does not follow the trades' own outcomes: the -0.31 trade is marked
// breakeven below, but its day is a loss.
TEST(Analytics, DayOutcomesAgainstTheSmallestBand) {
  auto banded = [](std::string day, double pnl, std::int64_t band) {
    Trade t = on(std::move(day), pnl);
    t.breakeven_band_cents = band;
    t.outcome = pnl > 0.5 ? Outcome::Win : Outcome::Breakeven;
    return t;
  };
  // A band of 50 means 0.50, so 0.30 is flat and 0.51 is a win. The two trades of 3 May cancel to
  // zero, which is flat even under the smaller band of 0. With a band of 30, -0.31 is a loss while
  // -0.30 is still flat, because the limit itself belongs to the band.
  auto p = payload({banded("2024-05-01", 0.30, 50), banded("2024-05-02", 0.51, 50), banded("2024-05-03", 0.2, 0),
                    banded("2024-05-03", -0.2, 70), banded("2024-05-04", -0.31, 30), banded("2024-05-05", -0.30, 30)});
  EXPECT_EQ(text(p.at("dayOutcomes")),
            R"({"2024-05-01":"breakeven","2024-05-02":"win","2024-05-03":"breakeven","2024-05-04":"loss",)"
            R"("2024-05-05":"breakeven"})");
  const auto& a = p.at("analytics");
  EXPECT_EQ(text(a.at("greenDays")), "1");
  EXPECT_EQ(text(a.at("flatDays")), "3");
  EXPECT_EQ(text(a.at("redDays")), "1");
  // Six trades fall on five different days, and the green, flat and red days add up to the same
  // five.
  EXPECT_EQ(text(a.at("tradingDays")), "5");
}

TEST(Analytics, TodayWeekAndMonth) {
  // One trade of 10 on the given day, so each figure shows simply whether that day is inside its
  // window.
  auto stats = [](std::string day) { return text(payload({on(std::move(day), 10)}).at("stats")); };
  EXPECT_EQ(stats("2024-05-31"), R"({"total":"10.00","daily":"10.00","weekly":"10.00","monthly":"10.00"})");
  // Seven days before today is still in the week; 23 May, one day earlier, is not.
  EXPECT_EQ(stats("2024-05-24"), R"({"total":"10.00","daily":"0.00","weekly":"10.00","monthly":"10.00"})");
  EXPECT_EQ(stats("2024-05-23"), R"({"total":"10.00","daily":"0.00","weekly":"0.00","monthly":"10.00"})");
  // A later day counts for the week, which has no upper end here, but June is not the current
  // month.
  EXPECT_EQ(stats("2024-06-02"), R"({"total":"10.00","daily":"0.00","weekly":"10.00","monthly":"0.00"})");
  // The month is matched together with its year, so May of the year before adds to the total only.
  EXPECT_EQ(stats("2023-05-31"), R"({"total":"10.00","daily":"0.00","weekly":"0.00","monthly":"0.00"})");
}

TEST(Analytics, TradesOffTheCalendarAreListedNotCounted) {
  // With no day set, the row is filed under the date text, "13/05/2024".
  Trade slashed = on("", 25);
  slashed.date = "13/05/2024";
  Trade no_such_day = on("2024-02-30", 5);
  Trade unresolved = on("2024-05-01", 0);
  // A trade without a P&L is excluded even though its day is valid. It is listed with a null P&L
  // and the flag "pnl-review-required".
  unresolved.net_pnl.reset();
  unresolved.symbol = "NQ";
  auto p = payload({slashed, no_such_day, unresolved, on("2024-05-01", 7)});
  const auto& a = p.at("analytics");
  // Of four trades only the last has both a real calendar day and a P&L, so it alone reaches the
  // totals and the calendar. The daily lists still hold all four.
  EXPECT_EQ(text(a.at("totalTrades")), "1");
  EXPECT_EQ(text(a.at("allTrades")), "4");
  EXPECT_EQ(text(a.at("excludedTrades")), "3");
  EXPECT_EQ(p.at("stats").at("total").as_string(), "7.00");
  EXPECT_EQ(keys_of(p.at("dailyTrades").as_object()),
            (std::vector<std::string>{"13/05/2024", "2024-02-30", "2024-05-01"}));
  EXPECT_EQ(text(p.at("calendarTrades")), R"({"2024-05-01":7.0})");
  EXPECT_EQ(text(p.at("reviewTrades")),
            R"([{"rowIndex":0,"symbol":"","date":"13/05/2024","flags":["invalid-date"],"pnl":25.0},)"
            R"({"rowIndex":0,"symbol":"","date":"2024-02-30","flags":["invalid-date"],"pnl":5.0},)"
            R"({"rowIndex":0,"symbol":"NQ","date":"2024-05-01","flags":["pnl-review-required"],"pnl":null}])");
  // Rows keep the input order within a day, so the first row of 1 May is the trade without a P&L.
  // Its outcome is null too and does not turn into breakeven.
  const auto& row = p.at("dailyTrades").at("2024-05-01").at(0);
  EXPECT_TRUE(row.at("pnl").is_null());
  EXPECT_TRUE(row.at("outcome").is_null());

  // A stored flag stays first; "invalid-date" is not listed twice.
  Trade flagged = on("2024-02-30", 5);
  // An empty side adds "unknown-side" after the stored flag, and the impossible day adds
  // "invalid-date" last.
  flagged.side = "";
  flagged.flags = {"missing-symbol"};
  Trade already = on("x", 5);
  already.flags = {"invalid-date", "missing-symbol"};
  auto review = payload({flagged, already}).at("reviewTrades");
  EXPECT_EQ(text(review.at(0).at("flags")), R"(["missing-symbol","unknown-side","invalid-date"])");
  EXPECT_EQ(text(review.at(1).at("flags")), R"(["invalid-date","missing-symbol"])");
}

TEST(Analytics, DayRowsExtendTheTradeObject) {
  // This trade has stored members that the row shows differently: the side "buy" becomes "Long",
  // and the empty thesis is filled from the entry thesis. The symbol keeps its spaces in the row.
  Trade t = on("2024-03-05", 42.5);
  t.row_index = 9;
  t.entry_time = "2024-03-05 09:31:00";
  t.date = "2024-03-05 09:31:00";
  t.side = "buy";
  t.symbol = " ES ";
  t.entry = 4500.25;
  t.exit = 4501;
  t.initial_stop = 4499.25;
  t.qty = 2;
  t.entry_thesis = "Gap fill";
  t.plan_followed = "yes";
  Trade forex = on("2024-03-06", -3);
  forex.symbol = "EURUSD";
  forex.entry = 1.08345;
  forex.exit = 1.0834567;
  // With both texts present, the trade's own thesis wins over the entry thesis.
  forex.thesis = "Own words";
  forex.entry_thesis = "Other words";
  Trade bare = on("2024-03-06", 1);
  bare.symbol = "ES";
  // An entry time made of a date alone must not count as having a time.
  bare.entry_time = "2024-03-06";
  Trade no_prices = on("2024-03-06", 1);
  no_prices.symbol = "CL";

  // The callback adds members to the row while it is being written, so its key comes last, after
  // the computed ones.
  auto p = build({t, forex, bare, no_prices}, {}, {}, [](json::Writer& out, const Trade& trade) {
    out.key("accountId").string(trade.account.empty() ? "none" : trade.account);
  });
  auto days = json::parse(p.json)->at("dailyTrades").as_object();
  const auto& row = days.at("2024-03-05").at(0).as_object();

  // The row must open with the members of trade_to_json in their order, followed by eleven
  // computed keys and the one from the callback. At 60 members in total, the trade's own object
  // makes up 48, so a member added to either side changes this count.
  std::vector<std::string> expected_keys = keys_of(trade_to_json(t));
  for (const char* k : {"pnl", "size", "entryPrice", "exitPrice", "scores", "journalled", "hasTime", "realizedR",
                        "plannedRR", "stopWarning", "priceDecimals", "accountId"})
    expected_keys.emplace_back(k);
  EXPECT_EQ(keys_of(row), expected_keys);
  EXPECT_EQ(row.size(), 60u);

  EXPECT_EQ(row.at("date").as_string(), "2024-03-05 09:31:00");
  EXPECT_EQ(row.at("side").as_string(), "Long");
  EXPECT_EQ(row.at("symbol").as_string(), " ES ");
  EXPECT_EQ(row.at("thesis").as_string(), "Gap fill");
  EXPECT_EQ(text(row.at("flags")), "[]");
  EXPECT_EQ(row.at("outcome").as_string(), "win");
  EXPECT_EQ(text(row.at("pnl")), "42.5");
  EXPECT_EQ(text(row.at("size")), "2.0");
  EXPECT_EQ(text(row.at("entryPrice")), "4500.25");
  EXPECT_EQ(text(row.at("exitPrice")), "4501.0");
  // The overall score of 65 fits 35 points for full discipline, 30 for a winning trade and none
  // for tilt.
  EXPECT_EQ(text(row.at("scores")), R"({"tiltScore":0.0,"disciplineScore":100.0,"overallScore":65.0})");
  EXPECT_EQ(row.at("journalled").as_bool(), true);
  EXPECT_EQ(row.at("hasTime").as_bool(), true);
  // The move from 4500.25 to 4501 is 0.75 and the initial stop is 1.00 away, so the result is 0.75
  // R. No target is set, which leaves the planned ratio null.
  EXPECT_EQ(text(row.at("realizedR")), "0.75");
  EXPECT_TRUE(row.at("plannedRR").is_null());
  EXPECT_TRUE(row.at("stopWarning").is_null());
  EXPECT_EQ(text(row.at("priceDecimals")), "2");
  EXPECT_EQ(row.at("accountId").as_string(), "none");

  const auto& next = days.at("2024-03-06").as_array();
  EXPECT_EQ(next.at(0).at("thesis").as_string(), "Own words");
  EXPECT_EQ(next.at(0).at("side").as_string(), "Long");
  // The exit 1.0834567 has seven decimals, but the shown precision stops at five.
  EXPECT_EQ(text(next.at(0).at("priceDecimals")), "5");
  EXPECT_EQ(next.at(1).at("date").as_string(), "2024-03-06");
  EXPECT_EQ(next.at(1).at("hasTime").as_bool(), false);
  EXPECT_EQ(next.at(1).at("journalled").as_bool(), false);
  EXPECT_EQ(text(next.at(1).at("priceDecimals")), "2");  // shares " ES "'s entry
  EXPECT_EQ(text(next.at(2).at("priceDecimals")), "2");
}

// The day row writes the stored members itself: where the shown values are the stored
// ones, its text up to "pnl" is the trade's own object, byte for byte, with every kind of
// member and texts that need escapes.
TEST(Analytics, DayRowTextStartsWithTheTradeObject) {
  // The side is already "Long" and both date and thesis are filled, so the row has nothing to
  // replace and the two texts can be equal. Changing one of these could make the row differ for a
  // proper reason.
  Trade t = on("2024-03-05", 12.5);
  t.row_index = 77;
  t.trade_id = "id-\"quoted\"";
  t.date = "2024-03-05 09:31:00";
  t.symbol = "ES\\\n";
  t.qty = 3;
  t.entry = 4500.125;
  // JSON has no NaN or infinity, so the row writer and the trade writer have to agree on what they
  // put there; the infinite exit quality tests the same.
  t.fees = std::nan("");
  t.setup = "Break\tout";
  t.notes = "bell \x07 and \xC3\xA9";
  t.thesis = "Own words";
  t.entry_quality = 4.5;
  t.exit_quality = INFINITY;
  t.risk_followed = false;
  t.confluences = {"VWAP", "a\"b"};
  // The fills are given as ready JSON text, which both writers must output alike.
  t.fills = json::SharedValue::from_text(R"([{"qty":1,"price":4500.125}])");
  t.mistakes = {"late"};
  t.flags = {"manual \"flag\""};
  t.initial_stop = 4499.0;
  t.outcome_override = "not_breakeven";
  t.outcome = Outcome::Win;
  t.breakeven_band_cents = 0;
  auto p = build({t});
  std::string own = trade_to_json_text(t);
  // Dropping the closing brace leaves a prefix that the row continues with its computed members.
  own.pop_back();
  // The row index is the first member, so this finds the start of the row. The daily lists are
  // written before the review list, so the first match is the day row even if the trade is also up
  // for review.
  auto at = p.json.find(R"({"rowIndex":77,)");
  ASSERT_NE(at, std::string::npos);
  // The added 7 is the length of the text ,"pnl": that must follow directly.
  EXPECT_EQ(p.json.substr(at, own.size() + 7), own + R"(,"pnl":)");
}

// Precision is shared by the trades of one symbol and lies between two and five decimals. Whole
// prices still give 2, 1.234 gives 3, and finer ones are cut off at 5.
TEST(Analytics, PriceDecimalsFollowTheFinestPrice) {
  struct Case {
    std::vector<double> prices;
    int decimals;
  };
  const Case cases[] = {{{100}, 2}, {{100.5}, 2}, {{4500.25, 4501}, 2}, {{1.234}, 3}, {{1.08345}, 5},
                        {{1.0834567}, 5}, {{0.0000001}, 5}, {{1e21}, 2}};
  for (const auto& c : cases) {
    std::vector<Trade> trades;
    for (double price : c.prices) {
      trades.push_back(on("2024-05-01", 1));
      // The common symbol puts the prices of a case in one group; with 4500.25 and 4501 the
      // quarter decides. Setting only the target shows that it counts as a price as well.
      trades.back().symbol = "X";
      trades.back().target = price;
    }
    auto row = payload(trades).at("dailyTrades").at("2024-05-01").at(0);
    EXPECT_EQ(row.at("priceDecimals").as_int64(), c.decimals) << c.prices.front();
  }
}

TEST(Analytics, SetupAndSymbolBreakdowns) {
  // Setup names are trimmed before grouping, so " Breakout " and "Breakout" become one group and a
  // blank one becomes "(untagged)". Symbols are not trimmed: "ES" and "ES " stay apart, and an
  // empty one is shown as "--".
  Trade a = on("2024-05-01", 100);
  a.setup = " Breakout ";
  a.symbol = "ES";
  Trade b = on("2024-05-02", -40);
  b.setup = "Breakout";
  b.symbol = "ES ";
  Trade c = on("2024-05-03", 0);
  c.setup = " ";
  // The bad day keeps this trade out of the groups, which is why Breakout counts two trades and
  // not three.
  Trade d = on("bad", 10);
  d.setup = "Breakout";
  auto p = build({a, b, c, d});
  auto breakdowns = json::parse(p.json)->at("breakdowns");
  // Groups come out sorted by name, not in input order: "(" sorts before "B", and "-" before "E".
  EXPECT_EQ(keys_of(breakdowns.at("sm").as_object()), (std::vector<std::string>{"(untagged)", "Breakout"}));
  // Gains of 100 against losses of 40 give a profit factor of 2.5 and a net P&L of 60.
  EXPECT_EQ(text(breakdowns.at("sm").at("Breakout")),
            R"({"trades":2,"count":2,"wins":1,"losses":1,"breakeven":0,"pnl":60.0,"gw":100.0,"gl":40.0,)"
            R"("wr":50.0,"pf":2.5})");
  // With neither gains nor losses the factor is the integer 0, unlike the 0.0 in the headline
  // figures.
  EXPECT_EQ(text(breakdowns.at("sm").at("(untagged)").at("pf")), "0");
  EXPECT_EQ(keys_of(breakdowns.at("sy").as_object()), (std::vector<std::string>{"--", "ES", "ES "}));
  ASSERT_EQ(p.setups.size(), 2u);
  EXPECT_EQ(p.setups.at("Breakout").trades, 2u);
  EXPECT_EQ(p.total, 60.0);
  // A day that nets to zero still has its calendar entry.
  EXPECT_EQ(p.calendar, (std::map<std::string, double>{{"2024-05-01", 100}, {"2024-05-02", -40}, {"2024-05-03", 0}}));
}

TEST(Analytics, StrategyStatistics) {
  auto trade = [](double pnl, std::string side, std::vector<std::string> confluences) {
    Trade t = on("2024-05-01", pnl);
    t.setup = "Breakout";
    t.side = std::move(side);
    t.confluences = std::move(confluences);
    return t;
  };
  std::vector<Trade> trades{trade(100, "Long", {}), trade(-50, "Short", {})};
  Trade lower = trade(1000, "Long", {});
  // Setup names are matched with their case, so this 1000 must not reach the figures of
  // "Breakout".
  lower.setup = "breakout";
  trades.push_back(lower);
  std::vector<Strategy> strategies{strategy("Breakout", {"VWAP"}),
                                   strategy("Idle", {"Trend", "Volume"})};
  auto s = payload(trades, {}, strategies).at("strategyStats");
  // Net 50 over two trades gives an expectancy of 25. The average loss is positive here, unlike in
  // the headline figures, and no trade has confluences, so there is no lift to show.
  EXPECT_EQ(text(s.at("Breakout")),
            R"({"n":2,"wins":1,"losses":1,"be":0,"netPnl":50.0,"pf":2.0,"wr":50.0,"avgWin":100.0,"avgLoss":50.0,)"
            R"("expectancy":25.0,"longPercent":50.0,"longs":1,"shorts":1,"longPnl":100.0,"shortPnl":-50.0,)"
            R"("confStats":[{"name":"VWAP","count":0,"lift":null}],"hasConfData":false})");
  // A strategy without trades is still listed. Its P&L sums are written -0.0 but its averages 0.0,
  // and the exact text holds that sign.
  EXPECT_EQ(text(s.at("Idle")),
            R"({"n":0,"wins":0,"losses":0,"be":0,"netPnl":-0.0,"pf":0,"wr":null,"avgWin":0.0,"avgLoss":0.0,)"
            R"("expectancy":0.0,"longPercent":0.0,"longs":0,"shorts":0,"longPnl":-0.0,"shortPnl":-0.0,)"
            R"("confStats":[{"name":"Trend","count":0,"lift":null},{"name":"Volume","count":0,"lift":null}],)"
            R"("hasConfData":false})");

  // Three wins and a loss with the confluence against one win and three losses without.
  trades.clear();
  for (double p : {10, 10, 10, -10}) trades.push_back(trade(p, "Long", {"Trend", "VWAP"}));
  for (double p : {10, -10, -10, -10}) trades.push_back(trade(p, "Long", {"VWAP"}));
  strategies = {strategy("Breakout", {"Trend", "VWAP", "trend"})};
  auto conf = payload(trades, {}, strategies).at("strategyStats").at("Breakout");
  // Lift is the win rate with the confluence minus the rate without it: 75 - 25 = 50 for "Trend".
  // "VWAP" is on all eight trades, so there is no other group to compare with, and "trend" matches
  // none because case counts.
  EXPECT_EQ(text(conf.at("confStats")),
            R"([{"name":"Trend","count":4,"lift":50.0},{"name":"VWAP","count":8,"lift":null},)"
            R"({"name":"trend","count":0,"lift":null}])");
  EXPECT_EQ(conf.at("hasConfData").as_bool(), true);
  EXPECT_EQ(text(conf.at("pf")), "1.0");

  // Only winners: an infinite profit factor. A name listed twice keeps its first place.
  trades = {trade(10, "Long", {})};
  strategies = {strategy("Breakout"), strategy("Other"), strategy("Breakout", {"VWAP"})};
  auto twice = payload(trades, {}, strategies).at("strategyStats").as_object();
  EXPECT_EQ(keys_of(twice), (std::vector<std::string>{"Breakout", "Other"}));
  EXPECT_EQ(twice.at("Breakout").at("pf").as_string(), "\u221E");
  EXPECT_EQ(text(twice.at("Breakout").at("wr")), "100.0");
  // The first "Breakout" has no confluences, so the single entry comes from the later one.
  EXPECT_EQ(twice.at("Breakout").at("confStats").as_array().size(), 1u);
}

TEST(Analytics, JournalDays) {
  auto feeling = [](std::string day, std::string emotion, double pnl = 10) {
    Trade t = on(std::move(day), pnl);
    t.emotional_state = std::move(emotion);
    return t;
  };
  // Input order matters for ties: on 1 May each emotion occurs once, and the expected winner is
  // "FOMO", which comes first. It is also trimmed on the way.
  std::vector<Trade> trades{feeling("2024-05-02", "Calm"), feeling("2024-05-02", "FOMO"),
                            feeling("2024-05-02", "Calm"), feeling("2024-05-01", " FOMO "),
                            feeling("2024-05-01", "Calm"), feeling("2024-05-03", "")};
  std::vector<JournalEntry> journal{{"2024-04-30", "Slept badly", "Tired"}, {"2024-05-02", "Good day", "Calm"},
                                    {"2024-06-01", "Weekend", ""}};
  auto j = payload(trades, journal).at("journalData");
  const auto& days = j.at("dailyJournalMap").as_object();
  // Days with trades come first in date order, then the days known only from the journal. That
  // puts 30 April after 3 May.
  EXPECT_EQ(keys_of(days),
            (std::vector<std::string>{"2024-05-01", "2024-05-02", "2024-05-03", "2024-04-30", "2024-06-01"}));
  // The overall 57 fits 0.35 x 66.7 for tilt, 0.35 x 10 for discipline and 30 for winning trades,
  // 56.8 in all.
  EXPECT_EQ(text(days.at("2024-05-02")),
            R"({"tiltScore":67.0,"disciplineScore":10.0,"overallScore":57.0,"dominantEmotion":"Calm",)"
            R"("dailyNotes":"Good day","dailyEmotionalState":"Calm","tradeCount":3})");
  EXPECT_EQ(days.at("2024-05-01").at("dominantEmotion").as_string(), "FOMO");
  EXPECT_EQ(days.at("2024-05-03").at("dominantEmotion").as_string(), "");
  // A day with a journal entry but no trades writes its scores as integer zeros and puts the trade
  // count before the notes, so its text differs in shape from a trading day.
  EXPECT_EQ(text(days.at("2024-04-30")),
            R"({"tiltScore":0,"disciplineScore":0,"overallScore":0,"dominantEmotion":"","tradeCount":0,)"
            R"("dailyNotes":"Slept badly","dailyEmotionalState":"Tired"})");
}

TEST(Analytics, EmotionRowsByCount) {
  std::vector<Trade> trades;
  auto add = [&](const char* emotion, double pnl, int times) {
    for (int i = 0; i < times; ++i) {
      trades.push_back(on("2024-05-01", pnl));
      trades.back().emotional_state = emotion;
    }
  };
  add("Calm", 10, 3);
  add("FOMO", -10, 4);
  add("FOMO", 20, 1);
  add("Greedy", 0, 3);
  // The unreadable day excludes this trade, so "Calm" stays at three.
  Trade excluded = on("bad", 5);
  excluded.emotional_state = "Calm";
  trades.push_back(excluded);
  auto rows = payload(trades).at("journalData").at("emotionStats");
  // Rows go from the highest count down, and "Calm" precedes "Greedy" at three each. "FOMO" nets 4
  // x -10 + 20 = -20 with one win in five. "Greedy" has only breakeven trades, so its win rate is
  // null.
  EXPECT_EQ(text(rows),
            R"([{"emotion":"FOMO","count":5,"wins":1,"losses":4,"winRate":20.0,"pnl":"-20.00","pnlRaw":-20.0},)"
            R"({"emotion":"Calm","count":3,"wins":3,"losses":0,"winRate":100.0,"pnl":"30.00","pnlRaw":30.0},)"
            R"({"emotion":"Greedy","count":3,"wins":0,"losses":0,"winRate":null,"pnl":"0.00","pnlRaw":0.0}])");
}

TEST(Analytics, ScorePeriodsAndTrends) {
  // Overall scores: a plan of "yes" and a calm mindset give 70 on a loss; "partly" and
  // calm give 52.5.
  auto scored = [](std::string day, const char* plan) {
    Trade t = on(std::move(day), -1);
    t.plan_followed = plan;
    t.mindset = "calm";
    return t;
  };
  // Four days: the later two average 70, the earlier two 52.5 -> 53.
  std::vector<Trade> trades{scored("2024-05-01", "partly"), scored("2024-05-02", "partly"),
                            scored("2024-05-20", "yes"), scored("2024-05-21", "yes"), on("garbled", -1)};
  trades.back().plan_followed = "yes";
  trades.back().mindset = "calm";
  auto periods = payload(trades).at("journalData").at("periods");
  EXPECT_EQ(keys_of(periods.as_object()), (std::vector<std::string>{"all", "30", "90"}));
  // "all" splits five day keys at two: the later three hold "garbled" (it sorts last).
  EXPECT_EQ(text(periods.at("all").at("keys")), R"(["2024-05-01","2024-05-02","2024-05-20","2024-05-21","garbled"])");
  // The averages are rounded before they are subtracted: 70 - 53 = 17, where the unrounded values
  // would differ by 17.5.
  EXPECT_EQ(text(periods.at("all").at("trend")), R"({"diff":17.0,"up":true})");
  // 1 May is exactly 30 days before today and still inside. "garbled" is no date, so it cannot
  // belong to a dated window.
  EXPECT_EQ(text(periods.at("30").at("keys")), R"(["2024-05-01","2024-05-02","2024-05-20","2024-05-21"])");
  EXPECT_TRUE(periods.at("30").at("trend").is_null());  // nothing in the 30 days before
  // Discipline averages 50, 50, 100 and 100 to 75, and the overall mean of 61.25 is rounded to 61.
  EXPECT_EQ(text(periods.at("30").at("scores")), R"({"tiltScore":100.0,"disciplineScore":75.0,"overallScore":61.0})");

  // Two days a month apart: 52.5 (rounded 53) then 70 rise by 17 on "all", and on "30"
  // against the window before it.
  auto with_overall = [](std::string day, double discipline_points) {
    Trade t = on(std::move(day), -1);
    t.mindset = "calm";  // 35 points of tilt
    t.plan_followed = discipline_points == 100 ? "yes" : "partly";
    return t;
  };
  auto two = payload({with_overall("2024-04-20", 50), with_overall("2024-05-20", 100)}).at("journalData");
  EXPECT_EQ(text(two.at("periods").at("all").at("trend")), R"({"diff":17.0,"up":true})");
  EXPECT_EQ(text(two.at("periods").at("30").at("trend")), R"({"diff":17.0,"up":true})");
  // Both days lie within the last 90, which leaves the window before that empty.
  EXPECT_TRUE(two.at("periods").at("90").at("trend").is_null());
  EXPECT_EQ(text(two.at("globalScores")), R"({"tiltScore":100.0,"disciplineScore":75.0,"overallScore":61.0})");

  // A single day has no earlier half to compare with.
  EXPECT_TRUE(payload({with_overall("2024-05-20", 100)}).at("journalData").at("periods").at("all").at("trend").is_null());
}

// The rows handed over as data hold what the text holds: the day lists in their order with
// each row's trade, P&L and outcome, the day outcomes, the emotion rows and the overall
// score of every journal day.
TEST(Analytics, RowsAsDataMatchTheText) {
  // The mix covers a day that returns later in the input, an unreadable day, a missing P&L and a
  // NaN one, so that both forms are compared on their null cases too.
  std::vector<Trade> trades{on("2024-05-02", 10), on("2024-05-01", -5), on("2024-05-02", 0), on("bad", 3),
                            on("2024-05-01", std::nan("")), on("2024-05-03", 7)};
  trades[0].emotional_state = "Calm";
  trades[1].emotional_state = "Calm";
  trades[2].emotional_state = "FOMO";
  trades[3].net_pnl.reset();
  trades[3].side = "";
  std::vector<JournalEntry> journal{{"2024-04-30", "Slept badly", "Tired"}};
  auto p = build(trades, journal);
  auto o = json::parse(p.json)->as_object();

  const auto& daily = o.at("dailyTrades").as_object();
  ASSERT_EQ(p.rows.daily_trades.size(), daily.size());
  // The lists and the parsed members are walked in step, so a difference in order fails as well as
  // one in content.
  std::size_t i = 0;
  for (const auto& [key, rows] : daily) {
    const auto& list = p.rows.daily_trades[i++];
    EXPECT_EQ(list.key, key);
    ASSERT_EQ(list.rows.size(), rows.as_array().size());
    for (std::size_t r = 0; r < list.rows.size(); ++r) {
      const auto& written = rows.as_array()[r].as_object();
      const auto& row = list.rows[r];
      EXPECT_EQ(row.trade->emotional_state, written.at("emotionalState").as_string());
      if (row.pnl) EXPECT_EQ(bj::value(*row.pnl), written.at("pnl")) << key << r;
      else EXPECT_TRUE(written.at("pnl").is_null()) << key << r;
      if (row.outcome) EXPECT_EQ(outcome_label(*row.outcome), written.at("outcome").as_string());
      else EXPECT_TRUE(written.at("outcome").is_null());
    }
  }
  // A row points to the caller's trade and holds no copy of it. Lists follow the first appearance
  // of their day, so 2 May is at index 0 although 1 May is earlier.
  EXPECT_EQ(p.rows.daily_trades[0].rows[0].trade, &trades[0]);
  EXPECT_FALSE(p.rows.daily_trades[1].rows[1].pnl);  // NaN is written null

  const auto& outcomes = o.at("dayOutcomes").as_object();
  ASSERT_EQ(p.rows.day_outcomes.size(), outcomes.size());
  // Outcomes are looked up by day, so their order is not compared here.
  for (const auto& [day, outcome] : p.rows.day_outcomes)
    EXPECT_EQ(outcome_label(outcome), outcomes.at(day).as_string());

  const auto& stats = o.at("journalData").at("emotionStats").as_array();
  ASSERT_EQ(p.rows.emotion_stats.size(), stats.size());
  for (std::size_t s = 0; s < stats.size(); ++s) {
    const auto& stat = p.rows.emotion_stats[s];
    EXPECT_EQ(stat.emotion, stats[s].at("emotion").as_string());
    // Boost.JSON treats an integer and a double as unequal, so the written integer count is turned
    // into a double before the comparison.
    EXPECT_EQ(bj::value(stat.count), bj::value(stats[s].at("count").to_number<double>()));
    if (stat.win_rate) EXPECT_EQ(bj::value(*stat.win_rate), stats[s].at("winRate"));
    else EXPECT_TRUE(stats[s].at("winRate").is_null());
    EXPECT_EQ(bj::value(stat.pnl), stats[s].at("pnlRaw"));
  }

  const auto& journal_map = o.at("journalData").at("dailyJournalMap").as_object();
  ASSERT_EQ(p.rows.journal_scores.size(), journal_map.size());
  i = 0;
  for (const auto& [day, entry] : journal_map) {
    EXPECT_EQ(p.rows.journal_scores[i].first, day);
    // The score is a double on trading days and an integer 0 on journal-only days; to_number
    // accepts both.
    EXPECT_EQ(p.rows.journal_scores[i].second, entry.at("overallScore").to_number<double>());
    ++i;
  }
  // The journal-only day is last in spite of being the earliest date.
  EXPECT_EQ(p.rows.journal_scores.back(), (std::pair<std::string, double>{"2024-04-30", 0.0}));
}
