// The detailed strategy cards of the dashboard: for every setup among the resolved trades
// of the view (trimmed; "Untagged" for none) its counts by outcome, win rate, net, gross
// figures by sign, profit factor, averages, expectancy, best and worst trade, the running
// P&L after each trade and the trades themselves as chart points. Rows come best net
// first. Pure computation, streamed into the snapshot.
#pragma once

#include <span>

#include "core/dashboard/trade_series.h"
#include "core/journal_rows.h"
#include "core/metrics/trade_pnl.h"

namespace quillmark::core::json {
class Writer;
}
namespace quillmark::core::strategies {
struct SetupLineTexts;
}

namespace quillmark::core::dashboard {

// The list of rows of the resolved day trades (ordered by day), each coloured by the first
// saved strategy whose trimmed name is the setup. Never fails; [] without trades. `written`,
// when given, receives where each setup's running line and points lie in the text of `out`,
// for the strategy table of the same trades to copy. `series`, when it holds the written
// points of the P&L list of these trades, gives the points' values, copied from there.
void build_strategy_details(json::Writer& out, std::span<const metrics::TradePnl> trades,
                            std::span<const Strategy> strategies, strategies::SetupLineTexts* written = nullptr,
                            const WrittenSeries* series = nullptr);

}  // namespace quillmark::core::dashboard
