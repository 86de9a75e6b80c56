// Green, flat or red for an amount of money made by a group of trades (a day, a week, a
// month): its net in whole cents against the smallest breakeven band of its trades.
#pragma once

#include <cstdint>

#include "core/outcome.h"

namespace quillmark::core::metrics {

// Win when the net in cents is above the band and not zero, loss when it is below zero by
// more than the band, otherwise breakeven (within the band, or exactly zero). The cents are
// to_cents of the amount: saturating, and 0 for NaN.
Outcome day_outcome(double pnl, std::int64_t band);

}  // namespace quillmark::core::metrics
