/*
 * Checks the trading score, which averages up to five parts: win rate, profit factor, average win
 * to average loss, share of green days and discipline. The tests cover the full JSON, the way days
 * are judged against breakeven bands, and the rounding of the mean with the label that follows
 * from it. Parts that cannot be computed are null and stay out of the mean.
 */
#include "core/metrics/trading_score.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include "core/json.h"

using namespace quillmark::core;
using namespace quillmark::core::metrics;

namespace {

// `band` is in cents while `pnl` is in whole units. Without a band the outcome stays unset and is
// left to the code under test.
Trade on(const char* day, double pnl, std::optional<std::int64_t> band = std::nullopt) {
  Trade t;
  t.day = day;
  t.net_pnl = pnl;
  t.side = "Long";
  if (band) {
    // As the trade list leaves it: the outcome under the account's band.
    t.breakeven_band_cents = band;
    // Rounding comes before the comparison because the product can fall just short: 0.29 * 100 is
    // slightly below 29 and would be cut to 28. With a band of 10, 0.10 is breakeven and 0.11 is a
    // win.
    std::int64_t c = static_cast<std::int64_t>(std::llround(pnl * 100));
    t.outcome = std::llabs(c) <= *band ? Outcome::Breakeven : c > 0 ? Outcome::Win : Outcome::Loss;
  }
  return t;
}

// Each trade needs a P&L here, because it is dereferenced without a check.
std::string scored(const std::vector<Trade>& trades, std::optional<double> discipline = std::nullopt) {
  std::vector<TradePnl> pairs;
  for (const auto& t : trades) pairs.emplace_back(&t, *t.net_pnl);
  return json::to_string(trading_score_to_json(trading_score(pairs, discipline)));
}

}  // namespace

TEST(TradingScore, ScoresAndLabels) {
  struct Case {
    const char* what;
    std::vector<Trade> trades;
    std::optional<double> discipline;
    const char* json;
  };
  // Discipline alone gives no score, as the first case shows. In the breakeven case only 100 and 0
  // are present, so the mean is 50. In the last case the wins are 4 * 90 + 120 = 480 against 400,
  // a factor of 1.2 or 40 points, and the ratio 0.9 gives 30. One green day of five gives 20, and
  // 206.7 / 5 rounds to 41.
  const Case cases[] = {
      {"no trades", {}, 80.0, R"({"score":null,"values":[null,null,null,null,null],"ratio":0,"consistency":null})"},
      {"a lone winner", {on("2024-03-05", 100)}, std::nullopt,
       R"({"score":100,"label":"Excellent","values":[100.0,100.0,100.0,100.0,null],"ratio":null,"consistency":100.0})"},
      {"a lone small winner", {on("2024-03-05", 1)}, std::nullopt,
       R"({"score":100,"label":"Excellent","values":[100.0,100.0,100.0,100.0,null],"ratio":null,"consistency":100.0})"},
      {"a lone loser", {on("2024-03-05", -50)}, std::nullopt,
       R"({"score":0,"label":"Slipping","values":[0.0,0.0,0.0,0.0,null],"ratio":0.0,"consistency":0.0})"},
      {"breakeven under the band", {on("2024-03-05", 0.05, 10)}, std::nullopt,
       R"({"score":50,"label":"Building","values":[null,100.0,0.0,null,null],"ratio":0.0,"consistency":null})"},
      {"wins, losses and discipline",
       {on("2024-03-04", 300), on("2024-03-04", -100), on("2024-03-05", 100), on("2024-03-05", -150)}, 66.7,
       // win rate 50, profit factor 400/250 = 1.6 -> 53.3, ratio 200/125 = 1.6 -> 53.3, one
       // green day of two -> 50, discipline 66.7: mean 54.7
       R"({"score":55,"label":"Building","values":[50.0,53.3,53.3,50.0,66.7],"ratio":1.6,"consistency":50.0})"},
      {"parts of 50, 40, 30, 20 and discipline 66.7",
       // Four red days of +90 and -100; a green day of a +120 breakeven under a wide band
       // beside a trade with no band.
       {on("2024-03-01", 90), on("2024-03-01", -100), on("2024-03-02", 90), on("2024-03-02", -100),
        on("2024-03-03", 90), on("2024-03-03", -100), on("2024-03-04", 90), on("2024-03-04", -100),
        on("2024-03-05", 120, 12'000), on("2024-03-05", 0, 0)},
       66.7, R"({"score":41,"label":"Slipping","values":[50.0,40.0,30.0,20.0,66.7],"ratio":0.9,"consistency":20.0})"},
  };
  for (const auto& c : cases) EXPECT_EQ(scored(c.trades, c.discipline), c.json) << c.what;
}

TEST(TradingScore, DaysAgainstTheSmallestBand) {
  struct Case {
    std::vector<Trade> trades;
    std::optional<double> consistency;
  };
  // A day's sum equal to the band, on either side of zero, is neither green nor red, and one cent
  // more decides it. When no day is decided, as with +0.30 and -0.30 under 50 cents, there is no
  // consistency at all.
  const Case cases[] = {
      {{on("2024-03-05", 0.10, 10)}, std::nullopt},
      {{on("2024-03-05", 0.11, 10)}, 100.0},
      {{on("2024-03-05", -0.10, 10)}, std::nullopt},
      {{on("2024-03-05", -0.11, 10)}, 0.0},
      {{on("2024-03-05", 0.06, 10), on("2024-03-05", 0.06, 50)}, 100.0},  // 0.12 against 10 cents
      {{on("2024-03-05", 0.06, 10), on("2024-03-05", 0.06)}, 100.0},      // no band counts as 0
      {{on("2024-03-05", 0.30, 50), on("2024-03-06", -0.30, 50)}, std::nullopt},
  };
  for (const auto& c : cases) {
    std::vector<TradePnl> pairs;
    for (const auto& t : c.trades) pairs.emplace_back(&t, *t.net_pnl);
    EXPECT_EQ(trading_score(pairs, std::nullopt).consistency, c.consistency) << *c.trades[0].net_pnl;
  }
}

TEST(TradingScore, MeanRoundsHalfAwayFromZero) {
  // Parts: win rate 100, profit factor 100, ratio 100, consistency 100, and the discipline.
  struct Case {
    // Values outside 0 to 100 are used here on purpose, since the other four parts are fixed at
    // 100 and only this one can move the mean.
    double discipline;
    std::int64_t score;
    const char* label;
  };
  // (400 + d) / 5: 89.5 needs d = 47.5; 74.4 needs d = -28; 49.5 needs d = -152.5.
  for (const auto& c : {Case{47.5, 90, "Excellent"}, Case{-28, 74, "Building"}, Case{-152.5, 50, "Building"},
                        Case{-25, 75, "Strong"}, Case{-155, 49, "Slipping"}}) {
    Trade t = on("2024-03-05", 100);
    // The span views this one pair, which in turn points at `t`, so both have to outlive the call.
    TradePnl pair{&t, 100};
    auto s = trading_score(std::span(&pair, 1), c.discipline);
    EXPECT_EQ(s.score, c.score) << c.discipline;
    // The label follows the rounded score: a mean of 89.5 becomes 90 and so "Excellent". The cases
    // also show 75 as "Strong" against 74 as "Building", and 50 as "Building" against 49 as
    // "Slipping".
    EXPECT_EQ(score_label(*s.score), c.label) << c.discipline;
  }
}
