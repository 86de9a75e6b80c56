// The tag lists of the dashboard's tag managers, each tag with how often the trades of the
// whole workspace use it (mistakes, market context, exit reasons); the map of mistake tag
// labels the mistake figures take; and the dashboard's members of the mistake-cost object
// (starting equity, the period's words, the previous period's tags and, over all time, the
// trend of the last 30 days).
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/dashboard/periods.h"
#include "core/journal/tags.h"
#include "core/metrics/trade_pnl.h"
#include "core/metrics/trade_refs.h"
#include "core/mistakes/tag_slices.h"

namespace quillmark::core {
struct Trade;
namespace json {
class Writer;
}
}  // namespace quillmark::core

namespace quillmark::core::dashboard {

// [{id, label, custom, archived, uses}] in the records' order; `uses` counts every entry
// equal to the id in the trades' mistake lists (a repeated entry counts each time).
void build_journal_tags(json::Writer& out, std::span<const Trade> trades, std::span<const journal::TagRecord> records);

// The eight built-in mistake labels overridden by the listed mistake tags, by identifier.
mistakes::MistakeLabels mistake_tag_labels(std::span<const journal::TagRecord> records);

// The same list for context tags, counted over the trades' context lists.
void build_context_tags(json::Writer& out, std::span<const Trade> trades, std::span<const journal::TagRecord> records);

// The same list for exit reasons: one use per trade whose exit reason is the id.
void build_exit_reasons(json::Writer& out, std::span<const Trade> trades, std::span<const journal::TagRecord> records);

// What the mistake-cost object is built from.
struct MistakeCostInputs {
  std::span<const Trade> trades;             // every trade
  std::string_view account_id;
  const StrategySet* choice = nullptr;
  DashboardRange range = DashboardRange::All;
  DashboardPeriod period;
  Date today;
  std::span<const metrics::TradePnl> resolved;  // the period's resolved day trades
  bool has_balance = false;
  double equity_start = 0;
  const mistakes::MistakeLabels* labels = nullptr;
  // When given: every trade of the account selection and strategy choice, dated or not, in
  // day order (day keys as bytes first), from which the first trading day is read.
  const metrics::TradeRefs* day_ordered = nullptr;
};

// Writes the mistake-cost object: the members of `mistake_cost` over the period (over all
// time with the trend of the last 30 days against the 30 before in place of the period's),
// then equityStart, period and previousTags.
void build_mistake_cost(json::Writer& out, const MistakeCostInputs& in);

}  // namespace quillmark::core::dashboard
