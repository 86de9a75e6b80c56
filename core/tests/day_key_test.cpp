/*
 * Checks which field gives a trade its day: day first, then entry_time, then date, cut to ten
 * characters. The key is kept even when it is no real date, as with 2024-02-30, and only
 * trade_day_date then comes back empty.
 */
#include "core/day_key.h"

#include <gtest/gtest.h>

using namespace quillmark::core;

TEST(TradeDayKey, TradingDayThenEntryTimeThenDate) {
  struct Case {
    const char* day;
    const char* entry_time;
    const char* date;
    const char* key;
    bool dated;
  };
  const Case cases[] = {
      {"2024-03-04", "2024-03-05T09:31:00", "2024-03-06", "2024-03-04", true},
      {"", "2024-03-05T09:31:00", "2024-03-06 10:00", "2024-03-05", true},
      {"", "", "2024-03-05", "2024-03-05", true},
      {"", "", "", "", false},
      {"", "2024-02-30 09:00", "", "2024-02-30", false},
      {"", "05/03/2024 09:31", "", "05/03/2024", false},
      // Characters, not bytes: ten of them, the accented one included.
      {"", "2024-03-0é5 extra", "", "2024-03-0é", false},
  };
  for (const auto& c : cases) {
    Trade t;
    t.day = c.day;
    t.entry_time = c.entry_time;
    t.date = c.date;
    // In the last case the key is ten characters but eleven bytes, since the accented letter takes
    // two in UTF-8.
    EXPECT_EQ(trade_day_key(t), c.key);
    EXPECT_EQ(trade_day_date(t).has_value(), c.dated) << c.key;
  }
}
