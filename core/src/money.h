// Money is compared in whole cents: the amount times 100, rounded to the nearest integer
// with halves away from zero.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace quillmark::core {

// A double as int64, saturating at the type's ends; NaN gives 0.
inline std::int64_t saturating_i64(double d) {
  if (std::isnan(d)) return 0;
  if (d >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (d <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(d);
}

// a + b, held at the type's ends instead of wrapping (sums of saturated amounts).
inline std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

// An amount in whole cents, halves away from zero (std::round), saturating.
inline std::int64_t to_cents(double amount) { return saturating_i64(std::round(amount * 100.0)); }

// A figure rounded to 0, 1 or 2 decimals, halves away from zero on the binary product:
// round(x * 100) / 100 for two places, so 1.005 (just below 1.005 in binary, 100.4999...
// once scaled) gives 1.0 while 0.125 gives 0.13. Non-finite values pass through.
inline double round_places(double value, int places) {
  switch (places) {
    case 0: return std::round(value);
    case 1: return std::round(value * 10.0) / 10.0;
    default: return std::round(value * 100.0) / 100.0;
  }
}

}  // namespace quillmark::core
