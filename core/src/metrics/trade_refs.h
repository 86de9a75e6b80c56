// A chosen list of trades for the figures: pointers into a trade list that the caller
// keeps alive (usually the result of load_trades), in the list's order. Selections
// (period windows, strategy trades, the rows a page sends) produce one; figures read one.
#pragma once

#include <span>
#include <vector>

#include "core/model.h"

namespace quillmark::core::metrics {

using TradeRefs = std::vector<const Trade*>;
using TradeSpan = std::span<const Trade* const>;

// Every trade of the list, in its order. The list must outlive the result.
inline TradeRefs trade_refs(const std::vector<Trade>& trades) {
  TradeRefs refs;
  refs.reserve(trades.size());
  for (const Trade& t : trades) refs.push_back(&t);
  return refs;
}

}  // namespace quillmark::core::metrics
