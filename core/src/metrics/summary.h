// The summary of any chosen list of trades that the trades page shows in its strip:
// counts, net P&L, win rate, average win and loss, profit factor and expectancy.
#pragma once

#include <boost/json/fwd.hpp>

#include "core/metrics/trade_refs.h"

namespace quillmark::core::metrics {

// {trades, resolved, unresolved, netPnl, wins, losses, breakeven, winRate, avgWin, avgLoss,
// profitFactor, expectancy}, figures unrounded. Sums run in list order from negative
// zero; a trade whose P&L does not resolve counts only in trades and unresolved. Gross
// profit and loss follow the sign of the P&L (a P&L of 0 counts as a loss of 0), wins and
// losses the trade's outcome. profitFactor is "∞" with profit and no loss, null with
// neither; every other figure without a divisor, or not finite, is null. Pure.
boost::json::object summarize_trades(TradeSpan trades);

}  // namespace quillmark::core::metrics
