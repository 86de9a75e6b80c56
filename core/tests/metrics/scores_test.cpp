/*
 * Checks the tilt, discipline and overall scores drawn from a trade's journal answers, and their
 * means over a list. Tilt comes from the mindset or, failing that, the emotional state; discipline
 * comes from the plan answer or, failing that, the qualities and the risk answer. In these cases
 * overall is 0.35 of each plus 30 for a win. The later tests cover which outcome earns the bonus,
 * how means are rounded and the JSON forms.
 */
#include "core/metrics/scores.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <functional>

#include "core/json.h"

using namespace quillmark::core;
using namespace quillmark::core::metrics;

namespace {

// A trade with a P&L, or none when `pnl` is absent (no prices either).
Trade trade(std::optional<double> pnl) {
  Trade t;
  t.side = "Long";
  t.net_pnl = pnl;
  return t;
}

}  // namespace

TEST(TradeScores, FromJournalAnswers) {
  struct Case {
    const char* what;
    std::optional<double> pnl;
    // Edits a bare trade, so each case sets only the answers it is about.
    std::function<void(Trade&)> journal;
    TradeScores want;
  };
  // Without a plan answer the figures fit 8 for each quality point plus 20 for risk kept, 10 for
  // unanswered and 0 for broken: 3 and 4 unanswered give 56 + 10 = 66. Hesitant gives 70, so
  // overall is 0.35 x 70 + 0.35 x 10 = 28. Texts match exactly, so Calm as a mindset falls through
  // to the emotion.
  const Case cases[] = {
      {"nothing journalled, a loss", -10, [](Trade&) {}, {0, 10, 3.5}},
      {"nothing journalled, a win", 10, [](Trade&) {}, {0, 10, 33.5}},
      {"unresolved P&L gets no bonus", std::nullopt, [](Trade&) {}, {0, 10, 3.5}},
      {"breakeven gets no bonus", 0, [](Trade&) {}, {0, 10, 3.5}},
      {"Frustrated", -1, [](Trade& t) { t.emotional_state = "Frustrated"; }, {100, 10, 38.5}},
      {"FOMO", -1, [](Trade& t) { t.emotional_state = "FOMO"; }, {0, 10, 3.5}},
      {"Revenge", -1, [](Trade& t) { t.emotional_state = "Revenge"; }, {0, 10, 3.5}},
      {"revenge in lower case", -1, [](Trade& t) { t.emotional_state = "revenge"; }, {100, 10, 38.5}},
      {"qualities 5 and 5, risk kept", -1,
       [](Trade& t) { t.entry_quality = 5, t.exit_quality = 5, t.risk_followed = true; }, {0, 100, 35}},
      {"qualities 3 and 4, risk unanswered", -1, [](Trade& t) { t.entry_quality = 3, t.exit_quality = 4; },
       {0, 66, 23.1}},
      {"risk broken", -1, [](Trade& t) { t.risk_followed = false; }, {0, 0, 0}},
      {"plan no beats the qualities", -1,
       [](Trade& t) { t.entry_quality = 5, t.exit_quality = 5, t.risk_followed = true, t.plan_followed = "no"; },
       {0, 0, 0}},
      {"plan partly", -1, [](Trade& t) { t.plan_followed = "partly"; }, {0, 50, 17.5}},
      {"plan with a trailing space is no answer", -1, [](Trade& t) { t.plan_followed = "yes "; }, {0, 10, 3.5}},
      {"hesitant over Revenge", -1,
       [](Trade& t) { t.mindset = "hesitant", t.emotional_state = "Revenge"; }, {70, 10, 28}},
      {"impulsive", -1, [](Trade& t) { t.mindset = "impulsive"; }, {30, 10, 14}},
      {"tilted over a calm emotion", -1, [](Trade& t) { t.mindset = "tilted", t.emotional_state = "Calm"; },
       {0, 10, 3.5}},
      {"Calm is not a mindset", -1, [](Trade& t) { t.mindset = "Calm", t.emotional_state = "FOMO"; }, {0, 10, 3.5}},
      {"loss with plan yes and calm", -50, [](Trade& t) { t.plan_followed = "yes", t.mindset = "calm"; },
       {100, 100, 70}},
      {"win with plan yes and calm", 50, [](Trade& t) { t.plan_followed = "yes", t.mindset = "calm"; },
       {100, 100, 100}},
  };
  for (const auto& c : cases) {
    Trade t = trade(c.pnl);
    c.journal(t);
    TradeScores s = trade_scores(t);
    // The scores are sums of fractions that binary doubles cannot hold exactly, so the comparison
    // allows a few units in the last place.
    EXPECT_DOUBLE_EQ(s.tilt, c.want.tilt) << c.what;
    EXPECT_DOUBLE_EQ(s.discipline, c.want.discipline) << c.what;
    EXPECT_DOUBLE_EQ(s.overall, c.want.overall) << c.what;
  }
}

