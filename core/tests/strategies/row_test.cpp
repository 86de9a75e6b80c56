/*
 * Checks the JSON row that build_strategy_row writes for one group of trades. The tests put trades
 * into a Book, whose pairs point at them, and row_of runs the writer and parses the text back for
 * lookups by key. Where the written form of a number matters, such as 10.0 with its fraction, the
 * value is turned into text again before it is compared. The last two tests go past row_of: one
 * calls plan_answer directly, the other searches the raw text.
 */
#include "core/strategies/row.h"

#include <gtest/gtest.h>

#include <cmath>

#include "row_fixture.h"

namespace quillmark::core::strategies {
namespace {

using namespace testing;

// Boost.JSON objects iterate in insertion order, which after a parse is the order of the text, so
// the list shows the order of writing.
std::vector<std::string> keys(const bj::object& o) {
  std::vector<std::string> out;
  for (const auto& m : o) out.emplace_back(m.key());
  return out;
}

TEST(StrategyRow, KeysInPageOrder) {
  Book book;
  book.add(trade(10));
  Strategy s = strategy("Breakout", {"Trend"}, "#123456");
  auto row = row_of(book, &s);
  EXPECT_EQ(keys(row), (std::vector<std::string>{
                           "trades", "wins", "losses", "breakeven", "pnl", "winRate", "profitFactor", "noLosses",
                           "avgWin", "avgLoss", "name", "defined", "color", "net", "expectancy", "best", "worst",
                           "avgR", "rTrades", "firstDate", "lastDate", "series", "points", "sides", "weekdays",
                           "sessions", "symbols", "journalled", "mistakes", "cleanPercent", "plan", "confluences",
                           "adherence", "grades", "combinations", "recent"}));
  EXPECT_EQ(row.at("name"), "Breakout");
  EXPECT_EQ(row.at("defined"), true);
  EXPECT_EQ(row.at("color"), "#123456");
  auto bare = row_of(book);
  EXPECT_EQ(bare.at("defined"), false);
  EXPECT_EQ(bare.at("color"), "");
}

// Each point adds its P&L to a running sum: 10, then 10 - 4 = 6, then 6 + 2.5 = 8.5, which is also
// the net. Expectancy is 8.5 / 3 = 2.8333, rounded to 2.83.
TEST(StrategyRow, RunningLineAndHeadlineFigures) {
  Book book;
  book.add(trade(10, 1));
  book.add(trade(-4, 2));
  book.add(trade(2.5, 3));
  auto row = row_of(book);
  EXPECT_EQ(json::to_string(row.at("series")), "[10.0,6.0,8.5]");
  EXPECT_EQ(json::to_string(row.at("points").at(1)),
            R"({"rowIndex":2,"date":"2024-03-05","x":"2024-03-05 10:00:00","symbol":"ES","side":"Long",)"
            R"("pnl":-4.0,"outcome":"loss","cumulative":6.0})");
  EXPECT_EQ(row.at("points").at(2).at("cumulative"), 8.5);
  EXPECT_EQ(json::to_string(row.at("net")), "8.5");
  EXPECT_EQ(row.at("expectancy"), 2.83);
  EXPECT_EQ(json::to_string(row.at("best")), "10.0");
  EXPECT_EQ(json::to_string(row.at("worst")), "-4.0");
  EXPECT_EQ(row.at("trades"), 3);
  EXPECT_EQ(row.at("firstDate"), "2024-03-05");
}

// Without trades the sum and the counts are zero, but a figure that needs at least one trade, such
// as a mean or a first date, is null. Lists are empty arrays, not null.
TEST(StrategyRow, NoPairs) {
  auto row = row_of(Book{});
  EXPECT_EQ(row.at("trades"), 0);
  EXPECT_EQ(json::to_string(row.at("net")), "0.0");
  for (const char* k : {"expectancy", "best", "worst", "avgR", "firstDate", "lastDate", "cleanPercent", "adherence"})
    EXPECT_TRUE(row.at(k).is_null()) << k;
  for (const char* k : {"rTrades", "journalled"}) EXPECT_EQ(row.at(k), 0) << k;
  for (const char* k : {"series", "points", "recent", "symbols", "mistakes", "confluences"})
    EXPECT_EQ(row.at(k), bj::array()) << k;
}

// A NaN P&L spoils its point and every later running figure, but not best and worst.
TEST(StrategyRow, PnlThatIsNotANumber) {
  Book book;
  book.add(trade(5));
  // The trade's own P&L is 0 and only the paired one is NaN, so the nulls below show that the row
  // uses the pair. JSON has no NaN, hence null.
  book.add(trade(0), std::nan(""));
  book.add(trade(7));
  auto row = row_of(book);
  EXPECT_EQ(json::to_string(row.at("series")), "[5.0,null,null]");
  EXPECT_TRUE(row.at("points").at(1).at("pnl").is_null());
  EXPECT_TRUE(row.at("net").is_null());
  EXPECT_TRUE(row.at("expectancy").is_null());
  EXPECT_EQ(row.at("best"), 7.0);
  EXPECT_EQ(row.at("worst"), 5.0);
}

// The first trade's entry_time wins over its date, for the day as well as for x. With a bare date,
// x is that day alone. An explicit day moves the third trade to 2024-03-08 but leaves x on the
// text of its date.
TEST(StrategyRow, DayAndTimeAxisTexts) {
  Book book;
  Trade timed = trade(1);
  timed.date = "2024-03-04";
  timed.entry_time = "2024-03-05 14:30:00";
  book.add(timed);
  Trade dated = trade(1);
  dated.date = "2024-03-06";
  book.add(dated);
  Trade shifted = trade(1);
  shifted.day = "2024-03-08";
  book.add(shifted);
  auto points = row_of(book).at("points").as_array();
  EXPECT_EQ(points[0].at("date"), "2024-03-05");
  EXPECT_EQ(points[0].at("x"), "2024-03-05 14:30:00");
  EXPECT_EQ(points[1].at("date"), "2024-03-06");
  EXPECT_EQ(points[1].at("x"), "2024-03-06");
  EXPECT_EQ(points[2].at("date"), "2024-03-08");
  EXPECT_EQ(points[2].at("x"), "2024-03-05 10:00:00");
}

TEST(StrategyRow, RFiguresAndRecentTrades) {
  Book book;
  for (int i = 1; i <= 12; ++i) book.add(trade(i, i));
  // Risk 2, gain 3: 1.5 R; and a trade whose stop sits on the wrong side has none.
  Trade& first = book.trades[0];
  // Changes still reach the row here because the pairs hold addresses into the deque; the paired
  // P&L was copied on add and would not follow.
  first.entry = 100, first.exit = 103, first.initial_stop = 98;
  Trade& second = book.trades[1];
  second.entry = 100, second.exit = 101, second.initial_stop = 102;
  Trade& last = book.trades[11];
  // Long from 100 with the stop at 99.5 risks 0.5 and loses 1, so -2 R: it comes from the prices,
  // not from the P&L of 12. The average is (1.5 - 2) / 2 = -0.25.
  last.entry = 100, last.exit = 99, last.initial_stop = 99.5;
  last.entry_time = "2024-03-05 09:05:40";
  last.mindset = "calm";
  auto row = row_of(book);
  EXPECT_EQ(row.at("rTrades"), 2);
  EXPECT_EQ(row.at("avgR"), -0.25);
  const auto& recent = row.at("recent").as_array();
  // Twelve trades are cut to the last ten, newest first, so row 12 leads and row 3 ends the list.
  ASSERT_EQ(recent.size(), 10u);
  EXPECT_EQ(json::to_string(recent[0]),
            R"({"rowIndex":12,"date":"2024-03-05","time":"09:05","symbol":"ES","side":"Long","pnl":12.0,)"
            R"("outcome":"win","realizedR":-2.0,"journalled":true})");
  EXPECT_EQ(recent[9].at("rowIndex"), 3);
  EXPECT_TRUE(recent[9].at("realizedR").is_null());
  EXPECT_EQ(recent[9].at("journalled"), false);
}

TEST(StrategyRow, PlanAnswers) {
  struct Case {
    const char* plan;
    std::optional<bool> risk;
    std::optional<std::string_view> answer;
  };
  // A plan_followed of exactly yes, partly or no decides, even against risk_followed. Other text,
  // such as "Yes", counts as unanswered; then risk_followed gives yes or no, or nothing when
  // unset.
  const Case cases[] = {
      {"yes", std::nullopt, "yes"},    {"partly", false, "partly"},      {"no", true, "no"},
      {"", true, "yes"},               {"", false, "no"},                {"Yes", std::nullopt, std::nullopt},
      {"Yes", false, "no"},            {"", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    Trade t;
    t.plan_followed = c.plan;
    t.risk_followed = c.risk;
    EXPECT_EQ(plan_answer(t), c.answer) << c.plan;
  }
}

// The points are put together apart from the writer: any symbol and any P&L must come out
// as the writer would write them, in the points and again in the combination series.
TEST(StrategyRow, PointTextIsTheWritersForAnySymbolAndAmount) {
  const std::vector<std::string> symbols = {"E\"S", "a\\b", "tab\there", std::string(300, 'x'), "\x01", "NQ", "ES"};
  const std::vector<double> amounts = {1.0 / 3, -0.0, 12.0, 1e20, 0.05, -1234.5, 1.005};
  Book book;
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    Trade t = trade(amounts[i], static_cast<std::int64_t>(i));
    t.symbol = symbols[i];
    // The answered plan puts the trade into the combination series as well, which the second
    // search below relies on.
    t.plan_followed = "yes";
    book.add(std::move(t));
  }
  std::string text;
  json::Writer out(text);
  build_strategy_row(out, "Breakout", nullptr, book.pairs, {}, metrics::default_session_windows());
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    std::string point, series;
    json::Writer p(point), s(series);
    // Only the opening of each object is searched for, so neither is closed. The row index keeps
    // one trade's text from matching another's.
    for (json::Writer* w : {&p, &s}) {
      w->begin_object();
      w->key("rowIndex").integer(static_cast<std::int64_t>(i));
      w->key("date").string("2024-03-05");
      w->key("x").string("2024-03-05 10:00:00");
    }
    p.key("symbol").string(symbols[i]);
    p.key("side").string("Long");
    p.key("pnl").number(amounts[i]);
    s.key("pnl").number(amounts[i]);
    EXPECT_NE(text.find(point + ","), std::string::npos) << point;
    const std::size_t first = text.find(series + ",\"cumulative\":");
    ASSERT_NE(first, std::string::npos) << series;
    // Its combination and the series of every answered trade.
    EXPECT_NE(text.find(series + ",\"cumulative\":", first + 1), std::string::npos) << series;
  }
}

}  // namespace
}  // namespace quillmark::core::strategies
