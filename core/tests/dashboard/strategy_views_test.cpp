/*
 * Checks the strategy rows and cards of the dashboard as JSON text and as parsed values. Small
 * trades are built first, then either gathered into tallies by setup for the summary and overview,
 * or paired with their P&L for the detail cards. Each builder writes through a json::Writer into a
 * string; exact text is compared where number form or key order matters, and parsed values
 * elsewhere. The cases centre on ranking by P&L, ties, signed zeros, missing figures, name
 * trimming and narrowing to chosen setups.
 */
#include "core/dashboard/strategy_views.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "core/dashboard/strategy_details.h"
#include "core/json.h"
#include "core/metrics/tally.h"
#include "core/model.h"
#include "core/pnl.h"

namespace quillmark::core::dashboard {
namespace {

namespace bj = boost::json;
using Setups = std::map<std::string, metrics::TradeTally>;

// Hands the callback a writer over a local string and returns what was written, so every builder
// can be tested the same way.
std::string written(const std::function<void(json::Writer&)>& write) {
  std::string text;
  json::Writer out(text);
  write(out);
  return text;
}

Strategy strategy(std::string name, std::string color = "") {
  Strategy s;
  s.name = std::move(name);
  s.color = std::move(color);
  return s;
}

// The date uses one digit, 1 + row % 9, so it stays a well-formed day for any non-negative row:
// row 1 gives 2025-03-02 and row 9 gives 2025-03-01. The outcome is worked out from the trade
// itself, so net_pnl has to be set before it. A rule amount of 0.5 is kept as 50 cents.
Trade trade(std::int64_t row, std::string setup, double pnl, BreakevenSettings rule = {}) {
  Trade t;
  t.row_index = row;
  t.setup = std::move(setup);
  t.date = "2025-03-0" + std::to_string(1 + row % 9);
  t.net_pnl = pnl;
  t.symbol = "ES";
  t.side = "B";
  t.outcome = pnl::outcome(t, rule);
  t.breakeven_band_cents = std::llround(rule.default_rule.amount * 100);  // as the trade list keeps it
  return t;
}

// Trades without a setup share the key "(untagged)". The P&L is dereferenced unchecked, so each
// trade passed in must have one.
Setups tallies(const std::vector<Trade>& trades) {
  Setups setups;
  for (const Trade& t : trades) {
    std::string name = t.setup.empty() ? "(untagged)" : t.setup;
    metrics::add_trade_to_tally(setups[name], t, *t.net_pnl);
  }
  return setups;
}

std::string summary(const Setups& setups, const std::vector<Strategy>& strategies, StrategySet choice = {}) {
  return written([&](json::Writer& w) { build_strategy_summary(w, setups, strategies, choice); });
}

bj::value overview(const Setups& setups, StrategySet choice = {}) {
  return bj::parse(written([&](json::Writer& w) { build_strategy_overview(w, setups, choice); }));
}

std::vector<std::string> names(const bj::value& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows.as_array()) out.emplace_back(r.at("name").as_string());
  return out;
}

TEST(StrategySummary, EmptyAndRankedRowsWithTotals) {
  // Compared as text because -0.0 and 0.0 are equal once parsed. With no rows, maxAbs is still
  // 1.0, not 0.
  EXPECT_EQ(summary({}, {}),
            R"({"rows":[],"totalPnl":-0.0,"totalTrades":-0.0,"totalWins":-0.0,"totalLosses":-0.0,)"
            R"("overallWr":null,"best":null,"maxAbs":1.0})");
  EXPECT_EQ(overview({}), bj::array());

  // A makes 100 + 150 = 250 and ties with C; B is at -40 and the saved D has no trades, so the
  // total is 460.
  std::vector<Trade> trades = {trade(1, "A", 100), trade(2, "A", 150), trade(3, "B", -40), trade(4, "C", 250)};
  const Setups setups = tallies(trades);
  const std::vector<Strategy> saved = {strategy("A", "#0a0"), strategy("B", "#b00"), strategy("C"), strategy("D")};
  std::string text = summary(setups, saved);
  EXPECT_NE(text.find(R"({"name":"A","color":"#0a0","pnl":250.0,"trades":2.0,"wins":2.0,"losses":0.0,"wr":100.0})"),
            std::string::npos)
      << text;
  // A saved strategy without trades still gets a row, with a null win rate because there is
  // nothing to divide by, and a grey when it has no colour of its own.
  EXPECT_NE(text.find(R"({"name":"D","color":"#8e8e93","pnl":0.0,"trades":0.0,"wins":0.0,"losses":0.0,"wr":null})"),
            std::string::npos)
      << text;
  // Three wins and one loss give 75 percent. A and C tie at 250, and the first in order is the
  // best.
  EXPECT_NE(text.find(R"("totalWins":3.0,"totalLosses":1.0,"overallWr":75.0,"best":{"name":"A")"), std::string::npos)
      << text;
  EXPECT_NE(text.find(R"("maxAbs":250.0})"), std::string::npos) << text;
  bj::object s = bj::parse(text).as_object();
  // Equal P&L keeps saved order; 0.0 before a negative row.
  EXPECT_EQ(names(s.at("rows")), (std::vector<std::string>{"A", "C", "D", "B"}));
  EXPECT_EQ(s.at("rows").at(1).at("color"), "#8e8e93");
  EXPECT_EQ(s.at("totalPnl"), 460.0);
  EXPECT_EQ(s.at("totalTrades"), 4.0);

  // Only losing strategies with trades: the best is the first row that traded.
  Setups losing = tallies({trade(1, "B", -50), trade(2, "B", -1), trade(3, "B", 0.5)});
  bj::object l = bj::parse(summary(losing, {strategy("A"), strategy("B")})).as_object();
  // A ranks first with 0 but never traded, so B is the best in spite of its -50 - 1 + 0.5 = -50.5,
  // which also sets maxAbs.
  EXPECT_EQ(l.at("best").at("name"), "B");
  EXPECT_EQ(l.at("maxAbs"), 50.5);
}

TEST(StrategySummary, OverviewAndNarrowing) {
  std::vector<Trade> trades = {trade(1, "A", 100), trade(2, "Scalp", 300), trade(3, "", -20), trade(4, "A", -0.0)};
  const Setups setups = tallies(trades);
  bj::value all = overview(setups);
  EXPECT_EQ(names(all), (std::vector<std::string>{"Scalp", "A", "(untagged)"}));
  // The breakdown row unchanged, its name last.
  bj::object scalp = metrics::tally_to_json(setups.at("Scalp"));
  // Added after the conversion, so the key lands at the end. Object equality in Boost.JSON ignores
  // key order, which is why the position of the name is checked on its own below.
  scalp["name"] = "Scalp";
  EXPECT_EQ(all.at(0), scalp);
  EXPECT_EQ(std::prev(all.at(0).as_object().end())->key(), "name");

  const std::vector<Strategy> saved = {strategy("A")};
  // The summary lists saved strategies only: Scalp has the higher P&L but is not saved, so it gets
  // no row.
  EXPECT_EQ(names(bj::parse(summary(setups, saved)).at("rows")), (std::vector<std::string>{"A"}));

  // The choice narrows the rows but not the totals or the best: no saved strategy matches, yet A's
  // two trades are still counted.
  bj::object narrowed = bj::parse(summary(setups, saved, {"__untagged__"})).as_object();
  EXPECT_EQ(narrowed.at("rows"), bj::array());
  EXPECT_EQ(narrowed.at("totalTrades"), 2.0);
  EXPECT_EQ(narrowed.at("best").at("name"), "A");
  // The choice value "__untagged__" selects the tally stored under "(untagged)".
  EXPECT_EQ(names(overview(setups, {"__untagged__"})), (std::vector<std::string>{"(untagged)"}));
  EXPECT_EQ(names(overview(setups, {"A", "Scalp"})), (std::vector<std::string>{"Scalp", "A"}));
}

// A plain comparison treats 0.0 and -0.0 as equal and would leave them in input order. A row
// without a P&L ranks as positive zero, so "none" stays ahead of "pos", and the integer 3 is
// ranked together with the doubles.
TEST(StrategySummary, TotalOrderPutsPositiveZeroFirst) {
  std::vector<bj::object> rows = {bj::object{{"name", "neg"}, {"pnl", -0.0}}, bj::object{{"name", "none"}},
                                  bj::object{{"name", "pos"}, {"pnl", 0.0}}, bj::object{{"name", "int"}, {"pnl", 3}}};
  sort_rows_by_pnl(rows);
  std::vector<std::string> order;
  for (const auto& r : rows) order.emplace_back(r.at("name").as_string());
  EXPECT_EQ(order, (std::vector<std::string>{"int", "none", "pos", "neg"}));
}

TEST(StrategyOptions, SavedFirstThenOtherSetupsOverEveryDate) {
  std::vector<Trade> trades = {trade(1, " Breakout ", 1), trade(2, "Breakout", 1), trade(3, "Scalp", 1),
                               trade(4, "", 1), trade(5, "Other", 1)};
  trades[4].account = "B";
  const std::vector<Strategy> saved = {strategy("Breakout", "#f00"), strategy("Fade")};
  auto options = [&](std::string_view account) {
    return written([&](json::Writer& w) { build_strategy_options(w, trades, account, saved); });
  };
  // The padded and the plain "Breakout" count as one setup with 2 trades. Fade is listed with 0
  // because it is saved, Scalp follows with defined false, and the blank setup is counted apart.
  // The trade of account B is left out here and appears under "all".
  EXPECT_EQ(options(""),
            R"({"strategies":[{"name":"Breakout","trades":2,"color":"#f00","defined":true},)"
            R"({"name":"Fade","trades":0,"color":"","defined":true},)"
            R"({"name":"Scalp","trades":1,"color":"","defined":false}],"untagged":1,"untaggedValue":"__untagged__"})");
  EXPECT_NE(options("all").find(R"({"name":"Other","trades":1,"color":"","defined":false})"), std::string::npos);
}

// The pairs point into the caller's trades, which have to live until the text is written; the
// returned value is parsed from that text and holds none of those pointers.
bj::value details(const std::vector<Trade>& trades, const std::vector<Strategy>& saved = {}) {
  std::vector<metrics::TradePnl> resolved;
  for (const Trade& t : trades) resolved.push_back({&t, *t.net_pnl});
  return bj::parse(written([&](json::Writer& w) { build_strategy_details(w, resolved, saved); }));
}

TEST(StrategyDetails, GroupsFiguresAndOrder) {
  EXPECT_EQ(details({}), bj::array());

  bj::value one = details({trade(1, "S", 10.004), trade(2, "S", 10.004)});
  // The running sum keeps full precision and is rounded only when written: 20.008 becomes 20.01,
  // whereas adding rounded steps would give 20.0. The point's own pnl stays at 10.004.
  EXPECT_EQ(one.at(0).at("series"), bj::parse("[10.0,20.01]"));
  EXPECT_EQ(one.at(0).at("net"), 20.01);
  EXPECT_EQ(one.at(0).at("points").at(1),
            bj::parse(R"({"rowIndex":2,"date":"2025-03-03","x":"2025-03-03","symbol":"ES","side":"Long",)"
                      R"("pnl":10.004,"outcome":"win","cumulative":20.01})"));

  bj::value ranked = details({trade(1, "A", 120.5), trade(2, "B", -30), trade(3, "C", 120.5)});
  // A and C tie at 120.5 and A stays ahead; the losing B comes last.
  EXPECT_EQ(names(ranked), (std::vector<std::string>{"A", "C", "B"}));

  bj::value grouped = details({trade(1, " Breakout", 5), trade(2, "Breakout ", -5), trade(3, "breakout", 1),
                               trade(4, "  ", 2)},
                              {strategy(" Breakout ", "#f00"), strategy("Breakout", "#0f0")});
  // Names are trimmed but keep their case, so "breakout" is a group of its own, and a setup of
  // spaces only becomes "Untagged". The nets are 2, 1 and 5 - 5 = 0.
  EXPECT_EQ(names(grouped), (std::vector<std::string>{"Untagged", "breakout", "Breakout"}));
  EXPECT_EQ(grouped.at(0).at("color"), "");
  EXPECT_EQ(grouped.at(1).at("color"), "");
  // Both saved names trim to "Breakout"; the first one gives the colour.
  EXPECT_EQ(grouped.at(2).at("color"), "#f00");
  EXPECT_EQ(grouped.at(2).at("trades"), 2);
  EXPECT_EQ(grouped.at(2).at("profitFactor"), 1.0);
  EXPECT_EQ(grouped.at(2).at("best"), 5.0);
  EXPECT_EQ(grouped.at(2).at("worst"), -5.0);
  EXPECT_EQ(grouped.at(2).at("avgLoss"), -5.0);
  EXPECT_EQ(grouped.at(2).at("winRate"), 50.0);
}

// With a band of 0.5, a P&L of 0.3 is breakeven by outcome but positive by sign. Wins, losses, win
// rate and averages follow the outcome, while the gross figures follow the sign, so 0.3 + 0.3 =
// 0.6 is gross win without a single win.
TEST(StrategyDetails, OutcomeAndSignFiguresOfBreakevenTrades) {
  BreakevenSettings band;
  band.default_rule.amount = 0.5;
  bj::object row = details({trade(1, "S", 0.3, band), trade(2, "S", 0.3, band)}).at(0).as_object();
  EXPECT_EQ(row.at("wins"), 0);
  EXPECT_EQ(row.at("losses"), 0);
  EXPECT_EQ(row.at("breakeven"), 2);
  EXPECT_EQ(row.at("winRate"), nullptr);
  EXPECT_EQ(row.at("grossWin"), 0.6);
  EXPECT_EQ(row.at("grossLoss"), 0.0);
  // A gross loss of 0 leaves no divisor, so the factor is null and noLosses tells the reader why.
  EXPECT_EQ(row.at("profitFactor"), nullptr);
  EXPECT_EQ(row.at("noLosses"), true);
  EXPECT_EQ(row.at("avgWin"), nullptr);
  EXPECT_EQ(row.at("avgLoss"), nullptr);
  EXPECT_EQ(row.at("expectancy"), 0.3);

  // A P&L of exactly 0 leaves the gross loss at 0; NaN is skipped by best and worst.
  bj::object zero = details({trade(1, "Z", 0.0), trade(2, "Z", 4)}).at(0).as_object();
  EXPECT_EQ(zero.at("noLosses"), true);
  EXPECT_EQ(zero.at("worst"), 0.0);
  bj::object nan = details({trade(1, "N", std::nan("")), trade(2, "N", -2)}).at(0).as_object();
  EXPECT_EQ(nan.at("best"), -2.0);
  // The net does include the NaN, and JSON has no such number, so it is written as null.
  EXPECT_EQ(nan.at("net"), nullptr);
}

}  // namespace
}  // namespace quillmark::core::dashboard
