#include "core/import/settlement.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include "core/json.h"
#include "core/trade.h"

namespace quillmark::core::import {
namespace {

using Flags = std::vector<std::string>;

Trade priced(std::string symbol, std::string side, double qty, double entry, double exit) {
  Trade t;
  t.symbol = std::move(symbol);
  t.side = std::move(side);
  t.qty = qty;
  t.entry = entry;
  t.exit = exit;
  return t;
}

TEST(SettleTrade, GrossFromPricesAndPointValues) {
  struct Case {
    Trade trade;
    std::optional<double> multiplier, gross, net;
    std::string source;
    Flags flags;
  };
  auto with_multiplier = [](Trade t, double m) {
    t.multiplier = m;
    return t;
  };
  const Case cases[] = {
      {priced(" mesz4 ", "Long", 1, 5000, 5010), 5, 50, 50, "calculated:none", {}},
      {priced("XYZZ4", "Long", 1, 5000, 5010), 1, 10, 10, "calculated:none", {"point-value-unknown"}},
      {priced("US30", "Long", 1, 5000, 5010), 1, 10, 10, "calculated:none", {}},
      {with_multiplier(priced("CL", "Short", 2, 100, 90), 10), 10, 200, 200, "calculated:none", {}},
      // A short written with a negative size is still a short of that size.
      {priced("AAPL", "Sell", -2, 100, 90), 1, 20, 20, "calculated:none", {}},
      {priced("AAPL", "flat", 2, 100, 90), 1, {}, {}, "", {"unknown-side", "pnl-review-required"}},
  };
  for (const auto& c : cases) {
    Trade t = c.trade;
    settle_trade(t, {}, false);
    EXPECT_EQ(t.multiplier, c.multiplier) << c.trade.symbol;
    EXPECT_EQ(t.gross_pnl, c.gross) << c.trade.symbol;
    EXPECT_EQ(t.net_pnl, c.net) << c.trade.symbol;
    EXPECT_EQ(t.pnl_source, c.source) << c.trade.symbol;
    EXPECT_EQ(t.flags, c.flags) << c.trade.symbol;
    EXPECT_EQ(t.qty, c.trade.qty);
  }
  Trade upper = priced(" mesz4 ", "Long", 1, 5000, 5010);
  settle_trade(upper, {}, false);
  EXPECT_EQ(upper.symbol, "MESZ4");
}

TEST(SettleTrade, CommissionFromTheFileOrFromTheAccountsRates) {
  AccountCosts costs;
  costs.per_contract = 4.5;
  costs.point_values = {{"ES", 55}};

  // The file's gross, no commission column: priced from the rate.
  Trade report = priced("ESZ4", "Long", 2, 5000, 5001);
  report.gross_pnl = 100.004;
  report.pnl_source = "tradovate-gross";
  settle_trade(report, costs, false);
  EXPECT_EQ(report.multiplier, 55.0);  // the account's point value comes before the table
  EXPECT_EQ(report.gross_pnl, 100.0);
  EXPECT_EQ(report.commission, 9.0);
  EXPECT_EQ(report.net_pnl, 91.0);
  EXPECT_EQ(report.pnl_source, "tradovate-gross:rate");

  // The file's commission: no suffix, fees and swap taken in.
  Trade stated = priced("AAPL", "Long", 10, 100, 101);
  stated.commission = -1;
  stated.fees = 0.5;
  stated.swap = -0.25;
  settle_trade(stated, costs, false);
  EXPECT_EQ(stated.gross_pnl, 10.0);
  EXPECT_EQ(stated.net_pnl, 8.25);
  EXPECT_EQ(stated.pnl_source, "calculated");

  // A stated net stands: only the symbol, an empty multiplier and the flags change.
  Trade net = priced("esz4", "Long", 1, 5000, 5010);
  net.net_pnl = 7;
  net.pnl_source = "broker-net";
  settle_trade(net, costs, false);
  EXPECT_EQ(net.symbol, "ESZ4");
  EXPECT_EQ(net.multiplier, 55.0);
  EXPECT_EQ(net.gross_pnl, std::nullopt);
  EXPECT_EQ(net.commission, std::nullopt);
  EXPECT_EQ(net.net_pnl, 7.0);
  EXPECT_EQ(net.pnl_source, "broker-net");

  // An unusable net of the broker: a multiplier, no money figures, no review of the P&L.
  Trade invalid = priced("ESZ4", "Long", 1, 5000, 5010);
  invalid.flags = {"invalid-broker-net"};
  settle_trade(invalid, costs, false);
  EXPECT_EQ(invalid.multiplier, 55.0);
  EXPECT_EQ(invalid.gross_pnl, std::nullopt);
  EXPECT_EQ(invalid.net_pnl, std::nullopt);
  EXPECT_EQ(invalid.flags, Flags{"invalid-broker-net"});
}

TEST(SettleTrade, TradesBuiltFromFillsArePricedOnTheirLegs) {
  AccountCosts costs;
  costs.per_contract = 2;
  Trade t = priced("MESZ4", "Long", 1, 5000, 5010);
  t.fills = json::SharedValue(*json::parse(R"([{"qty":1},{"qty":2},{"qty":"x"},7])"));
  Trade from_fills = t;
  settle_trade(from_fills, costs, true);
  EXPECT_EQ(from_fills.commission, 6.0);
  EXPECT_EQ(from_fills.gross_pnl, 150.0);
  EXPECT_EQ(from_fills.net_pnl, 144.0);
  EXPECT_EQ(from_fills.qty, 1.0);
  settle_trade(t, costs, false);  // read as trades, the legs are not counted
  EXPECT_EQ(t.commission, 2.0);
  EXPECT_EQ(t.gross_pnl, 50.0);
}

}  // namespace
}  // namespace quillmark::core::import
