// Appending the values of a per-trade point straight to JSON text. A strategy row writes a
// point for every trade it holds, and a history of 100,000 trades makes tens of megabytes of
// them: the points are appended to one text with their keys quoted once and handed to the
// writer whole, rather than key by key through it. The text is the writer's, byte for byte.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/money.h"

namespace quillmark::core::strategies::point_text {

inline void integer(std::string& text, std::int64_t v) {
  char digits[24];
  text.append(digits, static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, v).ptr - digits));
}

// The value, or null when it is not finite.
inline void figure(std::string& text, double v) {
  if (std::isfinite(v)) json::append_double(text, v);
  else text += "null";
}

// The value rounded to `places` decimals; null when not finite.
inline void rounded(std::string& text, double v, int places) { figure(text, round_places(v, places)); }

// Asks for the cache lines that hold the given members (their first and last bytes) ahead of
// their reads, for loops over records that lie far apart in memory.
template <class... Members>
inline void prefetch(const Members&... members) {
  (__builtin_prefetch(&members), ...);
  (__builtin_prefetch(reinterpret_cast<const char*>(&members) + sizeof(Members) - 1), ...);
}

}  // namespace quillmark::core::strategies::point_text
