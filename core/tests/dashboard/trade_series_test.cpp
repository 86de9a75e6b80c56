/*
 * Checks the per-trade P&L and equity curves, from the "Start" point to the running value after
 * each trade. One test pins the exact text of single points. The other rebuilds both lists point
 * by point with per_trade_point and requires the joint writer to give the same bytes, with and
 * without a start date or a base.
 */
#include "core/dashboard/trade_series.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/json.h"
#include "core/model.h"

namespace quillmark::core::dashboard {
namespace {

std::string series(const std::vector<metrics::TradePnl>& pairs, std::optional<Date> start, double base) {
  std::string text;
  json::Writer out(text);
  per_trade_series(out, pairs, start, base);
  return text;
}

TEST(TradeSeries, PointsCarryTheTradeAndTheRunningValueInCents) {
  Trade t;
  t.row_index = 9;
  t.date = "2025-03-04 09:31:07";
  t.symbol = "NQ";
  t.side = "B";
  t.account = "A";
  t.net_pnl = 12.345;
  // With no entry time, x is the whole date text while date keeps only its day. The running value
  // is rounded to cents, 12.345 to 12.35, but pnl is written as it is. The start point takes the
  // day of the first trade.
  EXPECT_EQ(series({{&t, 12.345}}, std::nullopt, 0),
            R"([{"x":"Start","date":"2025-03-04","y":0.0,"start":true},)"
            R"({"x":"2025-03-04 09:31:07","date":"2025-03-04","y":12.35,"pnl":12.345,"outcome":"win","rowIndex":9,)"
            R"("symbol":"NQ","side":"Long","setup":"","accountId":"A"}])");
  t.entry_time = "2025-03-04T09:31";
  t.net_pnl = 1;
  EXPECT_NE(series({{&t, 1}}, std::nullopt, 0).find(R"("x":"2025-03-04T09:31","date":"2025-03-04")"), std::string::npos);
  // Without trades there is no start point either, even when a start date and a base are given.
  EXPECT_EQ(series({}, std::chrono::year{2025} / 3 / 1, 10000), "[]");
  EXPECT_TRUE(series({{&t, 1}}, std::nullopt, NAN).starts_with(R"([{"x":"Start","date":"2025-03-04","y":null,"start":true})"));
}

// Both lists are written straight into the text and the second copies the first's runs:
// byte for byte they are the points the writer gives one by one, for texts that need
// escapes, sides in other forms, P&L that is not a number and trades without an outcome.
TEST(TradeSeries, PnlAndEquityListsMatchThePointsWrittenOneByOne) {
  std::vector<Trade> trades(5);
  trades[0].date = "2025-03-03 09:30:00";
  trades[0].symbol = "E\"S";
  trades[0].side = "sold";
  trades[0].setup = " Break\\out\n ";
  trades[0].account = "acct \x01";
  trades[0].net_pnl = 100.25;
  trades[1].date = "2025-03-03";
  trades[1].entry_time = "2025-03-03 10:00:00";
  trades[1].symbol = "NQ";
  trades[1].side = "B";
  trades[1].net_pnl = -30.125;
  trades[2].date = "2025-03-04";
  trades[2].side = "Long";
  trades[3].date = "2025-03-04 11:00";
  trades[3].side = "odd";
  trades[3].net_pnl = 1.0 / 3;
  trades[4].date = "not a day";
  trades[4].side = "Short";
  trades[4].net_pnl = 0;
  // The NaN in third place makes the running value NaN from there on, so the later points are
  // covered too, though their own P&L is finite.
  std::vector<double> pnls = {100.25, -30.125, NAN, 1.0 / 3, 0};
  std::vector<metrics::TradePnl> pairs;
  for (std::size_t i = 0; i < trades.size(); ++i) {
    trades[i].row_index = static_cast<std::int64_t>(i + 1);
    pairs.push_back({&trades[i], pnls[i]});
  }

  // The reference text: a start point at the base rounded to cents, or null if that is not finite,
  // then one point per trade. The sum is advanced inside the call, so each point gets the value
  // after its own trade.
  auto one_by_one = [&](const std::string& first, double base) {
    std::string text;
    json::Writer out(text);
    out.begin_array();
    out.begin_object().key("x").string("Start").key("date").string(first).key("y");
    if (std::isfinite(std::round(base * 100) / 100)) out.number(std::round(base * 100) / 100);
    else out.null();
    out.key("start").boolean(true).end_object();
    double running = base;
    for (const auto& [trade, pnl] : pairs) per_trade_point(out, *trade, pnl, running += pnl);
    out.end_array();
    return text;
  };
  // Without a start date the first point falls on the first trade's day, 2025-03-03.
  for (std::optional<Date> start : {std::optional<Date>(), std::optional<Date>(std::chrono::year{2025} / 3 / 1)}) {
    std::string first = start ? "2025-03-01" : "2025-03-03";
    // The P&L list runs from 0 whatever the base is; a missing base empties only the equity list.
    for (std::optional<double> base : {std::optional<double>(10000.005), std::optional<double>()}) {
      // Straight into the text the writer fills between other members.
      std::string text;
      // Members before and after the lists show that the writer still places its commas correctly
      // once text has been put in directly.
      json::Writer out(text);
      out.begin_object();
      out.key("before").integer(1);
      pnl_and_equity_series(out, pairs, start, base);
      out.key("after").integer(2);
      out.end_object();
      std::string expected = R"({"before":1,"tradePnl":)" + one_by_one(first, 0) + R"(,"tradeEquity":)" +
                             (base ? one_by_one(first, *base) : std::string("[]")) + R"(,"after":2})";
      EXPECT_EQ(text, expected);
    }
  }
  std::string text;
  json::Writer out(text);
  out.begin_object();
  pnl_and_equity_series(out, {}, std::nullopt, 5.0);
  out.end_object();
  EXPECT_EQ(text, R"({"tradePnl":[],"tradeEquity":[]})");
}

}  // namespace
}  // namespace quillmark::core::dashboard
