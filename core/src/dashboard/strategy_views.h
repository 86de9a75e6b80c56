// The dashboard's strategy lists: the summary of every saved strategy (its colour and
// figures, totals over all of them, the best one and the scale of the bars), the overview
// of every setup among the analysed trades, both ordered by P&L with the best first and
// narrowed to the strategies the filter picks, and the strategy choices of the filter menu
// with their trade counts. Pure computation over the setup breakdown and the loaded trades.
#pragma once

#include <boost/json/object.hpp>

#include <bit>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/dashboard/periods.h"
#include "core/float_order.h"
#include "core/journal_rows.h"
#include "core/metrics/tally.h"

namespace quillmark::core {
struct Trade;
namespace json {
class Writer;
}
}  // namespace quillmark::core

namespace quillmark::core::dashboard {

// Orders rows by their "pnl" read as a float (a number, else 0), largest first in IEEE 754
// total order (0.0 before -0.0); equal values keep their order.
bool compare_rows_by_pnl(const boost::json::object& a, const boost::json::object& b);
void sort_rows_by_pnl(std::vector<boost::json::object>& rows);

// The summary object {rows, totalPnl, totalTrades, totalWins, totalLosses, overallWr, best,
// maxAbs} of the saved strategies (in saved order) against the setup rows. Rows are kept
// only for names the choice selects when it is not empty; the totals, best and scale are
// always those of every strategy.
void build_strategy_summary(json::Writer& out, const std::map<std::string, metrics::TradeTally>& setups,
                            std::span<const Strategy> strategies, const StrategySet& choice);

// The overview list: each setup's row with its `name`, best P&L first, kept as above.
void build_strategy_overview(json::Writer& out, const std::map<std::string, metrics::TradeTally>& setups,
                             const StrategySet& choice);

// The filter menu's choices over every trade of the account selection, of every date:
// {strategies: [{name, trades, color, defined}], untagged, untaggedValue}. The saved
// strategies come first in saved order, then every other trimmed setup in byte order.
void build_strategy_options(json::Writer& out, std::span<const Trade> trades, std::string_view account_id,
                            std::span<const Strategy> strategies);

}  // namespace quillmark::core::dashboard
