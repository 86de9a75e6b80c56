// The trading and discipline scores of the last 30 days against the 30 days before, with
// each score's value for each of the last 30 days (the score of the 30 days ending that
// day): the dashboard's score tiles and trend lines.
#pragma once

#include <boost/json/fwd.hpp>

#include <chrono>
#include <vector>

#include "core/journal_rows.h"
#include "core/metrics/trade_refs.h"
#include "core/metrics/violation_index.h"

namespace quillmark::core::metrics {

// {from, to, trading, discipline}: `from` the first day of the last 30 (anchor - 29), `to`
// the anchor; each trend {last30, previous30, trend, history: 30 x {date, value}} with
// whole-number scores or null. Every window is computed on its own.
boost::json::object score_trends(TradeSpan trades, std::chrono::year_month_day anchor,
                                 const std::vector<Strategy>& strategies, const RuleViolationIndex& index);

}  // namespace quillmark::core::metrics
