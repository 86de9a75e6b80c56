#include "core/wall_clock.h"

#include <gtest/gtest.h>

using namespace quillmark::core;
using namespace std::chrono;

TEST(SavedDateTime, ReadsEachStoredForm) {
  struct Case {
    const char* text;
    const char* wall;  // format_wall_clock with seconds, or "" for none
    std::uint32_t nanos;
  };
  const Case cases[] = {
      {"2024-03-05 14:30:00", "2024-03-05 14:30:00", 0},
      {"2024-03-05T14:30:07.25", "2024-03-05 14:30:07", 250'000'000},
      {"2024-03-05 14:30:07.000000001", "2024-03-05 14:30:07", 1},
      {"2024-03-05 14:30", "2024-03-05 14:30:00", 0},
      {"2024-03-05T14:30", "2024-03-05 14:30:00", 0},
      {"2024-03-05", "2024-03-05 00:00:00", 0},
      {"2024-3-5", "2024-03-05 00:00:00", 0},
      {"2024-03-05T14:30:00+02:00", "2024-03-05 00:00:00", 0},  // the date, by its first 10 bytes
      {"2024-03-05 14:30:07.", "2024-03-05 00:00:00", 0},
      {"2024-03-05 14:30:07.1234567891", "2024-03-05 00:00:00", 0},
      {"2024-03-05 25:00", "2024-03-05 00:00:00", 0},
      {"yesterday", "", 0},
      {"2024-02-30", "", 0},
      {"2024-03-0\u00e9", "", 0},
      {"", "", 0},
  };
  for (const auto& c : cases) {
    auto t = parse_saved_datetime(c.text);
    if (!*c.wall) {
      EXPECT_FALSE(t) << c.text;
      continue;
    }
    ASSERT_TRUE(t) << c.text;
    EXPECT_EQ(format_wall_clock(t->at, true), c.wall) << c.text;
    EXPECT_EQ(t->nanos, c.nanos) << c.text;
  }
}

TEST(SavedDateTime, OrdersByDateTimeAndFraction) {
  const char* ascending[] = {"2024-03-04 23:59:59.9", "2024-03-05", "2024-03-05 09:30", "2024-03-05 09:30:00.000001",
                             "2024-03-05 09:30:00.5", "2024-03-05 09:30:01"};
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    auto a = parse_saved_datetime(ascending[i]), b = parse_saved_datetime(ascending[i + 1]);
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(compare(*a, *b) < 0) << ascending[i];
    EXPECT_TRUE(compare(*b, *a) > 0) << ascending[i];
    EXPECT_TRUE(compare(*a, *a) == 0) << ascending[i];
  }
}
