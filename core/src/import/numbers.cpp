/*
 * Reads the numbers and order rows of import files and writes doubles back as plain text.
 * parse_number takes plain cells directly and reduces other cells to digits with a decimal point,
 * holding the sign apart until the end. read_bracket_order builds on it for the price and gives
 * none as soon as a needed part is missing. Nothing is kept between calls.
 */
#include "core/import/numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "core/decimal.h"
#include "core/import/dates.h"
#include "core/text.h"

namespace quillmark::core::import {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Whether `s` is grouped by `mark`: it holds the mark, the part before the first mark
// has 1 to 3 characters and every later part exactly 3.
bool grouped_by(std::string_view s, char mark) {
  std::size_t first = s.find(mark);
  // A mark in first place has no digits before it, so ",123" is not grouped.
  if (first == std::string_view::npos || first < 1 || first > 3) return false;
  std::size_t start = first + 1;
  for (;;) {
    std::size_t at = s.find(mark, start);
    std::size_t len = (at == std::string_view::npos ? s.size() : at) - start;
    // A trailing mark leaves a last part of length 0 and fails here. "1,234,567" passes with parts
    // of 3 and 3; "1,23" fails with 2.
    if (len != 3) return false;
    if (at == std::string_view::npos) return true;
    start = at + 1;
  }
}

std::string without(std::string_view s, char mark) {
  std::string out;
  out.reserve(s.size());
  for (char c : s)
    if (c != mark) out += c;
  return out;
}

}  // namespace

std::optional<double> parse_number(std::string_view input) {
  std::string_view s = text::trim(input);
  std::size_t first_digit = 0;
  while (first_digit < s.size() && !is_digit(s[first_digit])) ++first_digit;
  // Text without a digit, such as an empty cell or a lone "-", is no number rather than zero.
  if (first_digit == s.size()) return std::nullopt;

  // The common cell, plain digits with one point at most, reads as it is.
  if (first_digit == 0) {
    std::size_t points = 0;
    bool plain = true;
    for (char c : s) {
      if (c == '.') ++points;
      else if (!is_digit(c)) plain = false;
    }
    // Two or more points may be thousands separators, so such a cell goes on to the pattern checks
    // below.
    if (plain && points <= 1) {
      std::optional<double> value = parse_decimal_text(s);
      if (!value || !std::isfinite(*value)) return std::nullopt;
      return value;
    }
  }

  std::string_view before = s.substr(0, first_digit);
  // The sign is taken from the original text, since the filter below drops minus signs and
  // parentheses. "(12.50)", "-12.50" and "12.50-" all give -12.5.
  bool negative = before.find_first_of("-(") != std::string_view::npos || s.ends_with(')') || s.ends_with('-');

  std::string kept;
  kept.reserve(s.size());
  for (char c : s)
    if (is_digit(c) || c == ',' || c == '.') kept += c;

  bool comma = kept.find(',') != std::string::npos;
  bool point = kept.find('.') != std::string::npos;
  std::string number;
  if (comma && point) {
    // Comparing the first point with the first comma tells which comes later: "1,234.50" and
    // "1.234,50" both become "1234.50".
    if (kept.find('.') > kept.find(',')) {
      number = without(kept, ',');
    } else {
      number = without(kept, '.');
      for (char& c : number)
        if (c == ',') c = '.';
    }
  } else if (comma) {
    // Grouping is tested before the decimal comma, so "1,234" is 1234 while "1,5" becomes "1.5".
    if (grouped_by(kept, ',')) {
      number = without(kept, ',');
    } else {
      std::size_t at = kept.find(',');
      number = kept.substr(0, at) + "." + without(std::string_view(kept).substr(at + 1), ',');
    }
  } else if (point) {
    std::size_t points = static_cast<std::size_t>(std::count(kept.begin(), kept.end(), '.'));
    // Unlike a lone comma, a lone point is a decimal point even before three digits: "1.234" stays
    // 1.234, but "1.234.567" becomes 1234567.
    number = points >= 2 && grouped_by(kept, '.') ? without(kept, '.') : kept;
  } else {
    number = std::move(kept);
  }

  // Only digits and at most one point are left, so no exponent is read; a value too large
  // for a double is no number.
  std::optional<double> value = parse_decimal_text(number);
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return negative ? -*value : *value;
}

std::optional<BracketOrder> read_bracket_order(std::string_view symbol, bool buy, std::string_view order_type,
                                               std::string_view limit_price, std::string_view stop_price,
                                               std::string_view time, bool day_first) {
  std::string type = text::ascii_lower(order_type);
  std::optional<double> price;
  bool is_stop = false;
  // Stops are tested first, so a "Stop Limit" order counts as a stop and takes the stop price, not
  // the limit price.
  if (type.find("stop") != std::string::npos || (type.size() >= 3 && type.starts_with("stp"))) {
    is_stop = true;
    price = parse_number(stop_price);
  } else if (type.find("limit") != std::string::npos || type == "l" || type == "lmt") {
    price = parse_number(limit_price);
  }
  // Covers both an order type that is neither stop nor limit and a price that could not be read.
  if (!price) return std::nullopt;
  ImportDateTime at = parse_import_datetime(time, day_first);
  // match_order_history compares placing times with fill times, so a date alone could not place
  // the order within a position.
  if (!at.has_time || symbol.empty()) return std::nullopt;
  return BracketOrder{std::string(symbol), std::move(at.text), *price, buy, is_stop};
}

std::string plain_decimal(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // Fixed notation can be long: the largest doubles take 309 digits and the smallest over 320
  // decimals, which still fit with sign and point.
  char buf[400];
  auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  return std::string(buf, ec == std::errc() ? ptr : buf);
}

}  // namespace quillmark::core::import
