// Per-trade scores from what the trader journalled: tilt (emotional control), discipline
// (execution and plan) and an overall score that blends the two and rewards a win. Computed
// on the fly, never stored; the journal quiz averages them over a chosen set of trades.
#pragma once

#include <boost/json/fwd.hpp>

#include "core/metrics/trade_refs.h"

namespace quillmark::core {
namespace json {
class Writer;
}

namespace metrics {

// Each score is 0 to 100.
struct TradeScores {
  double tilt = 0;
  double discipline = 0;
  double overall = 0;
  bool operator==(const TradeScores&) const = default;
};

// The trade's scores. The answers are compared byte for byte ("Calm" is not a mindset);
// the win bonus follows trade_outcome. Pure.
TradeScores trade_scores(const Trade& trade);

// {"tiltScore", "disciplineScore", "overallScore"}, non-finite values as null.
boost::json::object serialize_trade_scores(const TradeScores& scores);
void write_trade_scores(json::Writer& out, const TradeScores& scores);

// The mean of each score over the trades, each rounded to a whole number (halves away from
// zero); all three 0 for no trades.
TradeScores mean_trade_scores(TradeSpan trades);

// The journal quiz's day summary of the chosen trades: {"scores": mean_trade_scores,
// "totalPnl": total_pnl (null when not finite), "unresolved": trades whose P&L does not
// resolve}.
boost::json::object quiz_summary(TradeSpan trades);

}  // namespace metrics
}  // namespace quillmark::core
