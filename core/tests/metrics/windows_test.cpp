/*
 * Checks the functions that pick trades by period, previous period, day, strategy and row index.
 * Expected results are written as the days of the chosen trades joined by spaces, so one string
 * comparison covers both the choice and the order.
 */
#include "core/metrics/windows.h"

#include <gtest/gtest.h>

using namespace quillmark::core;
using namespace quillmark::core::metrics;
using namespace std::chrono;

namespace {

// Thirty days before this is 1 May, which puts the edges of the tested windows on month
// boundaries.
constexpr year_month_day kToday = 2024y / May / 31;

// Rows are numbered from 1 in list order, which the test of row indices relies on.
std::vector<Trade> on_days(std::initializer_list<const char*> days) {
  std::vector<Trade> trades;
  std::int64_t row = 0;
  for (const char* d : days) {
    Trade t;
    t.row_index = ++row;
    t.day = d;
    t.side = "Long";
    t.net_pnl = 1;
    trades.push_back(t);
  }
  return trades;
}

std::string days_of(const TradeRefs& refs) {
  std::string out;
  for (const Trade* t : refs) out += (out.empty() ? "" : " ") + t->day;
  return out;
}

}  // namespace

TEST(PeriodWindows, LookBackAndPreviousPeriod) {
  auto trades = on_days({"2024-03-31", "2024-04-01", "2024-04-30", "2024-05-01", "2024-05-31", "2024-06-05", "junk"});
  auto all = trade_refs(trades);
  struct Case {
    const char* period;
    const char* days;
  };
  // The period has no upper edge, so 5 June is kept although it lies after today. "all" keeps even
  // the unreadable day, while a number drops it. The word is case-sensitive, and signs or spaces
  // make a number invalid.
  const Case cases[] = {
      {"30", "2024-05-01 2024-05-31 2024-06-05"},
      {"0", "2024-05-31 2024-06-05"},
      {"all", "2024-03-31 2024-04-01 2024-04-30 2024-05-01 2024-05-31 2024-06-05 junk"},
      {"All", ""},
      {"", ""},
      {"+30", ""},
      {"-30", ""},
      {"30 ", ""},
      {"99999999999", ""},                // before the calendar begins
      {"99999999999999999999999", ""},    // beyond any count
  };
  for (const auto& c : cases) EXPECT_EQ(days_of(trades_in_period(all, c.period, kToday)), c.days) << c.period;

  // The window of 30 days starts on 1 May, so the one before it covers 1 to 30 April and leaves
  // out 31 March.
  EXPECT_EQ(days_of(trades_in_previous_period(all, 30, kToday)), "2024-04-01 2024-04-30");
  EXPECT_EQ(days_of(trades_in_previous_period(all, 0, kToday)), "");
  EXPECT_EQ(days_of(trades_in_previous_period(all, -5, kToday)), "");
  // A huge count has to end in an empty result and not in overflowing date arithmetic.
  EXPECT_EQ(days_of(trades_in_previous_period(all, INT64_MAX, kToday)), "");
  EXPECT_EQ(days_of(trades_in_previous_period(all, 5'000'000'000, kToday)), "");
}

TEST(PeriodWindows, DaysStrategiesAndRows) {
  auto trades = on_days({"2024-05-01", "2024-05-02", "2024-05-01", "bad"});
  auto all = trade_refs(trades);
  // Days are matched as text, so even "bad" can be asked for.
  std::vector<std::string> wanted{"2024-05-01", "bad"};
  EXPECT_EQ(days_of(trades_on_days(all, wanted)), "2024-05-01 2024-05-01 bad");
  EXPECT_EQ(days_of(trades_on_days(all, {})), "");

  // Spaces around the name are ignored but case is not, so the lower-case trade below does not
  // match.
  trades[0].setup = " Breakout ";
  trades[1].setup = "breakout";
  trades[2].setup = "Breakout";
  trades[2].net_pnl.reset();  // unresolved
  trades[3].setup = "Breakout";  // no readable day
  EXPECT_EQ(days_of(resolved_strategy_trades(all, "Breakout")), "2024-05-01");

  // The result follows the order of the trades, not of the request. The repeated 2 yields one
  // trade, and unknown rows are ignored.
  std::vector<std::int64_t> rows{4, 2, 2, 99, -1};
  auto chosen = trades_with_row_indices(trades, rows);
  ASSERT_EQ(chosen.size(), 2u);
  EXPECT_EQ(chosen[0]->row_index, 2);
  EXPECT_EQ(chosen[1]->row_index, 4);
}
