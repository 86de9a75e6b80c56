/*
 * Table-driven checks of the core helpers that write UTC time text, make identifiers and round
 * money. Most cases pair an input with its exact expected result, so a change in rounding or in
 * the text form shows up here. The clock test also replaces the default clock, which other code
 * shares, and puts it back before it ends.
 */
#include "core/clock.h"
#include "core/ids.h"
#include "core/money.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string_view>

using namespace quillmark::core;
using namespace std::chrono;

TEST(Clock, Rfc3339UsesOffsetAndMinimalFraction) {
  auto base = sys_days{year{2024} / 3 / 5} + hours{14} + minutes{7} + seconds{9};
  struct Case { TimePoint t; const char* text; };
  const Case cases[] = {
      {base, "2024-03-05T14:07:09+00:00"},
      {base + milliseconds{120}, "2024-03-05T14:07:09.120+00:00"},
      {base + microseconds{1}, "2024-03-05T14:07:09.000001+00:00"},
      {base + nanoseconds{5}, "2024-03-05T14:07:09.000000005+00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(rfc3339_utc(c.t), c.text);
  FixedClock fixed(base);
  // `fixed` is a local, so the reset with nullptr below must run before it goes out of scope. The
  // checks in between are EXPECT, which carry on after a failure, so the reset is still reached.
  set_default_clock(&fixed);
  EXPECT_EQ(default_clock().now(), base);
  EXPECT_EQ(utc_date(default_clock().now()), "2024-03-05");
  set_default_clock(nullptr);
}

TEST(Ids, Uuid4IsRandomAndWellFormed) {
  auto a = new_uuid();
  auto b = new_uuid();
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  // Pattern per character: x any lower-case hex digit, y one of 8 9 a b, others literal.
  // (std::regex trips g++ 12's -Wmaybe-uninitialized at -O1.)
  constexpr std::string_view form = "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx";
  auto matches = [&](const std::string& id) {
    if (id.size() != form.size()) return false;
    for (std::size_t i = 0; i < id.size(); ++i) {
      char c = id[i];
      bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
      bool ok = form[i] == 'x' ? hex : form[i] == 'y' ? (c == '8' || c == '9' || c == 'a' || c == 'b') : c == form[i];
      if (!ok) return false;
    }
    return true;
  };
  EXPECT_TRUE(matches(*a)) << *a;
  // The version digit here is 1 where the form wants 4, which shows that the matcher can refuse.
  EXPECT_FALSE(matches("00000000-0000-1000-8000-000000000000"));
}

TEST(Money, CentsRoundHalfAwayFromZeroAndSaturate) {
  struct Case { double amount; std::int64_t cents; };
  const Case cases[] = {{0.005, 1}, {-0.005, -1}, {0.004, 0}, {12.345, 1235}, {-1.5, -150}, {1e30, INT64_MAX},
                        {-1e30, INT64_MIN}, {NAN, 0}};
  for (const auto& c : cases) EXPECT_EQ(to_cents(c.amount), c.cents) << c.amount;
  EXPECT_EQ(saturating_i64(NAN), 0);
  // Truncates toward zero, unlike to_cents, which would round such a half-way-or-more fraction
  // outward.
  EXPECT_EQ(saturating_i64(-2.7), -2);
}

TEST(Money, FiguresRoundHalvesAwayFromZeroOnTheScaledValue) {
  struct Case { double value; int places; double rounded; };
  // The scaled double decides: 1.005 times 100 comes out just under 100.5 and gives 1.0, while
  // 0.125 times 100 is exactly 12.5 and gives 0.13.
  const Case cases[] = {{1.005, 2, 1.0},  {0.125, 2, 0.13}, {-0.125, 2, -0.13}, {66.66, 1, 66.7},
                        {-0.25, 1, -0.3}, {52.5, 0, 53},    {-52.5, 0, -53},    {2.4999, 0, 2}};
  for (const auto& c : cases) EXPECT_EQ(round_places(c.value, c.places), c.rounded) << c.value << " " << c.places;
  // NaN never equals itself, so it cannot be a row of the table.
  EXPECT_TRUE(std::isnan(round_places(NAN, 2)));
}
