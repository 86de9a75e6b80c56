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
  EXPECT_EQ(series({{&t, 12.345}}, std::nullopt, 0),
            R"([{"x":"Start","date":"2025-03-04","y":0.0,"start":true},)"
            R"({"x":"2025-03-04 09:31:07","date":"2025-03-04","y":12.35,"pnl":12.345,"outcome":"win","rowIndex":9,)"
            R"("symbol":"NQ","side":"Long","setup":"","accountId":"A"}])");
  t.entry_time = "2025-03-04T09:31";
  t.net_pnl = 1;
  EXPECT_NE(series({{&t, 1}}, std::nullopt, 0).find(R"("x":"2025-03-04T09:31","date":"2025-03-04")"), std::string::npos);
  EXPECT_EQ(series({}, std::chrono::year{2025} / 3 / 1, 10000), "[]");
  EXPECT_TRUE(series({{&t, 1}}, std::nullopt, NAN).starts_with(R"([{"x":"Start","date":"2025-03-04","y":null,"start":true})"));
}

}  // namespace
}  // namespace quillmark::core::dashboard
