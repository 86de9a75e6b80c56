#include "core/metrics/day_outcome.h"

#include <limits>

#include "core/money.h"

namespace quillmark::core::metrics {

Outcome day_outcome(double pnl, std::int64_t band) {
  std::int64_t cents = to_cents(pnl);
  if (cents > band && cents != 0) return Outcome::Win;
  // -cents without overflow at the smallest integer.
  if (cents < 0 && (cents == std::numeric_limits<std::int64_t>::min() || -cents > band)) return Outcome::Loss;
  return Outcome::Breakeven;
}

}  // namespace quillmark::core::metrics
