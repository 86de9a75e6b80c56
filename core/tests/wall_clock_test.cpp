#include "core/wall_clock.h"

#include <gtest/gtest.h>

using namespace quillmark::core;
using namespace std::chrono;

TEST(WallClock, DatesReadWholeAndReal) {
  struct Case {
    const char* text;
    std::optional<year_month_day> date;
  };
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
  auto t = parse_wall_clock("2024-03-05 9:07:30", ' ', true);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->date, 2024y / March / 5);
  EXPECT_EQ(t->time, (TimeOfDay{9, 7, 30}));
  EXPECT_EQ(format_wall_clock(*t, false), "2024-03-05 09:07");
  EXPECT_FALSE(parse_wall_clock("2024-02-30 09:07", ' ', false));
  EXPECT_FALSE(parse_wall_clock("2024-03-05T09:07", ' ', false));
  EXPECT_FALSE(parse_wall_clock("2024-03-05 09:07:30", ' ', false));
}
