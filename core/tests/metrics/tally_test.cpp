/*
 * Checks how trades add up in a tally, how tallies are written as JSON and how breakdown rows are
 * sorted by count. The tallies are built by adding trades one at a time, then serialized and
 * compared as text, which also fixes the key order and number format.
 */
#include "core/metrics/tally.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include "core/json.h"

using namespace quillmark::core;
using namespace quillmark::core::metrics;

namespace {

Trade with_pnl(double pnl) {
  Trade t;
  t.side = "Long";
  t.net_pnl = pnl;
  return t;
}

TradeTally tally_of(std::initializer_list<double> pnls) {
  TradeTally tally;
  for (double p : pnls) add_trade_to_tally(tally, with_pnl(p), p);
  return tally;
}

}  // namespace

TEST(TradeTally, RowsWriteRatesAndProfitFactor) {
  std::map<std::string, TradeTally> groups;
  // One win of two decided trades gives a rate of 50, and 10 / 4 gives 2.5. The zero counts as a
  // trade but not in the rate.
  groups["b"] = tally_of({10, -4, 0});
  groups["Z"] = tally_of({0, 0});
  groups["a"] = tally_of({5, 7});
  groups["c"] = tally_of({-5});
  // Groups come out in byte order, so "Z" precedes "a". With neither gains nor losses `pf` is 0,
  // and with gains alone it is the infinity sign.
  EXPECT_EQ(json::to_string(tally_rows_to_json(std::move(groups))),
            R"({"Z":{"trades":2,"count":2,"wins":0,"losses":0,"breakeven":2,"pnl":0.0,"gw":0.0,"gl":0.0,"wr":null,"pf":0},)"
            R"("a":{"trades":2,"count":2,"wins":2,"losses":0,"breakeven":0,"pnl":12.0,"gw":12.0,"gl":0.0,"wr":100.0,"pf":"∞"},)"
            R"("b":{"trades":3,"count":3,"wins":1,"losses":1,"breakeven":1,"pnl":6.0,"gw":10.0,"gl":4.0,"wr":50.0,"pf":2.5},)"
            R"("c":{"trades":1,"count":1,"wins":0,"losses":1,"breakeven":0,"pnl":-5.0,"gw":0.0,"gl":5.0,"wr":0.0,"pf":0.0}})");
}

TEST(TradeTally, OutcomeFromTheStoredRule) {
  // The stored outcome makes this a breakeven, yet its -3 still enters the gross loss `gl`.
  Trade small_loss = with_pnl(-3);
  small_loss.outcome = Outcome::Breakeven;
  small_loss.breakeven_band_cents = 500;
  TradeTally t;
  add_trade_to_tally(t, small_loss, -3);
  EXPECT_EQ(json::to_string(tally_to_json(t)),
            R"({"trades":1,"count":1,"wins":0,"losses":0,"breakeven":1,"pnl":-3.0,"gw":0.0,"gl":3.0,"wr":null,"pf":0.0})");
}

TEST(BreakdownRows, SortByCountKeepsTiesInOrder) {
  std::vector<boost::json::object> rows;
  int counts[] = {2, 5, 2, 7};
  for (int i = 0; i < 4; ++i) rows.push_back({{"name", i}, {"count", counts[i]}});
  rows.push_back({{"name", 4}});                     // no count: 0
  rows.push_back({{"name", 5}, {"count", -3}});      // not a count: 0
  rows.push_back({{"name", 6}, {"count", 9.0}});     // not an integer: 0
  rows.push_back({{"name", 7}, {"count", 1u}});
  std::string order;
  // Counts 7, 5, 2, 2 and 1 give names 3, 1, 0, 2 and 7. Rows 4, 5 and 6 all count as 0 and keep
  // their order; read literally, 9.0 would come first and -3 last.
  for (const auto& r : sort_rows_by_count(std::move(rows))) order += std::to_string(r.at("name").as_int64());
  EXPECT_EQ(order, "31027456");
}
