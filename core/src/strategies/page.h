// The confluence view of the strategies page: the row of one strategy's journalled trades
// whose ticked confluences are exactly a combination the trader picked, so one entry model
// can be judged on its own.
#pragma once

#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/strategies/row.h"

namespace quillmark::core::strategies {

// Whether a pair belongs to the view of one strategy and one set of confluences: its
// setup, trimmed, is the name byte for byte; it has a plan answer; and the distinct names
// it ticked, less those the record does not define (all of them when there is no record),
// are exactly the picked ones (repeats collapse, order plays no part). Picked names the
// record does not define can never match.
class ConfluenceSelection {
 public:
  ConfluenceSelection(std::string_view name, const Strategy* strategy, std::span<const std::string> confluences);
  bool operator()(const TradePnl& pair) const;

 private:
  std::string_view name_;
  const Strategy* strategy_;
  std::vector<std::string_view> picked_;  // distinct, byte order
};

// The pairs of the view, one by one in list order, without copying them. `name` is the
// trimmed strategy name; `strategy` its record or nullptr. Everything borrowed must
// outlive the range.
inline auto strategy_trades(std::span<const TradePnl> pairs, std::string_view name, const Strategy* strategy,
                            std::span<const std::string> confluences) {
  return pairs | std::views::filter(ConfluenceSelection(name, strategy, confluences));
}

// Writes {strategy, confluences, row} as the next value of `out`: the view's strategy name
// without surrounding white space, its confluences as sent (repeats included), and the
// strategy row of the view's trades, built with the first record whose trimmed name is the
// name byte for byte (case counts), or without a record when none is. `pairs` are the
// trades of the dashboard's filter with their P&L, in its order.
void build_strategy_page(json::Writer& out, std::span<const TradePnl> pairs, std::span<const Strategy> strategies,
                         const MistakeLabels& mistake_labels,
                         std::span<const metrics::SessionWindow> session_windows, std::string_view view_strategy,
                         std::span<const std::string> view_confluences);

}  // namespace quillmark::core::strategies
