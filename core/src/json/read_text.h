// What every reader of JSON text here agrees on: the UTF-8 a string accepts and the value
// a number's text stands for. The general reader, the quick reader of stored records and
// the request's reading of long texts each use these, so none can read a text otherwise.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <variant>

#include "core/decimal.h"

namespace quillmark::core::json {

// The length of the well-formed UTF-8 sequence at s[i] (no overlong form, no surrogate,
// nothing above U+10FFFF), or 0.
inline std::size_t utf8_sequence_length(std::string_view s, std::size_t i) {
  auto c = static_cast<unsigned char>(s[i]);
  std::size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 && c < 0xF0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
  if (n == 0 || i + n > s.size()) return 0;
  unsigned cp = c & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
  for (std::size_t k = 1; k < n; ++k) {
    auto d = static_cast<unsigned char>(s[i + k]);
    if ((d & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (d & 0x3F);
  }
  if ((n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
    return 0;
  return n;
}

// A number's value: a whole number that fits 64 bits stays whole (signed when it can be);
// anything else is the nearest double.
using NumberValue = std::variant<std::int64_t, std::uint64_t, double>;

// The value of a number's text, already checked for its form; `is_float` when it has a
// fraction or an exponent. "-0" and integers beyond 64 bits read as doubles; too small
// for a double reads as zero; nothing when it is too large for one.
inline std::optional<NumberValue> number_value(std::string_view text, bool is_float) {
  if (!is_float) {
    if (!text.starts_with('-')) {
      std::uint64_t u = 0;
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), u);
      if (ec == std::errc() && end == text.data() + text.size()) {
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
          return NumberValue(static_cast<std::int64_t>(u));
        return NumberValue(u);
      }
    } else if (text != "-0") {
      std::int64_t n = 0;
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
      if (ec == std::errc() && end == text.data() + text.size()) return NumberValue(n);
    }
  }
  std::optional<double> d = parse_decimal_text(text);
  if (!d || !std::isfinite(*d)) return std::nullopt;
  return NumberValue(*d);
}

}  // namespace quillmark::core::json