TEST(TradeScores, WinBonusFollowsTheStoredOutcome) {
  // The account's breakeven band made this +3 a breakeven when the list was loaded.
  Trade t = trade(3);
  t.outcome = Outcome::Breakeven;
  // The stored outcome counts only while a band is stored with it. After the reset below the
  // outcome still says breakeven, yet the trade earns the 30 points.
  t.breakeven_band_cents = 500;
  EXPECT_DOUBLE_EQ(trade_scores(t).overall, 3.5);
  // Without a stored band the built-in rule decides: any cent is a win.
  t.breakeven_band_cents.reset();
  EXPECT_DOUBLE_EQ(trade_scores(t).overall, 33.5);
}

TEST(TradeScores, MeanRoundsHalvesAwayAndQuizSumsThePnl) {
  Trade fresh_win = trade(100);
  Trade calm_loss = trade(-50);
  calm_loss.plan_followed = "yes";
  calm_loss.mindset = "calm";
  // Overall is 33.5 and 70, a mean of 51.75 written as 52. The P&L is 100 - 50 = 50.
  EXPECT_EQ(json::to_string(quiz_summary(TradeRefs{&fresh_win, &calm_loss})),
            R"({"scores":{"tiltScore":50.0,"disciplineScore":55.0,"overallScore":52.0},"totalPnl":50.0,"unresolved":0})");

  // Overall 35 and 70 average to exactly 52.5, which rounds up.
  Trade kept_loss = trade(-1);
  kept_loss.plan_followed = "yes";
  Trade calm_kept_loss = calm_loss;
  // Rounding halves to even would give 52 here, so this pair tells the two ways apart.
  EXPECT_DOUBLE_EQ(mean_trade_scores(TradeRefs{&kept_loss, &calm_kept_loss}).overall, 53);

  Trade open = trade(std::nullopt);
  // An unresolved trade still enters the score means but adds nothing to the P&L. The negative
  // zero shows this: adding a plain 0 would have turned it into 0.0. An empty list gives the same
  // total.
  EXPECT_EQ(json::to_string(quiz_summary(TradeRefs{&open})),
            R"({"scores":{"tiltScore":0.0,"disciplineScore":10.0,"overallScore":4.0},"totalPnl":-0.0,"unresolved":1})");
  EXPECT_EQ(json::to_string(quiz_summary(TradeRefs{})),
            R"({"scores":{"tiltScore":0.0,"disciplineScore":0.0,"overallScore":0.0},"totalPnl":-0.0,"unresolved":0})");
}

TEST(TradeScores, WrittenAndStreamedAlike) {
  // The 23.1 must come out unrounded, since only means are brought to whole numbers.
  TradeScores s{70, 66, 23.1};
  std::string streamed;
  json::Writer w(streamed);
  write_trade_scores(w, s);
  EXPECT_EQ(streamed, json::to_string(serialize_trade_scores(s)));
  EXPECT_EQ(streamed, R"({"tiltScore":70.0,"disciplineScore":66.0,"overallScore":23.1})");
}
