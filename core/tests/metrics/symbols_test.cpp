/*
 * Checks the statistics by symbol and by direction through their JSON output. A shared runner
 * pairs each trade with its P&L, calls the report under test and parses what it wrote, so the
 * tests look at rows and fields and not at raw text, except where the exact format matters.
 */
#include "core/metrics/symbols.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json.h"
#include "core/model.h"

namespace bj = boost::json;
using namespace quillmark::core;
using namespace quillmark::core::metrics;

namespace {

Trade trade(std::string symbol, std::string side, double pnl) {
  Trade t;
  t.symbol = std::move(symbol);
  t.side = std::move(side);
  t.net_pnl = pnl;
  return t;
}

// Each trade needs a P&L, because it is dereferenced without a check. The result is a plain value,
// since one report writes an array and the other an object.
template <class Fn>
bj::value run(Fn fn, const std::vector<Trade>& trades) {
  std::vector<TradePnl> pairs;
  for (const auto& t : trades) pairs.push_back({&t, *t.net_pnl});
  std::string text;
  json::Writer out(text);
  fn(out, pairs);
  return *json::parse(text);
}

}  // namespace

TEST(SymbolStats, BestFirstTiesBySymbol) {
  // The two spellings of AAA merge into 60 + 40 = 100, which ties with BBB, so the symbol decides.
  // The blank symbol becomes a dash row with 20, and CCC comes last with -50.
  auto rows = run(symbol_stats, {trade("CCC", "Long", -50), trade("BBB", "Long", 100), trade("", "Long", 20),
                                 trade(" AAA ", "Long", 60), trade("AAA", "Long", 40)})
                  .as_array();
  std::vector<std::string> order;
  for (const auto& r : rows) order.emplace_back(r.at("symbol").as_string());
  EXPECT_EQ(order, (std::vector<std::string>{"AAA", "BBB", "\u2014", "CCC"}));
  EXPECT_EQ(json::to_string(rows.at(0)),
            R"({"trades":2,"wins":2,"losses":0,"breakeven":0,"pnl":100.0,"winRate":100.0,"profitFactor":null,)"
            R"("noLosses":true,"avgWin":50.0,"avgLoss":null,"symbol":"AAA"})");
  EXPECT_TRUE(run(symbol_stats, {}).as_array().empty());
}

TEST(SymbolStats, ManySymbolsOneRowEach) {
  // Thirty symbols, each written with and without spaces around it, met in turn three times.
  std::vector<Trade> trades;
  for (int round = 0; round < 3; ++round)
    for (int i = 0; i < 30; ++i) trades.push_back(trade((i % 2 ? " S" : "S") + std::to_string(i), "Long", 1.0 + i));
  auto rows = run(symbol_stats, trades).as_array();
  ASSERT_EQ(rows.size(), 30u);
  for (const auto& r : rows) {
    // The number is read back from the name, so these checks do not depend on the row order.
    const int i = std::stoi(std::string(r.at("symbol").as_string()).substr(1));
    EXPECT_EQ(r.at("trades").as_int64(), 3) << i;
    EXPECT_EQ(r.at("pnl").as_double(), 3.0 * (1.0 + i)) << i;
  }
  // S29 earns 3 * 30 = 90, the largest sum, so it leads.
  EXPECT_EQ(rows.at(0).at("symbol").as_string(), "S29");
}

TEST(DirectionStats, SidesAsBrokersWriteThem) {
  // "BUY" and "b" are both long, 10 + 2 = 12. The empty side goes to neither direction and is only
  // counted.
  auto d = run(direction_stats, {trade("ES", "BUY", 10), trade("ES", "sell short", -5), trade("ES", "", 3),
                                 trade("ES", "b", 2)});
  EXPECT_EQ(d.at("long").at("trades").as_int64(), 2);
  EXPECT_EQ(d.at("long").at("pnl").as_double(), 12.0);
  EXPECT_EQ(d.at("short").at("losses").as_int64(), 1);
  EXPECT_EQ(d.at("unknown").as_int64(), 1);

  auto empty = run(direction_stats, {});
  EXPECT_EQ(empty.at("long").at("trades").as_int64(), 0);
  EXPECT_EQ(empty.at("short").at("trades").as_int64(), 0);
  // `unknown` is a bare number, not an object of statistics, and is written even when it is 0.
  EXPECT_EQ(json::to_string(empty.at("unknown")), "0");
}
