/*
 * Scores single trades from their journal answers and averages those scores for the quiz.
 * trade_scores prefers the direct answers, mindset and plan, and falls back on emotional state and
 * execution ratings when they are missing or unknown. mean_trade_scores and quiz_summary build on
 * it.
 */
#include "core/metrics/scores.h"

#include <boost/json.hpp>

#include "core/json.h"
#include "core/metrics/trade_totals.h"
#include "core/money.h"
#include "core/pnl.h"

namespace quillmark::core::metrics {

namespace {

double tilt_from_emotion(const std::string& state) {
  // An empty state scores 0, like the two named ones; any other text scores 100.
  return !state.empty() && state != "Revenge" && state != "FOMO" ? 100 : 0;
}

std::optional<double> tilt_from_mindset(const std::string& mindset) {
  if (mindset == "calm") return 100;
  if (mindset == "hesitant") return 70;
  if (mindset == "impulsive") return 30;
  if (mindset == "tilted") return 0;
  return std::nullopt;
}

std::optional<double> discipline_from_plan(const std::string& plan) {
  if (plan == "yes") return 100;
  if (plan == "partly") return 50;
  if (plan == "no") return 0;
  return std::nullopt;
}

double discipline_from_execution(const Trade& t) {
  // An unanswered risk question earns half of the 20 points, between kept and broken.
  double risk = !t.risk_followed ? 10 : *t.risk_followed ? 20 : 0;
  // Each quality is rated out of 5 and brings up to 40 points: 5 and 5 with the risk kept give 40
  // + 40 + 20 = 100.
  return (t.entry_quality / 5 * 100 * 0.4 + t.exit_quality / 5 * 100 * 0.4) + risk;
}

}  // namespace

TradeScores trade_scores(const Trade& trade) {
  TradeScores s;
  s.tilt = tilt_from_mindset(trade.mindset).value_or(tilt_from_emotion(trade.emotional_state));
  s.discipline = discipline_from_plan(trade.plan_followed).value_or(discipline_from_execution(trade));
  double win_bonus = trade_outcome(trade) == Outcome::Win ? 30 : 0;
  // The weights and the bonus reach 100 together. Plan "partly" and mindset "calm" on a win give
  // 17.5 + 35 + 30 = 82.5; without a win the most is 70.
  s.overall = s.discipline * 0.35 + s.tilt * 0.35 + win_bonus;
  return s;
}

boost::json::object serialize_trade_scores(const TradeScores& scores) {
  boost::json::object o;
  o.emplace("tiltScore", scores.tilt);
  o.emplace("disciplineScore", scores.discipline);
  o.emplace("overallScore", scores.overall);
  return o;
}

void write_trade_scores(json::Writer& out, const TradeScores& scores) {
  out.begin_object();
  out.key("tiltScore").number(scores.tilt);
  out.key("disciplineScore").number(scores.discipline);
  out.key("overallScore").number(scores.overall);
  out.end_object();
}

TradeScores mean_trade_scores(TradeSpan trades) {
  if (trades.empty()) return {};
  TradeScores sum;
  for (const Trade* t : trades) {
    TradeScores s = trade_scores(*t);
    sum.tilt += s.tilt;
    sum.discipline += s.discipline;
    sum.overall += s.overall;
  }
  auto n = static_cast<double>(trades.size());
  // The overall mean is taken from the trades' unrounded scores, so it can differ from a blend of
  // the two rounded means beside it.
  return {round_places(sum.tilt / n, 0), round_places(sum.discipline / n, 0), round_places(sum.overall / n, 0)};
}

boost::json::object quiz_summary(TradeSpan trades) {
  std::int64_t unresolved = 0;
  // These trades are only counted here; they still take part in the mean scores.
  for (const Trade* t : trades)
    if (!resolved_pnl(*t)) ++unresolved;
  boost::json::object o;
  o.emplace("scores", serialize_trade_scores(mean_trade_scores(trades)));
  o.emplace("totalPnl", total_pnl(trades));
  o.emplace("unresolved", unresolved);
  return o;
}

}  // namespace quillmark::core::metrics
