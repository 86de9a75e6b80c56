#include "core/dashboard/calendar_days.h"

#include <gtest/gtest.h>

#include "core/json.h"
#include "core/model.h"
#include "core/pnl.h"

namespace quillmark::core::dashboard {
namespace {

Trade day_trade(std::string day, std::optional<double> pnl, std::optional<std::int64_t> band = 0) {
  Trade t;
  t.day = std::move(day);
  t.net_pnl = pnl;
  t.breakeven_band_cents = band;
  t.outcome = pnl::outcome(t, BreakevenSettings{});  // as the trade list stores it
  return t;
}

std::string days_json(const std::vector<Trade>& trades) {
  auto refs = metrics::trade_refs(trades);
  std::string text;
  json::Writer out(text);
  out.begin_object();
  for (const auto& [key, day] : build_calendar_days(refs)) {
    out.key(key);
    write_day_stats(out, day);
  }
  out.end_object();
  return text;
}

TEST(CalendarDays, CountsOutcomesAndBands) {
  std::vector<Trade> trades = {day_trade("2025-03-05", 100), day_trade("2025-03-05", 50),
                               day_trade("2025-03-05", std::nullopt)};
  trades[2].plan_followed = "yes";
  EXPECT_EQ(days_json(trades), R"({"2025-03-05":{"pnl":150.0,"trades":3,"resolved":2,"wins":2,"losses":0,)"
                               R"("breakeven":0,"winRate":100.0,"journalled":1,"outcome":"win"}})");

  // The smallest band of the day decides; cents equal to the band are still flat.
  auto outcome = [](std::vector<Trade> ts) {
    auto refs = metrics::trade_refs(ts);
    auto days = build_calendar_days(refs);
    EXPECT_EQ(days.size(), 1u);
    return days.empty() ? "" : std::string(outcome_label(days.begin()->second.outcome));
  };
  EXPECT_EQ(outcome({day_trade("2025-03-04", -10, 2000), day_trade("2025-03-04", -2.5, 10)}), "loss");
  EXPECT_EQ(outcome({day_trade("2025-03-04", 5, 500)}), "breakeven");
  EXPECT_EQ(outcome({day_trade("2025-03-04", 0.004, 0)}), "breakeven");
  EXPECT_EQ(outcome({day_trade("2025-03-04", 5.01, 500)}), "win");
  // No band on the trade counts as 0.
  EXPECT_EQ(outcome({day_trade("2025-03-04", -0.01, std::nullopt)}), "loss");
}

TEST(CalendarDays, SkipsUndatedAndUnresolvedDaysInKeyOrder) {
  std::vector<Trade> trades = {day_trade("2025-03-06", 5), day_trade("4/3/2025", 7),
                               day_trade("2025-03-05", std::nullopt), day_trade("", 0)};
  trades[3].entry_time = "2025-03-04 09:31:00";
  trades[0].outcome = Outcome::Breakeven;
  EXPECT_EQ(days_json(trades), R"({"2025-03-04":{"pnl":0.0,"trades":1,"resolved":1,"wins":0,"losses":0,)"
                               R"("breakeven":1,"winRate":null,"journalled":0,"outcome":"breakeven"},)"
                               R"("2025-03-06":{"pnl":5.0,"trades":1,"resolved":1,"wins":0,"losses":0,)"
                               R"("breakeven":1,"winRate":null,"journalled":0,"outcome":"win"}})");
  auto refs = metrics::trade_refs(trades);
  auto resolved = resolved_day_trades(refs);
  ASSERT_EQ(resolved.size(), 2u);
  EXPECT_EQ(resolved[0].trade, &trades[0]);
  EXPECT_EQ(resolved[1].trade, &trades[3]);
}

TEST(CalendarDays, StrategyRowSelection) {
  const StrategySet untagged{"__untagged__"}, breakout{"Breakout"};
  EXPECT_TRUE(strategy_row_selected(untagged, "(untagged)"));
  EXPECT_FALSE(strategy_row_selected(untagged, "Breakout"));
  EXPECT_TRUE(strategy_row_selected(breakout, "Breakout"));
  EXPECT_FALSE(strategy_row_selected(breakout, "(untagged)"));
}

}  // namespace
}  // namespace quillmark::core::dashboard
