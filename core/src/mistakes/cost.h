// What the trader's mistakes cost over one period: the running P&L with and without the
// trades that carry a mistake tag, each tag's step from the result without them to the
// actual result, the mistake to fix first, how the period compares with the one before and
// when mistakes happen. Pure over trades the caller has loaded; never fails.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/mistakes/pattern.h"
#include "core/mistakes/tag_slices.h"
#include "core/mistakes/trend.h"

namespace quillmark::core::mistakes {

// One trade of the running line, amounts in cents.
struct MistakePoint {
  const Trade* trade = nullptr;
  std::int64_t pnl = 0;
  std::int64_t actual = 0;   // the running sum, this trade included
  std::int64_t without = 0;  // the same with every mistake trade adding nothing
  // The labels of the trade's distinct tags: [first, first + count) of MistakeCost::labels.
  std::uint32_t first_label = 0;
  std::uint32_t label_count = 0;
};

// One bar of the waterfall: a tag's share of the P&L of its trades (a trade's P&L split
// evenly over its tags), or "Other" for the tags folded together.
struct WaterfallStep {
  std::string id;
  std::string label;
  std::int64_t net = 0;
  std::uint64_t trades = 0;  // the trades behind the step, each once
};

struct MistakeCost {
  std::int64_t mistake_net = 0;  // the P&L of the mistake trades, summed then rounded once
  std::uint64_t mistake_trades = 0;
  std::vector<MistakePoint> points;
  std::vector<std::string_view> labels;  // the points' tag labels, borrowed from the label map
  MistakeDonut donut;
  std::int64_t total = 0;  // the P&L of every trade, summed then rounded once
  std::vector<WaterfallStep> steps;
  std::uint64_t journalled = 0;  // reviewed trades, with or without mistakes
  MistakeTrend trend;
  MistakePattern pattern;
};

// The cost of the mistakes of `current` (in its order: the points run in it). `previous`
// is the period before, absent when there is none; `trend`, when given, stands in place of
// the comparison with it. The result borrows from the trades and the label map.
MistakeCost mistake_cost(std::span<const PricedTrade> current, std::optional<std::span<const PricedTrade>> previous,
                         const MistakeLabels& labels, std::optional<MistakeTrend> trend = std::nullopt);

// Writes the members mistakeNet, mistakeTrades, actual, without, start, points, donut,
// waterfall, fixFirst, journalled, trend and pattern into the object `out` has open.
void write_mistake_cost(json::Writer& out, const MistakeCost& cost);

}  // namespace quillmark::core::mistakes
