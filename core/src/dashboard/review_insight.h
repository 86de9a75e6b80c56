// The review insight: groups of trades in the dashboard's view whose win rate differs
// clearly from that of comparable trades (one strategy against every other trade, one
// symbol, weekday, session or side against the others, one mistake tag against the clean
// trades). Every group with enough decided trades on both sides and a gap of at least ten
// win-rate points is a candidate; the three with the widest gaps are reported, and without
// any a message says why. Pure computation over the resolved trades.
#pragma once

#include <cstdint>
#include <span>

#include "core/mistakes/tag_slices.h"
#include "core/metrics/sessions.h"
#include "core/metrics/trade_pnl.h"

namespace quillmark::core::json {
class Writer;
}

namespace quillmark::core::dashboard {

// The trades whose outcome is a win or a loss (trade_outcome); breakeven and none are not.
std::int64_t count_decided(std::span<const metrics::TradePnl> trades);

// The `reviewInsight` object of the resolved day trades (ordered by day): the strongest
// finding {status "ok", id, kind, subject, title, body, sampleSize, comparisonSize,
// decided, comparisonDecided, totalTrades, winRate, comparisonWinRate, difference, netPnl,
// comparisonNetPnl, rowIndices, minimumSample, threshold} followed by `findings`, the list
// of up to three findings; or {status "insufficient", sampleSize, minimumSample,
// threshold, message} when nothing qualifies. `labels` name the mistake tags, `windows`
// are the session windows in effect. Cannot fail.
void build_review_insight(json::Writer& out, std::span<const metrics::TradePnl> resolved,
                          const mistakes::MistakeLabels& labels, std::span<const metrics::SessionWindow> windows);

}  // namespace quillmark::core::dashboard
