/*
 * Checks the text that format_money gives for an amount, including signs, ties and values that are
 * not finite.
 */
#include "core/metrics/money_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using quillmark::core::metrics::format_money;

TEST(MoneyText, TwoDecimalsGroupedWithCommas) {
  struct Case {
    double amount;
    const char* text;
  };
  // 0.125 and 0.375 are exact in binary, so they are true ties and go to the even digit. A small
  // negative amount keeps its sign after rounding to zero, but negative zero does not.
  const Case cases[] = {
      {1234567.891, "1,234,567.89"}, {-1234.5, "-1,234.50"}, {100, "100.00"},
      {999.999, "1,000.00"},         {0, "0.00"},            {-0.0, "0.00"},
      {-0.004, "-0.00"},             {0.125, "0.12"},        {0.375, "0.38"},
      {123456, "123,456.00"},        {1e15, "1,000,000,000,000,000.00"},
      {std::nan(""), "0.00"},        {std::numeric_limits<double>::infinity(), "0.00"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_money(c.amount), c.text) << c.amount;
}
