/*
 * Checks of reading, writing, ordering and subtracting wall-clock times that carry no zone. The
 * strict readers refuse any text they cannot use whole, while the reader for saved values falls
 * back to the date alone when only the time part is unusable. The later tests build their operands
 * with that saved-value reader, so a fault in it can fail the ordering and difference tests too.
 */
#include "core/wall_clock.h"

#include <gtest/gtest.h>

using namespace quillmark::core;
using namespace std::chrono;

TEST(WallClock, DatesReadWholeAndReal) {
  struct Case {
    const char* text;
    std::optional<year_month_day> date;
  };
  // Month and day may have one digit, but three are refused, as is a five-digit year. A short year
  // is taken literally: "24" is the year 24, not 2024. Blanks or a time around the date make the
  // whole text fail.
  const Case cases[] = {
      {"2024-03-05", 2024y / March / 5},
      {"2024-3-5", 2024y / March / 5},
      {"24-03-05", year{24} / March / 5},
      {"2024-02-29", 2024y / February / 29},
      {"2023-02-29", std::nullopt},
      {"2024-13-01", std::nullopt},
      {"2024-00-10", std::nullopt},
      {"12024-03-05", std::nullopt},
      {"2024-03-005", std::nullopt},
      {"2024-03-05 ", std::nullopt},
      {" 2024-03-05", std::nullopt},
      {"2024-03-05T09:31", std::nullopt},
      {"2024/03/05", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_date(c.text), c.date) << c.text;
}

TEST(WallClock, DateAndTimeTogether) {
  // The hour may be a single digit on input and is padded to two on output. The last argument lets
  // seconds be read; with false, the same kind of text with seconds is refused below.
  auto t = parse_wall_clock("2024-03-05 9:07:30", ' ', true);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->date, 2024y / March / 5);
  EXPECT_EQ(t->time, (TimeOfDay{9, 7, 30}));
  EXPECT_EQ(format_wall_clock(*t, false), "2024-03-05 09:07");
  EXPECT_FALSE(parse_wall_clock("2024-02-30 09:07", ' ', false));
  EXPECT_FALSE(parse_wall_clock("2024-03-05T09:07", ' ', false));
  EXPECT_FALSE(parse_wall_clock("2024-03-05 09:07:30", ' ', false));
}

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
    // Rows without a wall time expect no result, so they must skip the dereferences below.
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
  // Keep these strictly ascending, as only neighbours are compared. The bare date stands for
  // midnight and so sorts before 09:30 of the same day.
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

TEST(SavedDateTime, WholeSecondsBetweenDropTheFractionTowardZero) {
  struct Case {
    const char* later;
    const char* earlier;
    std::int64_t seconds;
  };
  // The fraction counts before the cut: 02.1 less 00.9 is 1.2 and gives 1, though the whole
  // seconds differ by 2. Negative results are cut toward zero as well, so -1.2 gives -1 where
  // rounding down would give -2.
  const Case cases[] = {
      {"2024-03-05 10:04:30", "2024-03-05 10:00:00", 270},
      {"2024-03-05 09:59:30", "2024-03-05 10:00:00", -30},
      {"2024-03-05 10:00:00.4", "2024-03-05 10:00:00.9", 0},   // half a second before
      {"2024-03-05 10:00:01.2", "2024-03-05 10:00:00.9", 0},   // 0.3 s after
      {"2024-03-05 10:00:02.1", "2024-03-05 10:00:00.9", 1},
      {"2024-03-05 09:59:58.9", "2024-03-05 10:00:00.1", -1},  // -1.2 s
      {"2024-03-06 00:00:00", "2024-03-05 23:59:00", 60},
      {"2024-03-01", "2024-02-28", 2 * 86400},  // a leap year
  };
  // Both results are dereferenced unchecked, so each text in the table must be one that parses.
  for (const Case& c : cases)
    EXPECT_EQ(seconds_between(*parse_saved_datetime(c.later), *parse_saved_datetime(c.earlier)), c.seconds)
        << c.later << " - " << c.earlier;
}
