/*
 * Checks the text form of times in UTC and the swapping of the process-wide clock for a fixed one.
 */
#include "core/clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string_view>

using namespace quillmark::core;
using namespace std::chrono;

// The fraction grows in groups of three digits: 120 ms gives ".120", 1 µs gives ".000001", and
// whole seconds have none.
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
  set_default_clock(&fixed);
  EXPECT_EQ(default_clock().now(), base);
  EXPECT_EQ(utc_date(default_clock().now()), "2024-03-05");
  // `fixed` is a local, so the default must let go of it before the test ends.
  set_default_clock(nullptr);
}
