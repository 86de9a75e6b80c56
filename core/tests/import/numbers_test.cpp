/*
 * Pins down, in tables of input and expected output, how text from trading files becomes numbers
 * and bracket orders, and how a double is written back as a plain decimal. Reading answers with an
 * empty optional when the text holds no usable value, so the tables mix good and refused input and
 * compare results exactly.
 */
#include "core/import/numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quillmark::core::import {
namespace {

TEST(ImportNumbers, ReadsEveryLocalStyle) {
  struct Case {
    std::string_view in;
    std::optional<double> out;
  };
  // With both marks present, the last one is the decimal mark. A lone comma followed by exactly
  // three digits groups thousands, so "12,345" is 12345 and even "0,123" is 123, while "12,5" and
  // "12,3456" are decimals. A lone dot is always decimal, but repeated dots in groups of three are
  // thousands; "1.2.3" fits neither and gives nothing.
  const Case cases[] = {
      {"1 234,56", 1234.56}, {"1'234.56", 1234.56}, {"€ 12,00", 12}, {"1,234.56", 1234.56},
      {"1.234,56", 1234.56}, {"1,234", 1234}, {"1,234,567", 1234567}, {"12,5", 12.5},
      {"1234,50", 1234.5}, {"1.234", 1.234}, {"1.234.567", 1234567}, {"12,345", 12345},
      {"12,3456", 12.3456}, {"0,123", 123}, {"1,2,3", 1.23}, {".5", 0.5}, {"5.", 5}, {"5012.25", 5012.25}, {"3", 3},
      // Negatives.
      {"-12.5", -12.5}, {"(12.50)", -12.5}, {"$(12.50)", -12.5}, {"USD -1,234.00", -1234},
      {"12.50-", -12.5}, {"(1,234.00)", -1234}, {"1,234.00-", -1234}, {"- 5", -5}, {"1-2", 12},
      // Exponents and times are not what they look like.
      {"1.5E+3", 1.53}, {"12:30", 1230},
      // No number.
      {"N/A", std::nullopt}, {"--", std::nullopt}, {"", std::nullopt}, {"1.2.3", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_number(c.in), c.out) << c.in;
  // Beyond the range of a double: none; below its smallest step: zero.
  EXPECT_EQ(parse_number(std::string("1") + std::string(400, '0')), std::nullopt);
  EXPECT_EQ(parse_number("0." + std::string(400, '0') + "1"), 0.0);
}

TEST(ImportNumbers, ReadsBracketOrders) {
  struct Case {
    std::string_view type, limit, stop, time, symbol;
    std::optional<BracketOrder> out;
  };
  // The order type picks the price: any stop, a stop limit included, takes the stop price 5000
  // although a limit of 5010 is there, and a limit takes 5010. The chosen price, the symbol and a
  // time of day must be present. 03/04/2024 is read month first, and seconds are kept only where
  // given.
  const Case cases[] = {
      {"Stop Limit", "5010", "5000", "03/04/2024 09:31:00", "ES",
       BracketOrder{"ES", "2024-03-04 09:31:00", 5000, true, true}},
      {"STP LMT", "5010", "5000", "2024-03-04 09:31", "ES", BracketOrder{"ES", "2024-03-04 09:31", 5000, true, true}},
      {"Limit", "5010", "5000", "2024-03-04 09:31", "ES", BracketOrder{"ES", "2024-03-04 09:31", 5010, true, false}},
      {"LMT", "5010", "", "2024-03-04 09:31", "ES", BracketOrder{"ES", "2024-03-04 09:31", 5010, true, false}},
      {"l", "5010", "", "2024-03-04 09:31", "ES", BracketOrder{"ES", "2024-03-04 09:31", 5010, true, false}},
      {"stp", "", "4990", "2024-03-04 09:31", "ES", BracketOrder{"ES", "2024-03-04 09:31", 4990, true, true}},
      {"st", "", "4990", "2024-03-04 09:31", "ES", std::nullopt},
      {"Market", "5010", "5000", "2024-03-04 09:31", "ES", std::nullopt},
      {"Limit", "", "5000", "2024-03-04 09:31", "ES", std::nullopt},
      {"Stop", "", "5000", "2024-03-04", "ES", std::nullopt},
      {"Stop", "", "5000", "soon", "ES", std::nullopt},
      {"Stop", "", "5000", "2024-03-04 09:31", "", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(read_bracket_order(c.symbol, true, c.type, c.limit, c.stop, c.time), c.out) << c.type;
}

TEST(ImportNumbers, WritesPlainDecimals) {
  struct Case {
    double in;
    std::string_view out;
  };
  // The digits are the fewest that read back as the same double, so 0.1 stays short while 0.1 +
  // 0.2 needs seventeen, and no size brings in an exponent.
  const Case cases[] = {
      {1, "1"}, {1.5, "1.5"}, {0.1, "0.1"}, {5012.25, "5012.25"}, {-3, "-3"}, {1e20, "100000000000000000000"},
      {1e-7, "0.0000001"}, {0.1 + 0.2, "0.30000000000000004"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"}, {HUGE_VAL, "inf"}, {-HUGE_VAL, "-inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(plain_decimal(c.in), c.out) << c.out;
}

}  // namespace
}  // namespace quillmark::core::import
