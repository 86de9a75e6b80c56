/*
 * Follows a running value trade by trade against its highest point so far and checks the falls
 * found on the way. The value begins at the base, so the start itself can be the high, without a
 * date. A fall is open until the value is back at the high; the deepest one and the open one are
 * reported apart. The last test covers a second path, where the points reuse text already written
 * by `pnl_and_equity_series`, and demands the same bytes as the plain path.
 */
#include "core/dashboard/drawdown.h"

#include <cmath>

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "core/json.h"
#include "core/model.h"

namespace quillmark::core::dashboard {
namespace {

namespace bj = boost::json;

// The trades are kept beside the output they led to. `text` shows the order of members and the
// form of numbers, `o` gives access by name.
struct Run {
  std::vector<Trade> trades;
  std::string text;
  bj::object o;
};

// Trades of the P&L values, on the days given (else all on 2025-03-03).
Run drawdown(std::vector<double> pnls, std::string_view basis = "pnl", double base = 0,
             std::vector<std::string> days = {}) {
  Run r;
  for (std::size_t i = 0; i < pnls.size(); ++i) {
    Trade t;
    t.day = i < days.size() ? days[i] : "2025-03-03";
    // The index becomes the last digit of the minute, so the times stay valid and in order for up
    // to ten trades.
    t.date = t.day + " 09:3" + std::to_string(i);
    t.net_pnl = pnls[i];
    r.trades.push_back(t);
  }
  // The pairs hold pointers into `r.trades`, so they are made after the last `push_back`, which
  // could still move the elements.
  std::vector<metrics::TradePnl> pairs;
  for (std::size_t i = 0; i < pnls.size(); ++i) pairs.push_back({&r.trades[i], pnls[i]});
  json::Writer out(r.text);
  build_drawdown(out, pairs, basis, base);
  r.o = bj::parse(r.text).as_object();
  return r;
}

TEST(Drawdown, FewerThanTwoTradesIsInsufficient) {
  EXPECT_EQ(drawdown({5}).text, R"({"status":"insufficient","basis":"pnl","trades":1,)"
                                R"("message":"Drawdown needs at least two trades with P&L in the current filters."})");
  // No trades at all takes the same answer as one trade, whatever the basis.
  EXPECT_EQ(drawdown({}, "equity", 100).o.at("trades").as_int64(), 0);
}

TEST(Drawdown, OpenFallFromTheStart) {
  // The value goes 0, -100, -50 and does not pass its start, so the high is the start value 0,
  // which has no date. The current fall is 0 - (-50) = 50.
  auto r = drawdown({-100, 50});
  EXPECT_EQ(r.o.at("status"), "unrecovered");
  EXPECT_NE(r.text.find(R"("current":50.0,"currentPercent":null,"currentPeakValue":0.0,"currentPeakDate":null,)"),
            std::string::npos);
  EXPECT_EQ(r.o.at("episodes").as_int64(), 1);
  // One fall that is both the deepest and still open appears in both places with the same content.
  EXPECT_EQ(r.o.at("max"), r.o.at("currentEpisode"));
  EXPECT_EQ(r.o.at("max"),
            bj::parse(R"({"depth":100.0,"percent":null,"peakValue":0.0,"peakDate":null,"troughValue":-100.0,)"
                      R"("troughDate":"2025-03-03","recovered":false,"recoveryDate":null,"recoveryDays":null,)"
                      R"("recoveryTrades":null,"tradesSincePeak":2,"note":"Not recovered. The latest value is 50.00 )"
                      R"(below the high of 0.00 at the start of this range."})"));
  EXPECT_NE(r.text.find(R"("series":[{"x":"Start","date":null,"y":0.0,"start":true},)"
                        R"({"x":"2025-03-03 09:30","date":"2025-03-03","y":-100.0,"start":false},)"
                        R"({"x":"2025-03-03 09:31","date":"2025-03-03","y":-50.0,"start":false}],"message":""})"),
            std::string::npos);
}

TEST(Drawdown, RecoveryNotesAndDurations) {
  // The value goes 10,000, 9,500, 9,700, 10,100. The fall of 500 is 5 % of the high and ends with
  // the third trade.
  auto from_start = drawdown({-500, 200, 400}, "equity", 10000);
  EXPECT_EQ(from_start.o.at("status"), "recovered");
  const auto& m = from_start.o.at("max").as_object();
  EXPECT_EQ(m.at("depth").as_double(), 500.0);
  EXPECT_EQ(m.at("percent").as_double(), 5.0);
  EXPECT_EQ(m.at("recoveryTrades").as_int64(), 3);
  // Days are counted from the date of the high, and the start has none.
  EXPECT_TRUE(m.at("recoveryDays").is_null());
  EXPECT_EQ(m.at("note"), "Recovered after 3 trades. The high was the starting value of this range, so no calendar "
                          "duration is shown.");
  // The trade that ends a fall also sets the new high, so nothing is left below it.
  EXPECT_EQ(from_start.o.at("currentPeakValue").as_double(), 10100.0);
  EXPECT_EQ(from_start.o.at("currentPercent").as_double(), 0.0);
  EXPECT_TRUE(from_start.o.at("currentEpisode").is_null());

  // The value goes 100, 50, 110. Both durations run from the high and not from the lowest point: 3
  // to 7 March is 4 days, with 2 trades after the high.
  auto dated = drawdown({100, -50, 60}, "pnl", 0, {"2025-03-03", "2025-03-04", "2025-03-07"});
  const auto& d = dated.o.at("max").as_object();
  EXPECT_EQ(d.at("peakDate"), "2025-03-03");
  EXPECT_EQ(d.at("troughDate"), "2025-03-04");
  EXPECT_EQ(d.at("recoveryDate"), "2025-03-07");
  EXPECT_EQ(d.at("recoveryDays").as_int64(), 4);
  EXPECT_EQ(d.at("recoveryTrades").as_int64(), 2);
  EXPECT_EQ(d.at("note"), "Recovered in 4 calendar days (2 trades).");
  EXPECT_EQ(dated.o.at("currentPeakDate"), "2025-03-07");

  // Without days given, the trades share one date, so 0 days is a real duration and gets its own
  // wording.
  auto same_day = drawdown({100, -50, 60});
  EXPECT_EQ(same_day.o.at("max").at("recoveryDays").as_int64(), 0);
  EXPECT_EQ(same_day.o.at("max").at("note"), "Recovered the same day, after 2 trades.");

  auto unreadable = drawdown({100, -50, 60}, "pnl", 0, {"2025-03-03", "x", "someday"});
  EXPECT_EQ(unreadable.o.at("max").at("note"), "Recovered; the dates are not readable, so no duration is shown.");

  auto open_after_high = drawdown({1000, -1234.5}, "equity", 10000, {"2025-03-03", "2025-03-04"});
  EXPECT_EQ(open_after_high.o.at("max").at("note"),
            "Not recovered. The latest value is 1,234.50 below the high of 11,000.00 set on 2025-03-03.");
  // 1,234.50 below 11,000 is 11.2227 %, rounded to two places.
  EXPECT_EQ(open_after_high.o.at("currentPercent").as_double(), 11.22);
}

TEST(Drawdown, NoFallTinyDipsAndDeepestChoice) {
  // The value rises from 0 to 100 and 150, so no fall begins.
  auto none = drawdown({100, 50});
  EXPECT_EQ(none.o.at("status"), "none");
  EXPECT_EQ(none.o.at("current").as_double(), 0.0);
  EXPECT_TRUE(none.o.at("max").is_null());
  EXPECT_EQ(none.o.at("episodes").as_int64(), 0);
  EXPECT_EQ(none.o.at("message"), "No drawdown: every trade closed at or above the previous high.");

  // Below the high by less than the tolerance: still at the high.
  EXPECT_EQ(drawdown({100, -1e-10, 5}).o.at("episodes").as_int64(), 0);

  // Two equal falls: the first is the deepest; the second is still open.
  auto equal = drawdown({100, -50, 50, -50}, "pnl", 0, {"2025-03-03", "2025-03-04", "2025-03-05", "2025-03-06"});
  // The value goes 100, 50, 100, 50. Coming back to exactly the high ends the first fall, which
  // makes the last trade begin a second one.
  EXPECT_EQ(equal.o.at("episodes").as_int64(), 2);
  EXPECT_EQ(equal.o.at("max").at("troughDate"), "2025-03-04");
  EXPECT_EQ(equal.o.at("currentEpisode").at("troughDate"), "2025-03-06");
  EXPECT_EQ(equal.o.at("status"), "unrecovered");

  // A closed deep fall and a smaller open one: unrecovered, the deepest is the closed one.
  auto mixed = drawdown({100, -80, 90, -10});
  // The value goes 100, 20, 110, 100. The status follows the fall that is open at the end, even
  // when the deepest one has recovered.
  EXPECT_EQ(mixed.o.at("status"), "unrecovered");
  EXPECT_EQ(mixed.o.at("max").at("depth").as_double(), 80.0);
  EXPECT_TRUE(mixed.o.at("max").at("recovered").as_bool());
  EXPECT_EQ(mixed.o.at("currentEpisode").at("depth").as_double(), 10.0);
}

// The underwater points written after the P&L list of the same trades open as its points
// do, copied from it: byte for byte the object written alone.
TEST(Drawdown, CopiesThePointOpeningsOfThePnlList) {
  std::vector<Trade> trades(4);
  // The trades differ where the opening of a point could go wrong: a P&L that is no number, a
  // quote to escape in a symbol, an empty entry time, and a `day` that departs from `date`.
  const double pnls[] = {120, -80.25, std::nan(""), 40};
  for (std::size_t i = 0; i < trades.size(); ++i) {
    trades[i].row_index = static_cast<std::int64_t>(i + 1);
    trades[i].date = "2025-03-0" + std::to_string(i + 1);
    trades[i].entry_time = i == 2 ? "" : trades[i].date + " 09:3" + std::to_string(i) + ":00";
    trades[i].symbol = i == 1 ? "E\"S" : "ES";
    trades[i].net_pnl = pnls[i];
  }
  trades[3].day = "2025-03-05";
  std::vector<metrics::TradePnl> pairs;
  for (std::size_t i = 0; i < trades.size(); ++i) pairs.push_back({&trades[i], pnls[i]});

  std::string alone;
  json::Writer a(alone);
  build_drawdown(a, pairs, "equity", 1000);

  std::string text;
  json::Writer out(text);
  out.begin_object();
  WrittenSeries written;
  // Has to run before the drawdown and into the same text, since it fills `written` with one run
  // for each point.
  pnl_and_equity_series(out, pairs, std::nullopt, std::nullopt, &written);
  out.key("drawdown");
  // Taken after the key, so it marks where the drawdown's own object begins in the longer text.
  const std::size_t at = text.size();
  build_drawdown(out, pairs, "equity", 1000, &written);
  out.end_object();
  // Cut to the length of the text written alone, which leaves out the closing brace of the outer
  // object.
  EXPECT_EQ(text.substr(at, alone.size()), alone);
  EXPECT_EQ(written.runs.size(), pairs.size());

  // Runs of another list are not taken.
  std::vector<metrics::TradePnl> fewer(pairs.begin(), pairs.end() - 1);
  std::string short_alone, short_copied;
  json::Writer s1(short_alone), s2(short_copied);
  build_drawdown(s1, fewer, "pnl", 0);
  // `written` describes four points but three pairs are passed. The runs must then be left aside,
  // and the result equals the one without them.
  build_drawdown(s2, fewer, "pnl", 0, &written);
  EXPECT_EQ(short_copied, short_alone);
}

}  // namespace
}  // namespace quillmark::core::dashboard
