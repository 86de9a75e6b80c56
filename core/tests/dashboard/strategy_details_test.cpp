#include "core/dashboard/strategy_details.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <cmath>
#include <deque>

#include "core/dashboard/trade_series.h"
#include "core/json.h"
#include "core/metrics/sessions.h"
#include "core/model.h"
#include "core/pnl.h"
#include "core/strategies/table.h"

namespace quillmark::core::dashboard {
namespace {

namespace bj = boost::json;

// Cards put together from the written points of the P&L list are the cards written from the
// trades, byte for byte, and the strategy table then copies their lines unchanged: setups
// with surrounding space, a blank one beside one written "Untagged", texts to escape, sides
// other than Long and Short, a trade without a P&L, a trade without an entry time.
TEST(StrategyDetails, CardsFromTheWrittenPnlPointsMatchTheTrades) {
  std::deque<Trade> trades;
  std::vector<metrics::TradePnl> pairs;
  const char* setups[] = {"Breakout", " Scalp ", "", "Untagged", "Fade \"A\"", "Breakout", "", "Scalp"};
  const char* sides[] = {"Long", "SELL", "x", "Buy"};
  for (std::size_t i = 0; i < 24; ++i) {
    Trade t;
    t.row_index = static_cast<std::int64_t>(i + 1);
    t.date = "2024-03-" + std::to_string(10 + i % 9);
    t.entry_time = i % 5 == 4 ? "" : t.date + " 1" + std::to_string(i % 10) + ":05:00";
    t.symbol = i % 7 == 3 ? "E\tS" : "ES";
    t.side = sides[i % 4];
    t.setup = setups[i % std::size(setups)];
    t.account = "A";
    t.plan_followed = i % 3 ? "yes" : "";
    const double pnl = i == 11 ? std::nan("") : 17.5 * static_cast<double>(i % 5) - 30.25;
    t.net_pnl = pnl;
    t.breakeven_band_cents = 0;
    t.outcome = pnl::outcome(t, BreakevenSettings{});
    trades.push_back(std::move(t));
    pairs.push_back({&trades.back(), pnl});
  }
  const std::vector<Strategy> strategies = [] {
    Strategy s;
    s.name = "Scalp";
    s.color = "#0af";
    s.confluences = {"Trend"};
    return std::vector<Strategy>{s};
  }();
  const auto windows = metrics::default_session_windows();

  std::string cards_alone, table_alone;
  json::Writer c(cards_alone);
  build_strategy_details(c, pairs, strategies);
  json::Writer t(table_alone);
  t.begin_object();
  strategies::build_strategy_table(t, pairs, strategies, {}, windows);
  t.end_object();

  std::string text;
  json::Writer out(text);
  out.begin_object();
  WrittenSeries series;
  pnl_and_equity_series(out, pairs, std::nullopt, 1000.0, &series);
  ASSERT_EQ(series.fields.size(), pairs.size());
  out.key("cards");
  const std::size_t cards_at = text.size();
  strategies::SetupLineTexts lines;
  build_strategy_details(out, pairs, strategies, &lines, &series);
  const std::size_t cards_end = text.size();
  out.key("table").begin_object();
  const std::size_t table_at = text.size() - 1;
  strategies::build_strategy_table(out, pairs, strategies, {}, windows, &lines);
  out.end_object();
  out.end_object();
  EXPECT_EQ(text.substr(cards_at, cards_end - cards_at), cards_alone);
  EXPECT_EQ(text.substr(table_at, table_alone.size()), table_alone);
  EXPECT_TRUE(bj::parse(text).is_object());
}

}  // namespace
}  // namespace quillmark::core::dashboard
