// Period figures over a trade list held in memory: membership by day text, net P&L in
// cents, win rate, the best and worst trade with their tie rules and the top mistake.
#include "core/goals/summary.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <cmath>
#include <limits>

#include "core/json.h"

namespace quillmark::core::goals {
namespace {

using std::chrono::day;
using std::chrono::month;
using std::chrono::year;

// The date stays at 1 May whatever day is passed, so results that follow the day argument show
// that the trading day goes before the date. A pnl of nullopt makes an unresolved trade.
Trade trade(std::int64_t row, std::string day_text, std::optional<double> pnl, std::vector<std::string> mistakes = {}) {
  Trade t;
  t.row_index = row;
  t.symbol = "ES";
  t.date = "2024-05-01 09:30:00";
  t.day = std::move(day_text);
  t.net_pnl = pnl;
  t.mistakes = std::move(mistakes);
  return t;
}

// The id "oops" used below is left out, to cover mistakes that have no label.
const std::map<std::string, std::string> kLabels = {{"chased-entry", "Chased entry"}, {"moved-stop", "Moved stop"}};

// Both ends are included, and the defaults cover the whole of May.
boost::json::object may(const std::vector<Trade>& trades, unsigned first = 1, unsigned last = 31) {
  return period_summary(trades, year{2024} / month{5} / day{first}, year{2024} / month{5} / day{last}, kLabels);
}

TEST(PeriodSummary, NoTradesInThePeriod) {
  // The trade's day is in June although its date is 1 May, so it is not counted. Net P&L is then a
  // plain 0.0, while figures that need at least one trade are null.
  EXPECT_EQ(json::to_string(may({trade(1, "2024-06-01", 5.0)})),
            R"({"netPnl":0.0,"trades":0,"resolved":0,"unresolved":0,"wins":0,"losses":0,"breakeven":0,)"
            R"("winRate":null,"best":null,"worst":null,"topMistake":null})");
}

TEST(PeriodSummary, MembershipByDayText) {
  // The last day belongs, the day after does not, a day text that is no date belongs nowhere,
  // and a trade without a trading day falls back to its date.
  Trade undated = trade(4, "", 1.0);
  undated.date = "2024-05-03 10:00:00";
  const std::vector<Trade> trades = {trade(1, "2024-05-10", 1.0), trade(2, "2024-05-11", 1.0),
                                     trade(3, "2024-05-1x", 1.0), undated};
  // From 3 to 10 May only the first trade and the undated one fit, the former on the last day
  // itself.
  EXPECT_EQ(may(trades, 3, 10).at("trades"), 2);
  // As text "2024-05-1x" sorts between the two ends of May, so a bare text comparison would let it
  // in. It is left out because it is not a date.
  EXPECT_EQ(may(trades, 1, 31).at("trades"), 3);
}

TEST(PeriodSummary, NetPnlAndWinRate) {
  // The comparison is exact, which holds because the total is rounded to cents; a plain sum of
  // doubles can be off in its last bits.
  EXPECT_EQ(may({trade(1, "2024-05-02", 10.10), trade(2, "2024-05-02", -2.05)}).at("netPnl"), 8.05);
  struct Case {
    int wins, losses, breakeven;
    // A JSON value, so that a case can expect either a number or null.
    boost::json::value rate;
  };
  // Wins are divided by wins plus losses and rounded to one decimal. 1 of 16 is 6.25 percent and
  // becomes 6.3, so a half goes up and not to the even digit. Two breakeven trades leave nothing
  // to divide by, hence null.
  for (const Case& c : {Case{2, 1, 0, 66.7}, Case{1, 2, 0, 33.3}, Case{1, 15, 0, 6.3}, Case{0, 0, 2, nullptr}}) {
    std::vector<Trade> trades;
    for (int i = 0; i < c.wins; ++i) trades.push_back(trade(i, "2024-05-02", 5.0));
    for (int i = 0; i < c.losses; ++i) trades.push_back(trade(100 + i, "2024-05-02", -5.0));
    for (int i = 0; i < c.breakeven; ++i) trades.push_back(trade(200 + i, "2024-05-02", 0.0));
    const boost::json::object s = may(trades);
    EXPECT_EQ(s.at("winRate"), c.rate) << c.wins << "/" << c.losses;
    EXPECT_EQ(s.at("breakeven"), c.breakeven);
  }
}

TEST(PeriodSummary, BestAndWorstTies) {
  // Ties are settled differently at each end: of the two 50.0 trades the later one, row 3, is the
  // best, and of the two -20.0 trades the earlier one, row 2, is the worst.
  const std::vector<Trade> trades = {trade(1, "2024-05-02", 50.0), trade(2, "2024-05-02", -20.0),
                                     trade(3, "2024-05-03", 50.0), trade(4, "2024-05-03", -20.0),
                                     trade(5, "2024-05-03", 10.0)};
  const boost::json::object s = may(trades);
  EXPECT_EQ(json::to_string(s.at("best")),
            R"({"rowIndex":3,"symbol":"ES","date":"2024-05-03","pnl":50.0,"outcome":"win"})");
  EXPECT_EQ(s.at("worst").at("rowIndex"), 2);
  // The best has to be a win and the worst a loss, so a single trade never fills both.
  EXPECT_EQ(may({trade(1, "2024-05-02", -1.0)}).at("best"), nullptr);
  EXPECT_EQ(may({trade(1, "2024-05-02", 1.0)}).at("worst"), nullptr);
}

TEST(PeriodSummary, UnresolvedTradeCountsAndItsMistakesToo) {
  // A mistake listed twice on one trade counts twice, and a trade without a result still adds its
  // mistakes.
  const std::vector<Trade> trades = {trade(1, "2024-05-02", std::nullopt, {"oops", "oops", "moved-stop"}),
                                     trade(2, "2024-05-02", 5.0, {"moved-stop", "chased-entry"}),
                                     trade(3, "2024-05-02", -5.0, {"chased-entry"})};
  const boost::json::object s = may(trades);
  EXPECT_EQ(s.at("trades"), 3);
  EXPECT_EQ(s.at("resolved"), 2);
  EXPECT_EQ(s.at("unresolved"), 1);
  EXPECT_EQ(s.at("wins"), 1);
  EXPECT_EQ(s.at("losses"), 1);
  // chased-entry, moved-stop and the unknown oops all count 2: the first id in byte order wins.
  EXPECT_EQ(json::to_string(s.at("topMistake")), R"({"id":"chased-entry","label":"Chased entry","count":2})");
  // An id with no entry in the labels is shown as its own label.
  const boost::json::object unknown = may({trade(1, "2024-05-02", std::nullopt, {"oops"})});
  EXPECT_EQ(json::to_string(unknown.at("topMistake")), R"({"id":"oops","label":"oops","count":1})");
}

TEST(PeriodSummary, TradeItemWritesANonFinitePnlAsNull) {
  Trade t = trade(7, "2024-05-02", 1.0);
  // JSON has no way to write infinity, so the pnl becomes null while the rest of the item is
  // written as usual.
  EXPECT_EQ(json::to_string(period_trade_json(t, std::numeric_limits<double>::infinity())),
            R"({"rowIndex":7,"symbol":"ES","date":"2024-05-02","pnl":null,"outcome":"win"})");
}

}  // namespace
}  // namespace quillmark::core::goals
