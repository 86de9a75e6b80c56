#include "core/metrics/stats_group.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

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

std::string group_of(std::initializer_list<double> pnls) {
  StatsGroup g;
  for (double p : pnls) add_trade_to_stats_group(g, with_pnl(p), p);
  std::string text = json::to_string(stats_group_to_json(g));
  // The streamed form writes the same members.
  std::string streamed;
  json::Writer out(streamed);
  out.begin_object();
  write_stats_group_fields(out, g);
  out.end_object();
  EXPECT_EQ(streamed, text);
  return text;
}

}  // namespace

TEST(StatsGroup, Serialises) {
  struct Case {
    std::initializer_list<double> pnls;
    const char* json;
  };
  const Case cases[] = {
      {{}, R"({"trades":0,"wins":0,"losses":0,"breakeven":0,"pnl":0.0,"winRate":null,"profitFactor":null,"noLosses":false,"avgWin":null,"avgLoss":null})"},
      {{100, -50, 0}, R"({"trades":3,"wins":1,"losses":1,"breakeven":1,"pnl":50.0,"winRate":50.0,"profitFactor":2.0,"noLosses":false,"avgWin":100.0,"avgLoss":-50.0})"},
      {{30, 20}, R"({"trades":2,"wins":2,"losses":0,"breakeven":0,"pnl":50.0,"winRate":100.0,"profitFactor":null,"noLosses":true,"avgWin":25.0,"avgLoss":null})"},
      {{0, 0}, R"({"trades":2,"wins":0,"losses":0,"breakeven":2,"pnl":0.0,"winRate":null,"profitFactor":null,"noLosses":false,"avgWin":null,"avgLoss":null})"},
      // Two of three decided, a factor of 2/3, and halves of a cent away from zero.
      {{1, 1, -3}, R"({"trades":3,"wins":2,"losses":1,"breakeven":0,"pnl":-1.0,"winRate":66.7,"profitFactor":0.67,"noLosses":false,"avgWin":1.0,"avgLoss":-3.0})"},
      {{0.125, -0.125, 0.125}, R"({"trades":3,"wins":2,"losses":1,"breakeven":0,"pnl":0.13,"winRate":66.7,"profitFactor":2.0,"noLosses":false,"avgWin":0.13,"avgLoss":-0.13})"},
      {{1e308, 1e308}, R"({"trades":2,"wins":2,"losses":0,"breakeven":0,"pnl":null,"winRate":100.0,"profitFactor":null,"noLosses":true,"avgWin":null,"avgLoss":null})"},
  };
  for (const auto& c : cases) EXPECT_EQ(group_of(c.pnls), c.json);
}

TEST(StatsGroup, OutcomeAndSignAreSeparate) {
  StatsGroup g;
  // Called breakeven by its override: a gross loss, not a loss.
  Trade overridden = with_pnl(-40);
  overridden.outcome_override = "breakeven";
  add_trade_to_stats_group(g, overridden, -40);
  // Unresolved, added with 0 by its caller: counted only as a trade.
  Trade unresolved;
  add_trade_to_stats_group(g, unresolved, 0);
  // NaN touches neither gross sum but spoils the P&L.
  add_trade_to_stats_group(g, with_pnl(100), std::nan(""));
  EXPECT_EQ(json::to_string(stats_group_to_json(g)),
            R"({"trades":3,"wins":1,"losses":0,"breakeven":2,"pnl":null,"winRate":100.0,"profitFactor":0.0,"noLosses":false,"avgWin":null,"avgLoss":null})");
  EXPECT_EQ(g.gross_loss, 40);
  EXPECT_EQ(g.gross_win, 0);
}
