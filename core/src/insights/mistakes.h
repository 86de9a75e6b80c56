// The mistake figures the dashboard asks for: the cost of the trader's mistakes over a set
// of trades, the mistake tags of a set of trades, and the trend between two 30-day windows.
// Until the mistake analysis is written these answer their empty forms: no cost figures,
// no tag slices, and a trend of kind "first" (nothing to compare against yet).
#pragma once

#include <boost/json/object.hpp>

#include <map>
#include <optional>
#include <span>
#include <string>

#include "core/metrics/trade_pnl.h"

namespace quillmark::core::insights {

// Mistake tag identifier -> label, in identifier byte order.
using MistakeLabels = std::map<std::string, std::string, std::less<>>;

// The `mistakeCost` object of the resolved day trades; `previous` holds the resolved trades
// of the period before, when there is one.
boost::json::object mistake_cost(std::span<const metrics::TradePnl> trades,
                                 std::optional<std::span<const metrics::TradePnl>> previous,
                                 const MistakeLabels& labels);

// The mistake tags of the resolved trades; its member `tags` lists them when present.
boost::json::object mistake_tag_slices(std::span<const metrics::TradePnl> trades, const MistakeLabels& labels);

// The trend of the last 30 days against the 30 days before; `kind` names it.
boost::json::object mistake_trend(std::span<const metrics::TradePnl> last30,
                                  std::span<const metrics::TradePnl> previous30);

}  // namespace quillmark::core::insights
