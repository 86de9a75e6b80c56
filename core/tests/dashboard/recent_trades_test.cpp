// Recent trades: the 30 newest of the selection, newest first, with the Execution level of
// each journalled trade.
#include "core/dashboard/recent_trades.h"

#include <boost/json.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/json.h"
#include "core/pnl.h"
#include "core/trade.h"

namespace quillmark::core::dashboard {
namespace {

namespace bj = boost::json;

// The outcome is worked out after the P&L and the band are set, because pnl::outcome reads the
// finished trade. With a band of 0 and default settings, a P&L of -10 comes out as a loss, and a
// trade without P&L has no outcome.
Trade trade(std::int64_t row, std::string date, std::optional<double> pnl, std::string entry_time = "") {
  Trade t;
  t.row_index = row;
  t.date = std::move(date);
  t.entry_time = std::move(entry_time);
  t.net_pnl = pnl;
  t.symbol = "ES";
  t.account = "A";
  t.breakeven_band_cents = 0;
  t.outcome = pnl::outcome(t, BreakevenSettings{});
  return t;
}

// `selected` are positions in `all`, in day order.
bj::array recent(const std::vector<Trade>& all, const std::vector<std::size_t>& selected, bool mindset_on = true) {
  // The references are pointers into `all`, so that vector must not grow or move until the text
  // has been written.
  metrics::TradeRefs refs;
  for (std::size_t i : selected) refs.push_back(&all[i]);
  std::string text;
  json::Writer out(text);
  build_recent_trades(out, refs, all, mindset_on);
  return bj::parse(text).as_array();
}

TEST(RecentTrades, TheThirtyNewestNewestFirst) {
  std::vector<Trade> all;
  std::vector<std::size_t> order;
  // Two trades share each date, since i / 2 + 1 runs from day 1 to day 23 and the last trade has
  // day 23 to itself. The 30 kept rows are therefore 45 down to 45 - 30 + 1 = 16.
  for (int i = 0; i < 45; ++i) {
    all.push_back(trade(i + 1, fmt::format("2025-02-{:02}", i / 2 + 1), 1));
    order.push_back(static_cast<std::size_t>(i));
  }
  auto rows = recent(all, order);
  ASSERT_EQ(rows.size(), 30u);
  EXPECT_EQ(rows.front().at("rowIndex"), 45);
  EXPECT_EQ(rows.back().at("rowIndex"), 16);
  EXPECT_TRUE(recent(all, {}).empty());
}

TEST(RecentTrades, RowKeysAndValues) {
  // The second trade has a date, an entry time and, further down, a trading day that all differ,
  // so the expected text shows which one feeds each member: `date` takes the trading day, while
  // `timestamp` and `time` take the entry time.
  std::vector<Trade> all = {trade(1, "2025-03-04", std::nullopt), trade(2, "2025-03-04 09:00:00", 25.5, "2025-03-04 09:31:07"),
                            trade(3, "2025-03-04", -10)};
  all[1].side = "Sell Short";
  all[1].setup = "  Breakout ";
  all[1].entry = 100;
  all[1].exit = 98;
  all[1].initial_stop = 101;
  all[1].account = "B";
  all[1].day = "2025-03-03";  // its trading day
  // The output is the reverse of this order: rows[0] is all[1], rows[1] is all[2] and rows[2] is
  // all[0].
  auto rows = recent(all, {0, 2, 1});
  // A short from 100 to 98 with its stop at 101 gains 2 for a risk of 1, hence 2.0. The setup
  // loses its outer spaces and the time its seconds.
  EXPECT_EQ(json::to_string(rows[0]),
            R"({"rowIndex":2,"date":"2025-03-03","timestamp":"2025-03-04 09:31:07","symbol":"ES","side":"Short",)"
            R"("pnl":25.5,"outcome":"win","accountId":"B","setup":"Breakout","time":"09:31","realizedR":2.0,)"
            R"("journalled":false,"execution":null})");
  // Without an entry time the timestamp falls back to the date and `time` is null. A missing P&L
  // leaves both `pnl` and `outcome` null.
  EXPECT_EQ(json::to_string(rows[2]),
            R"({"rowIndex":1,"date":"2025-03-04","timestamp":"2025-03-04","symbol":"ES","side":"","pnl":null,)"
            R"("outcome":null,"accountId":"A","setup":"","time":null,"realizedR":null,"journalled":false,"execution":null})");
  EXPECT_EQ(rows[1].at("outcome"), "loss");
}

TEST(RecentTrades, ExecutionOfJournalledTradesOnly) {
  auto with = [](std::int64_t row, std::string plan, std::string mindset, std::size_t mistakes) {
    Trade t = trade(row, "2025-03-04", 1);
    t.plan_followed = std::move(plan);
    t.mindset = std::move(mindset);
    // The same tag is repeated, so this checks that the entries of the list are counted and not
    // the distinct tags.
    t.mistakes.assign(mistakes, "late");
    return t;
  };
  std::vector<Trade> all = {with(1, "yes", "", 0),  with(2, "yes", "calm", 3), with(3, "yes", "calm", 4),
                            trade(4, "2025-03-04", 1), with(5, "", "calm", 0),     trade(6, "2025-03-04", 1)};
  all[5].risk_followed = false;  // the older answer: plan not followed
  auto rows = recent(all, {0, 1, 2, 3, 4, 5});
  // Newest first turns the selection round, so this maps a position in `all` back to its row: with
  // six rows, position 0 is rows[5].
  auto execution = [&](std::size_t i) { return rows[rows.size() - 1 - i].at("execution"); };
  EXPECT_EQ(execution(0), 4);        // 70 + 15, mindset unanswered
  EXPECT_EQ(execution(1), 3);        // 70 + 30 - 30
  EXPECT_EQ(execution(2), 3);        // a fourth mistake changes nothing
  EXPECT_EQ(execution(3), nullptr);  // not journalled
  EXPECT_EQ(execution(4), nullptr);  // journalled by its mindset, no plan or risk answer
  EXPECT_EQ(execution(5), 1);        // 20 + 15
  // With the mindset question off, the same trade rises from 4 to 5, as the missing answer no
  // longer holds it back.
  EXPECT_EQ(recent(all, {0}, false)[0].at("execution"), 5);

  // The level is looked up among all trades by row index.
  EXPECT_EQ(add_recent_executions(all, 2, true), 3);
  // An unknown row index and an empty list both give no level rather than an error.
  EXPECT_EQ(add_recent_executions(all, 99, true), std::nullopt);
  EXPECT_EQ(add_recent_executions({}, 1, true), std::nullopt);
}

TEST(RecentTrades, MindsetSwitchIsOffOnlyForFalse) {
  auto on = [](std::string_view settings) { return journal_mindset_on(bj::parse(settings).as_object()); };
  EXPECT_TRUE(on("{}"));
  EXPECT_TRUE(on(R"({"journalCardFields":null})"));
  EXPECT_TRUE(on(R"({"journalCardFields":{"mindset":null}})"));
  // A zero or the text "false" is not converted to a boolean, so the question stays on for both.
  EXPECT_TRUE(on(R"({"journalCardFields":{"mindset":0}})"));
  EXPECT_TRUE(on(R"({"journalCardFields":{"mindset":"false"}})"));
  EXPECT_TRUE(on(R"({"journalCardFields":{"mindset":true}})"));
  EXPECT_FALSE(on(R"({"journalCardFields":{"mindset":false}})"));
}

}  // namespace
}  // namespace quillmark::core::dashboard
