// Numbers of import files. Brokers write money and quantities in every local style:
// currency signs and codes, either thousands separator, decimal commas, negatives with a
// leading or trailing minus or in parentheses. parse_number is the one number reader of
// the import; read_bracket_order reads one row of an order history as a stop or a target.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillmark::core::import {

// The number a cell holds, or none when it holds no readable number. The number is
// negative when a "-" or "(" comes before its first digit or the text ends with ")" or
// "-". Only digits, "," and "." are kept; the decimal mark is decided from their pattern:
// with both, the later one is the decimal mark; a lone kind that groups the digits in
// threes is a thousands separator ("1,234", "0,123"), otherwise a single "," is a decimal
// comma and a single "." a decimal point. An exponent is not read as one ("1.5E+3" is
// 1.53). None for "1.2.3" and for values beyond the range of a double.
std::optional<double> parse_number(std::string_view text);

// One stop or limit order of an order history, at its placing time.
struct BracketOrder {
  std::string symbol;
  std::string time;  // normalised date and time of day
  double price = 0;
  bool buy = false;
  bool is_stop = false;  // a protective stop; false for a limit (a target)
  bool operator==(const BracketOrder&) const = default;
};

// Reads an order row: a type containing "stop" (or beginning with "stp") is a stop at the
// stop price; otherwise one containing "limit" (or exactly "l" or "lmt") is a limit at
// the limit price. None for any other type, an unreadable price, a time without a time of
// day, or an empty symbol. The time is read day first when `day_first`.
std::optional<BracketOrder> read_bracket_order(std::string_view symbol, bool buy, std::string_view order_type,
                                               std::string_view limit_price, std::string_view stop_price,
                                               std::string_view time, bool day_first = false);

// A double as the shortest decimal text that reads back as the same value, never with an
// exponent and without a trailing ".0": 1 -> "1", 1.5 -> "1.5", 0.1 -> "0.1",
// 1e20 -> "100000000000000000000". Not-a-number gives "NaN", the infinities "inf", "-inf".
std::string plain_decimal(double value);

}  // namespace quillmark::core::import
