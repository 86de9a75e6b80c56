// What the journal says about the trading process in the dashboard's selection: how many
// trades are journalled, how the plan question was answered (overall and day by day), the
// discipline score with its parts, clean trades against trades with mistakes (overall and
// per mistake tag), results by mindset, impulsive or tilted trading right after a loss, and
// trades that ticked their strategy's whole checklist against the rest. Also the plan answer
// and the group figures that the review insight shares. Pure computation over the selection.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/mistakes/tag_slices.h"
#include "core/journal_rows.h"
#include "core/metrics/trade_pnl.h"
#include "core/metrics/trade_refs.h"
#include "core/metrics/violation_index.h"

namespace quillmark::core {
struct Trade;
namespace json {
class Writer;
}
}  // namespace quillmark::core

namespace quillmark::core::dashboard {

// Trades needed on each side before two groups are compared.
inline constexpr std::int64_t kMinimumSample = 10;

// How the trader answered "Did you follow your plan?" for a trade.
enum class PlanAnswer { None, Yes, Partly, No };

// The answer from planFollowed ("yes", "partly", "no", compared exactly), else from the
// older risk answer (true yes, false no); None when neither was given.
PlanAnswer plan_answer(const Trade& trade);

// A trade that followed its plan (answer yes) and carries no mistake tag.
bool is_clean_trade(const Trade& trade);

// The figures of a group of resolved trades.
struct GroupStats {
  std::int64_t count = 0;
  double net = 0;  // P&L sum rounded to cents; NaN when not finite
  std::int64_t wins = 0;
  std::int64_t losses = 0;
  std::optional<double> win_rate;  // wins / (wins + losses) x 100, one decimal
  std::optional<double> average;   // sum / count, cents; none for no trades
  std::vector<std::int64_t> row_indices;
};

// The figures of the trades, in their order. Wins and losses follow trade_outcome;
// breakeven trades count in count, net and average only.
GroupStats group_stats(std::span<const metrics::TradePnl> trades);

// {count, net, wins, losses, winRate, average, rowIndices}: the members into an open object,
// non-finite figures as null.
void write_group_stats_members(json::Writer& out, const GroupStats& stats);

// One mistake tag's trades against the clean trades.
struct MistakeRow {
  GroupStats stats;
  std::string id;
  std::string label;
  bool comparable = false;             // both sides hold at least kMinimumSample trades
  std::optional<double> win_rate_gap;  // row win rate - clean win rate, points, one decimal
};

// Orders the rows, stably: costliest net first (IEEE total order, a NaN net counting as 0),
// then label bytes.
void sort_mistake_rows(std::vector<MistakeRow>& rows);

// Trimmed strategy name -> its confluence checklist, for each strategy with a non-empty
// list; of two strategies with one trimmed name, the later one.
using StrategyChecklists = std::map<std::string, std::vector<std::string>, std::less<>>;
StrategyChecklists strategy_checklists(const std::vector<Strategy>& strategies);

// What the rest of the snapshot reads from the process figures.
struct ProcessFigures {
  std::optional<double> discipline_score;  // finite only
};

// Writes the process members {daily, mindsetStats, journalled, trades, planAnswered, plan,
// disciplineScore, disciplineParts, clean, withMistakes, mistakes, mindset, confluences,
// minimumSample} into an open object; the caller closes it. `selected` are the dashboard's
// selected trades ordered by day (undated ones are skipped), `resolved` their dated trades
// with a resolved P&L in the same order. Cannot fail.
ProcessFigures process(json::Writer& out, metrics::TradeSpan selected, std::span<const metrics::TradePnl> resolved,
                       const mistakes::MistakeLabels& labels, const std::vector<Strategy>& strategies,
                       const metrics::RuleViolationIndex& index);

}  // namespace quillmark::core::dashboard
