/*
 * Pins the edges of the money arithmetic: ties, non-finite input and values beyond the int64
 * range. NaN becomes 0 as an integer but stays NaN when rounded to decimal places.
 */
#include "core/money.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string_view>

using namespace quillmark::core;
using namespace std::chrono;

TEST(Money, CentsRoundHalfAwayFromZeroAndSaturate) {
  struct Case { double amount; std::int64_t cents; };
  const Case cases[] = {{0.005, 1}, {-0.005, -1}, {0.004, 0}, {12.345, 1235}, {-1.5, -150}, {1e30, INT64_MAX},
                        {-1e30, INT64_MIN}, {NAN, 0}};
  for (const auto& c : cases) EXPECT_EQ(to_cents(c.amount), c.cents) << c.amount;
  EXPECT_EQ(saturating_i64(NAN), 0);
  EXPECT_EQ(saturating_i64(-2.7), -2);
  EXPECT_EQ(saturating_add(INT64_MAX, 1), INT64_MAX);
  EXPECT_EQ(saturating_add(INT64_MIN, -5), INT64_MIN);
  EXPECT_EQ(saturating_add(INT64_MAX, INT64_MIN), -1);
}

TEST(Money, FiguresRoundHalvesAwayFromZeroOnTheScaledValue) {
  struct Case { double value; int places; double rounded; };
  // Rounding acts on the product value * 10^places: 1.005 * 100 is just under 100.5 in binary,
  // giving 1.0, while 0.125 * 100 is exactly 12.5, giving 0.13.
  const Case cases[] = {{1.005, 2, 1.0},  {0.125, 2, 0.13}, {-0.125, 2, -0.13}, {66.66, 1, 66.7},
                        {-0.25, 1, -0.3}, {52.5, 0, 53},    {-52.5, 0, -53},    {2.4999, 0, 2}};
  for (const auto& c : cases) EXPECT_EQ(round_places(c.value, c.places), c.rounded) << c.value << " " << c.places;
  EXPECT_TRUE(std::isnan(round_places(NAN, 2)));
}
