// Ordering of floating-point figures: every ranking of P&L totals and strengths compares
// doubles in IEEE 754 total order, so negative zero, infinities and NaN all have a place and
// a stable sort stays deterministic.
#pragma once

#include <bit>
#include <cstdint>

namespace quillmark::core {

// The float's place in IEEE 754 total order as an unsigned key: -NaN < -inf < ... < -0.0 <
// 0.0 < ... < inf < NaN.
inline std::uint64_t total_order_key(double d) {
  auto bits = std::bit_cast<std::uint64_t>(d);
  return (bits >> 63) ? ~bits : bits | (std::uint64_t{1} << 63);
}

}  // namespace quillmark::core
