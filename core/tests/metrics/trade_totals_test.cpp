/*
 * Checks the total P&L, the win rate over decided trades and the rounded mean of days with a given
 * outcome, using small inputs whose results can be worked out by hand.
 */
#include "core/metrics/trade_totals.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quillmark::core;
using namespace quillmark::core::metrics;

namespace {

Trade with_pnl(std::optional<double> pnl, std::optional<std::string> override_ = std::nullopt) {
  Trade t;
  t.side = "Long";
  t.net_pnl = pnl;
  t.outcome_override = std::move(override_);
  return t;
}

}  // namespace

TEST(TradeTotals, PnlAndDecidedWinRate) {
  // The trade without a P&L is left out of both figures: 10 - 4 + 5 = 11, and two wins of three
  // decided trades.
  std::vector<Trade> mixed{with_pnl(10), with_pnl(std::nullopt), with_pnl(-4), with_pnl(5)};
  EXPECT_EQ(total_pnl(trade_refs(mixed)), 11);
  EXPECT_DOUBLE_EQ(*decided_win_rate(trade_refs(mixed)), 200.0 / 3);

  // The override makes the 25 a breakeven, so nothing is decided, but the money still counts in
  // the total.
  std::vector<Trade> undecided{with_pnl(0), with_pnl(std::nullopt), with_pnl(25, "breakeven")};
  EXPECT_EQ(decided_win_rate(trade_refs(undecided)), std::nullopt);
  EXPECT_EQ(total_pnl(trade_refs(undecided)), 25);

  std::vector<Trade> none{with_pnl(std::nullopt)};
  double empty = total_pnl(trade_refs(none));
  EXPECT_EQ(empty, 0);
  // Negative zero compares equal to 0, so only the sign bit can tell that an empty sum yields
  // -0.0.
  EXPECT_TRUE(std::signbit(empty));
}

TEST(TradeTotals, MeanOfGreenOrRedDays) {
  // The last day has a value but no outcome, so its 99 joins no mean. The two winning days give
  // (10 + 20.005) / 2.
  std::map<std::string, double> values{{"2024-01-02", 10}, {"2024-01-03", -7}, {"2024-01-04", 20.005},
                                       {"2024-01-05", 99}};
  std::map<std::string, Outcome> outcomes{
      {"2024-01-02", Outcome::Win}, {"2024-01-03", Outcome::Loss}, {"2024-01-04", Outcome::Win}};
  EXPECT_EQ(mean_by_day_outcome(values, outcomes, Outcome::Win), 15.0);  // 15.0025
  EXPECT_EQ(mean_by_day_outcome(values, outcomes, Outcome::Loss), -7.0);
  EXPECT_EQ(mean_by_day_outcome(values, outcomes, Outcome::Breakeven), std::nullopt);
  // Halves of a cent away from zero.
  EXPECT_EQ(mean_by_day_outcome({{"d", 0.125}}, {{"d", Outcome::Win}}, Outcome::Win), 0.13);
  // 0.125 is exact in binary, so this is a true tie; rounding half to even would give -0.12.
  EXPECT_EQ(mean_by_day_outcome({{"d", -0.125}}, {{"d", Outcome::Loss}}, Outcome::Loss), -0.13);
}
