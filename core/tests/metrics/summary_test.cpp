#include "core/metrics/summary.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include "core/json.h"

using namespace quillmark::core;
using namespace quillmark::core::metrics;

namespace {

// A trade as the trade list loads it under a breakeven band of `band_cents`.
Trade loaded(std::optional<double> pnl, std::optional<Outcome> outcome, std::int64_t band_cents = 500) {
  Trade t;
  t.side = "Long";
  t.net_pnl = pnl;
  t.outcome = outcome;
  t.breakeven_band_cents = band_cents;
  return t;
}

std::string summary(const std::vector<Trade>& trades) { return json::to_string(summarize_trades(trade_refs(trades))); }

}  // namespace

TEST(TradeSummary, CountsSumsAndRatios) {
  EXPECT_EQ(summary({loaded(100, Outcome::Win), loaded(-50, Outcome::Loss), loaded(2, Outcome::Breakeven),
                     loaded(std::nullopt, std::nullopt)}),
            R"({"trades":4,"resolved":3,"unresolved":1,"netPnl":52.0,"wins":1,"losses":1,"breakeven":1,)"
            R"("winRate":50.0,"avgWin":100.0,"avgLoss":-50.0,"profitFactor":2.04,"expectancy":17.333333333333332})");
  EXPECT_EQ(summary({loaded(30, Outcome::Win), loaded(20, Outcome::Win)}),
            R"({"trades":2,"resolved":2,"unresolved":0,"netPnl":50.0,"wins":2,"losses":0,"breakeven":0,)"
            R"("winRate":100.0,"avgWin":25.0,"avgLoss":null,"profitFactor":"∞","expectancy":25.0})");
  EXPECT_EQ(summary({loaded(0, Outcome::Breakeven), loaded(0, Outcome::Breakeven)}),
            R"({"trades":2,"resolved":2,"unresolved":0,"netPnl":0.0,"wins":0,"losses":0,"breakeven":2,)"
            R"("winRate":null,"avgWin":null,"avgLoss":null,"profitFactor":null,"expectancy":0.0})");
  EXPECT_EQ(summary({}),
            R"({"trades":0,"resolved":0,"unresolved":0,"netPnl":-0.0,"wins":0,"losses":0,"breakeven":0,)"
            R"("winRate":null,"avgWin":null,"avgLoss":null,"profitFactor":null,"expectancy":null})");
}

TEST(TradeSummary, GrossFiguresFollowTheSignAndOutcomesTheRule) {
  // A -3 inside the band is breakeven yet still a gross loss; a "loss" with a positive
  // P&L (an override) still averages as a loss below zero.
  Trade overridden = loaded(4, Outcome::Loss);
  std::vector<Trade> trades{loaded(9, Outcome::Win), loaded(-3, Outcome::Breakeven), overridden};
  auto s = summarize_trades(trade_refs(trades));
  EXPECT_EQ(s.at("profitFactor").as_double(), 13.0 / 3.0);
  EXPECT_EQ(s.at("avgLoss").as_double(), -4.0);
  EXPECT_EQ(s.at("breakeven").as_uint64(), 1u);

  // Without a stored band the built-in rule decides: every cent is a win or a loss.
  Trade plain;
  plain.side = "Long";
  plain.net_pnl = 0.01;
  EXPECT_EQ(summarize_trades(TradeRefs{&plain}).at("wins").as_uint64(), 1u);
}
