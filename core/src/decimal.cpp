#include "core/decimal.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace quillmark::core {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Whether `s` is a whole decimal text as parse_decimal_text reads it.
bool is_decimal_text(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  return i == s.size();
}

}  // namespace

std::optional<double> parse_decimal_text(std::string_view s) {
  if (!is_decimal_text(s)) return std::nullopt;
  std::string_view body = s;
  if (body.front() == '+') body.remove_prefix(1);
  double d = 0;
  auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), d);
  if (ec == std::errc() && ptr == body.data() + body.size()) return d;
  // Out of range either way (or a form from_chars declines): strtod says which way, with
  // an infinity for overflow and a zero or subnormal for underflow, in the text's sign.
  std::string copy(body);
  errno = 0;
  return std::strtod(copy.c_str(), nullptr);
}

}  // namespace quillmark::core
