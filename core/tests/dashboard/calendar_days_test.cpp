/*
 * Groups trades into calendar days and compares the result as JSON. Trades go through `trade_refs`
 * to `build_calendar_days`, whose days `write_day_stats` writes, or the days are built from the
 * facts that the analytics gathered on their own pass; both ways must agree. The refs point into
 * the test's vector, so it has to outlive them and must not grow after they are taken.
 */
#include "core/dashboard/calendar_days.h"

#include <gtest/gtest.h>

#include <chrono>

#include "core/json.h"
#include "core/metrics/analytics.h"
#include "core/model.h"
#include "core/pnl.h"

namespace quillmark::core::dashboard {
namespace {

// The outcome is worked out last because it depends on the P&L and the band set before it. A test
// that changes `outcome` afterwards makes the stored value differ from the figures on purpose.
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
  // The third trade has no P&L but a journal answer: it raises `trades` and `journalled`, not
  // `resolved`. The win rate is thus 2 of 2.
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
  // The day loses 1250 cents. That is within the larger band of 2000 but beyond the smaller one of
  // 10, so it is a loss.
  EXPECT_EQ(outcome({day_trade("2025-03-04", -10, 2000), day_trade("2025-03-04", -2.5, 10)}), "loss");
  EXPECT_EQ(outcome({day_trade("2025-03-04", 5, 500)}), "breakeven");
  // 0.004 rounds to 0 cents, which a band of 0 still covers.
  EXPECT_EQ(outcome({day_trade("2025-03-04", 0.004, 0)}), "breakeven");
  // 501 cents against a band of 500: one cent over is enough for a win.
  EXPECT_EQ(outcome({day_trade("2025-03-04", 5.01, 500)}), "win");
  // No band on the trade counts as 0.
  EXPECT_EQ(outcome({day_trade("2025-03-04", -0.01, std::nullopt)}), "loss");
}

TEST(CalendarDays, SkipsUndatedAndUnresolvedDaysInKeyOrder) {
  std::vector<Trade> trades = {day_trade("2025-03-06", 5), day_trade("4/3/2025", 7),
                               day_trade("2025-03-05", std::nullopt), day_trade("", 0)};
  // With an empty `day` the date is taken from the entry time, so this trade opens 2025-03-04.
  trades[3].entry_time = "2025-03-04 09:31:00";
  // The `breakeven` count follows the stored outcome of the trade, while the day's own outcome
  // comes from its P&L of 500 cents against a band of 0. So one day shows a breakeven trade and a
  // "win".
  trades[0].outcome = Outcome::Breakeven;
  EXPECT_EQ(days_json(trades), R"({"2025-03-04":{"pnl":0.0,"trades":1,"resolved":1,"wins":0,"losses":0,)"
                               R"("breakeven":1,"winRate":null,"journalled":0,"outcome":"breakeven"},)"
                               R"("2025-03-06":{"pnl":5.0,"trades":1,"resolved":1,"wins":0,"losses":0,)"
                               R"("breakeven":1,"winRate":null,"journalled":0,"outcome":"win"}})");
  auto refs = metrics::trade_refs(trades);
  auto resolved = resolved_day_trades(refs);
  // The trade with the unreadable date and the one without P&L drop out. The rest keep the order
  // of the input, unlike the days, which are sorted by key.
  ASSERT_EQ(resolved.size(), 2u);
  EXPECT_EQ(resolved[0].trade, &trades[0]);
  EXPECT_EQ(resolved[1].trade, &trades[3]);
}

// The dashboard builds its days from what the analytics read of each trade: the same
// figures as reading the trades again.
TEST(CalendarDays, FromTheAnalyticsFactsAsFromTheTrades) {
  std::vector<Trade> trades = {day_trade("2025-03-06", 5, 500), day_trade("4/3/2025", 7),
                               day_trade("2025-03-05", std::nullopt, 30), day_trade("", -12.5, std::nullopt),
                               day_trade("2025-03-06", -20, 100), day_trade("2025-03-05", 3)};
  trades[3].entry_time = "2025-03-04 09:31:00";
  trades[4].notes = "Chased the open";
  trades[5].mindset = "calm";
  trades[0].outcome = Outcome::Breakeven;
  auto refs = metrics::trade_refs(trades);
  std::string scratch;
  // The analytics need an open object to write their members into. That text is not looked at; the
  // test wants the figures they return.
  json::Writer out(scratch);
  out.begin_object();
  const metrics::AnalyticsFigures figures =
      metrics::write_analytics_members(out, refs, {}, {}, std::chrono::year{2025} / 3 / 6);

  const std::vector<metrics::TradeDayFacts> read = trade_day_facts(refs);
  // Sizes are compared first, with an assertion that ends the test, because the loop reads both
  // lists by the same index.
  ASSERT_EQ(figures.trade_days.size(), read.size());
  for (std::size_t i = 0; i < read.size(); ++i) {
    const auto &a = figures.trade_days[i], &b = read[i];
    EXPECT_EQ(a.day, b.day) << i;
    EXPECT_EQ(a.dated, b.dated) << i;
    EXPECT_EQ(a.journalled, b.journalled) << i;
    EXPECT_EQ(a.pnl, b.pnl) << i;
    EXPECT_EQ(a.outcome, b.outcome) << i;
    EXPECT_EQ(a.band, b.band) << i;
  }
  // Facts stand in the order of the trades, one for each, undated ones included. Notes on trade 4
  // and a mindset on trade 5 both count as journalled.
  EXPECT_TRUE(read[4].journalled && read[5].journalled && !read[0].journalled);
  EXPECT_FALSE(read[1].dated);

  auto days_text = [](const CalendarDays& days) {
    std::string text;
    json::Writer w(text);
    w.begin_object();
    for (const auto& [key, day] : days) {
      w.key(key);
      write_day_stats(w, day);
    }
    w.end_object();
    return text;
  };
  EXPECT_EQ(days_text(build_calendar_days(figures.trade_days)), days_text(build_calendar_days(refs)));
  // The facts are passed beside the refs they were read from, so both lists must describe the same
  // trades in the same order.
  auto from_facts = resolved_day_trades(refs, figures.trade_days), from_trades = resolved_day_trades(refs);
  ASSERT_EQ(from_facts.size(), from_trades.size());
  for (std::size_t i = 0; i < from_facts.size(); ++i) {
    EXPECT_EQ(from_facts[i].trade, from_trades[i].trade);
    EXPECT_EQ(from_facts[i].pnl, from_trades[i].pnl);
  }
}

TEST(CalendarDays, StrategyRowSelection) {
  // "__untagged__" is how a selection names the trades without a strategy, while their row is
  // labelled "(untagged)"; the two have to be matched although the texts differ.
  const StrategySet untagged{"__untagged__"}, breakout{"Breakout"};
  EXPECT_TRUE(strategy_row_selected(untagged, "(untagged)"));
  EXPECT_FALSE(strategy_row_selected(untagged, "Breakout"));
  EXPECT_TRUE(strategy_row_selected(breakout, "Breakout"));
  EXPECT_FALSE(strategy_row_selected(breakout, "(untagged)"));
}

}  // namespace
}  // namespace quillmark::core::dashboard
