/*
 * Checks that parse_decimal_text takes a text only if the whole of it is a decimal number. Too
 * large a value becomes infinity and too small a one zero, while spaces, commas, hex and the words
 * inf and nan give no value.
 */
#include "core/decimal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using quillmark::core::parse_decimal_text;

TEST(Decimal, ReadsWholeDecimalTexts) {
  struct Case { std::string text; std::optional<double> value; };
  const Case cases[] = {
      {"12", 12.0},
      {"-0.5", -0.5},
      {"+3", 3.0},
      {".5", 0.5},
      {"5.", 5.0},
      {"1.25e-3", 0.00125},
      {"2E+2", 200.0},
      {"1e400", HUGE_VAL},    // beyond the largest double
      {"-1e400", -HUGE_VAL},
      {"1e-400", 0.0},        // below the smallest: zero, not out of range
      {"0." + std::string(330, '0') + "1", 0.0},
      {"", std::nullopt},
      {".", std::nullopt},
      {"-", std::nullopt},
      {"1e", std::nullopt},
      {" 1", std::nullopt},
      {"1,5", std::nullopt},
      {"inf", std::nullopt},
      {"nan", std::nullopt},
      {"0x10", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_decimal_text(c.text), c.value) << c.text;
  // -0.0 equals 0.0, so the table above could not show that the sign survives.
  EXPECT_TRUE(std::signbit(*parse_decimal_text("-1e-400")));
}
