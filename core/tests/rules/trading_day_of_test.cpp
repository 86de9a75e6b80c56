/*
 * Checks which trading day a time belongs to: with a start before noon, earlier times count to the
 * previous day, and with a start from noon on, times at or after it count to the next.
 */
#include "core/rules/trading_day_of.h"

#include <gtest/gtest.h>

using namespace quillmark::core;

TEST(RuleTradingDay, ShiftsByTheAccountsStart) {
  struct Case {
    const char* at;
    const char* start;
    const char* day;
  };
  // An unreadable start such as "25:00" or "" acts like midnight.
  const Case cases[] = {
      {"2024-03-05 09:29:59", "09:30", "2024-03-04"}, {"2024-03-05 09:30:00", "09:30", "2024-03-05"},
      {"2024-03-05 16:59:00", "17:00", "2024-03-05"}, {"2024-03-05 17:00:00", "17:00", "2024-03-06"},
      {"2024-03-05 11:59:59", "12:00", "2024-03-05"}, {"2024-03-05 12:00:00", "12:00", "2024-03-06"},
      {"2024-03-05 00:00:00", "00:00", "2024-03-05"}, {"2024-03-05 23:00:00", "25:00", "2024-03-05"},
      {"2024-03-05 01:00:00", "", "2024-03-05"},      {"2024-12-31 18:00:00", "17:00", "2025-01-01"},
      {"2024-03-01 02:00:00", "9:5", "2024-02-29"},
  };
  for (const auto& c : cases) {
    auto at = parse_saved_datetime(c.at);
    ASSERT_TRUE(at) << c.at;
    EXPECT_EQ(trading_day_of(at->at, c.start), c.day) << c.at << " / " << c.start;
  }
}
