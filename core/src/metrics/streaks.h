// Runs of results trade after trade: winning and losing streaks (with the most recent
// results and how the trader does after losses in a row), and the streaks of three journal
// habits: following the plan, trading without mistakes, trading calm. Both write the same
// record shapes: a run is {length, start, end} in day keys, results are "win", "loss" or
// "even" (for a habit: kept, broken, no answer).
#pragma once

#include <span>

#include "core/metrics/trade_pnl.h"

namespace quillmark::core {
struct Trade;
namespace json {
class Writer;
}
}  // namespace quillmark::core

namespace quillmark::core::metrics {

// Writes the outcome streaks of the pairs, in their order, as one object: `current` (the
// run the last win or loss belongs to, with `type`), `longestWin` and `longestLoss` (the
// earliest of equally long runs), each null when there is none; `recent` (the last 20 pairs
// with `result`, `date`, `pnl`); `afterLosses` (stats of the trades taken after two or
// more losses in a row) and `overall` (stats of all). Breakeven trades and trades without
// an outcome neither extend nor break a run.
void outcome_streaks(json::Writer& out, std::span<const TradePnl> pairs);

// How one trade stands towards a habit.
enum class HabitResult { Kept, Broken, Skipped };

// Plan: "yes" keeps it, "partly" or "no" break it; without a plan word the risk answer
// decides; with neither the trade is skipped.
HabitResult plan_habit(const Trade& trade);
// Mistakes: a trade with a plan answer (plan word or risk answer) keeps it without
// mistakes and breaks it with any; one without a plan answer is skipped.
HabitResult mistakes_habit(const Trade& trade);
// Mindset: the mindset word "calm" keeps it, any other word breaks it, none is skipped.
HabitResult mindset_habit(const Trade& trade);

// Writes one habit's series over the pairs: `current` (with `type` "win" for a run of kept
// trades, "loss" for broken), `longestWin`, `longestLoss`, `recent` (the last 20 pairs,
// skipped ones as "even"), and the stats of the `kept` and `broken` trades.
void habit_series(json::Writer& out, std::span<const TradePnl> pairs, HabitResult (*classify)(const Trade&));

// Writes {plan, mistakes, mindset}: habit_series with each classifier.
void habit_streaks(json::Writer& out, std::span<const TradePnl> pairs);

}  // namespace quillmark::core::metrics
