/*
 * Gives fixed answers without reading any argument: the cost and the tags are empty objects, and
 * the trend holds the single member `kind`, set to "first".
 */
#include "core/insights/mistakes.h"

namespace quillmark::core::insights {

boost::json::object mistake_cost(std::span<const metrics::TradePnl>, std::optional<std::span<const metrics::TradePnl>>,
                                 const MistakeLabels&) {
  return {};
}

boost::json::object mistake_tag_slices(std::span<const metrics::TradePnl>, const MistakeLabels&) { return {}; }

boost::json::object mistake_trend(std::span<const metrics::TradePnl>, std::span<const metrics::TradePnl>) {
  boost::json::object trend;
  trend.emplace("kind", "first");
  return trend;
}

}  // namespace quillmark::core::insights
