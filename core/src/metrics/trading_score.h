// The trading score: a whole number from 0 to 100 with a label, the mean of up to five
// parts of how a set of trades went (win rate, profit factor, average win against average
// loss, share of green days, and the discipline score).
#pragma once

#include <boost/json/fwd.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/metrics/trade_pnl.h"
#include "core/model.h"

namespace quillmark::core::metrics {

struct TradingScore {
  bool empty = true;                  // no trades: score null, ratio 0 and no label
  std::optional<std::int64_t> score;  // the rounded mean of the parts present
  // win rate, profit factor part, reward/risk part, consistency, discipline; one decimal
  std::array<std::optional<double>, 5> values;
  std::optional<double> ratio;        // average win / average loss, two decimals; none with wins and no loss
  std::optional<double> consistency;  // green days / decided days x 100, one decimal
};

// The score of the trades with an optional discipline score as the fifth part. Outcomes
// follow trade_outcome; a day is green, red or flat by its net in whole cents against the
// smallest breakeven band of its trades.
TradingScore trading_score(std::span<const TradePnl> trades, std::optional<double> discipline);

// "Excellent" from 90, "Strong" from 75, "Building" from 50, else "Slipping".
std::string_view score_label(std::int64_t score);

// {score, label, values, ratio, consistency}; for no trades {score: null, values: five
// nulls, ratio: 0, consistency: null}.
boost::json::object trading_score_to_json(const TradingScore& score);

}  // namespace quillmark::core::metrics
