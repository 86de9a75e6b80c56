// Commands of the trade figures: the summary strip of the trades page and the day summary
// of the journal quiz. Both read the trade list under the lock and write nothing.
#include <boost/json.hpp>

#include "core/metrics/scores.h"
#include "core/metrics/summary.h"
#include "core/metrics/windows.h"
#include "core/model.h"
#include "desktop/dispatcher.h"

namespace quillmark::desktop::commands {

namespace {

namespace m = core::metrics;

// The summary of the listed trades (each once, in row order).
Answer trade_summary(Call& call) {
  auto trades = core::load_trades(call.state().db());
  if (!trades) return Answer::error(trades.error());
  return Answer::value(m::summarize_trades(m::trades_with_row_indices(*trades, call.integers("rowIndices"))));
}

// Mean scores, total P&L and unresolved count of the listed trades.
Answer quiz_summary(Call& call) {
  auto trades = core::load_trades(call.state().db());
  if (!trades) return Answer::error(trades.error());
  return Answer::value(m::quiz_summary(m::trades_with_row_indices(*trades, call.integers("rowIndices"))));
}

}  // namespace

void register_metrics(CommandTable& table) {
  table.add({.name = "trade_summary",
             .args = {{"rowIndices", ArgKind::IntegerList}},
             .runs = Runs::Main,
             .state = StateUse::Lock,
             .owner = Owner::Metrics,
             .body = trade_summary});
  table.add({.name = "quiz_summary",
             .args = {{"rowIndices", ArgKind::IntegerList}},
             .runs = Runs::Main,
             .state = StateUse::Lock,
             .owner = Owner::Metrics,
             .body = quiz_summary});
}

}  // namespace quillmark::desktop::commands
