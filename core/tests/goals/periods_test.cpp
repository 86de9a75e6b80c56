// Period keys, spans and labels: ISO weeks across year ends, 53-week years, the byte rules
// of the keys, and the labels' dashes and dots.
#include "core/goals/periods.h"

#include <gtest/gtest.h>

#include "core/wall_clock.h"
#include "testing/memory_db.h"

namespace quillmark::core::goals {
namespace {

using std::chrono::year_month_day;

// Takes the parsed date without a check, so hand it only literals that name real days.
year_month_day d(std::string_view text) { return parse_date(text).value(); }

TEST(PeriodSpan, KeysReadAsTheirDays) {
  struct Case {
    const char* kind;
    const char* key;
    const char* start;
    const char* end;
  };
  // An ISO week belongs to the year that holds its Thursday. The week from Monday 2024-12-30 has
  // its Thursday on 2025-01-02 and is therefore 2025-W01, while the one from 2020-12-28 has it on
  // 2020-12-31 and is 2020-W53. The key 2024-3-5 shows that daily keys may leave out leading
  // zeros, which weekly and monthly keys may not.
  const Case cases[] = {
      {"weekly", "2024-W01", "2024-01-01", "2024-01-07"},
      {"weekly", "2025-W01", "2024-12-30", "2025-01-05"},
      {"weekly", "2020-W53", "2020-12-28", "2021-01-03"},
      {"weekly", "2026-W53", "2026-12-28", "2027-01-03"},
      {"monthly", "2024-02", "2024-02-01", "2024-02-29"},
      {"monthly", "2023-02", "2023-02-01", "2023-02-28"},
      {"monthly", "2024-12", "2024-12-01", "2024-12-31"},
      {"daily", "2024-3-5", "2024-03-05", "2024-03-05"},
      {"daily", "2024-02-29", "2024-02-29", "2024-02-29"},
  };
  for (const Case& c : cases) {
    auto span = period_span(c.kind, c.key);
    // Must stop the test here, because the next lines dereference the span.
    ASSERT_TRUE(span) << c.key << ": " << fixtures::error_of(span);
    EXPECT_EQ(span->start, d(c.start)) << c.key;
    EXPECT_EQ(span->end, d(c.end)) << c.key;
  }
}

TEST(PeriodSpan, RefusesKeysThatNameNoPeriodOfTheKind) {
  struct Case {
    const char* kind;
    const char* key;
    const char* message;
  };
  // Several bad weekly keys have the same 8 bytes as a good one, such as 99999-W1, 2024-06x and
  // 2024-W-1, so a length check alone would let them through. The last two rows fix that the kind
  // is matched by exact case and is judged before the key: "nonsense" gets the message about the
  // kind.
  const Case cases[] = {
      {"weekly", "2021-W53", "Invalid weekly period: 2021-W53"},  // 2021 has 52 weeks
      {"weekly", "2024-W6", "Invalid weekly period: 2024-W6"},    // 7 bytes
      {"weekly", "2024-W00", "Invalid weekly period: 2024-W00"},
      {"weekly", "99999-W1", "Invalid weekly period: 99999-W1"},  // beyond the calendar's years
      {"weekly", "2024-06x", "Invalid weekly period: 2024-06x"},
      {"weekly", "2024-W-1", "Invalid weekly period: 2024-W-1"},
      {"weekly", "20x4-W06", "Invalid weekly period: 20x4-W06"},
      {"weekly", "2024-W06 ", "Invalid weekly period: 2024-W06 "},
      {"monthly", "2024-13", "Invalid monthly period: 2024-13"},
      {"monthly", "2024-2", "Invalid monthly period: 2024-2"},
      {"monthly", "2024-02-01", "Invalid monthly period: 2024-02-01"},
      {"daily", "2024-02-30", "Invalid daily period: 2024-02-30"},
      {"daily", "2024-02-05T10:00", "Invalid daily period: 2024-02-05T10:00"},
      {"Daily", "2024-02-05", "Period must be daily, weekly or monthly"},
      {"yearly", "nonsense", "Period must be daily, weekly or monthly"},
  };
  for (const Case& c : cases) EXPECT_EQ(fixtures::error_of(period_span(c.kind, c.key)), c.message) << c.key;
}

TEST(PeriodKeys, DatesGiveTheKeysOfTheirPeriods) {
  EXPECT_EQ(week_key(d("2024-12-30")), "2025-W01");
  // A Sunday closes its ISO week. The Thursday of this one is 2020-12-31, so the key carries the
  // year 2020 although the date is in 2021.
  EXPECT_EQ(week_key(d("2021-01-03")), "2020-W53");
  EXPECT_EQ(week_key(d("2024-02-05")), "2024-W06");
  EXPECT_EQ(period_key("weekly", d("2021-01-03")), "2020-W53");
  EXPECT_EQ(period_key("monthly", d("2024-02-29")), "2024-02");
  EXPECT_EQ(period_key("daily", d("2024-02-29")), "2024-02-29");
  // An unknown kind is no error here, unlike in period_span: it gets the day's own key.
  EXPECT_EQ(period_key("anything", d("2024-02-29")), "2024-02-29");
  // Starting from the 31st guards against adding a month to the day itself, which would land on a
  // 31 February.
  EXPECT_EQ(next_month_start(d("2024-01-31")), d("2024-02-01"));
  EXPECT_EQ(next_month_start(d("2024-12-15")), d("2025-01-01"));
}

// Every day of a decade lies in the week its key names, and the key reads back as that week.
TEST(PeriodKeys, WeekKeysOfEveryDayReadBackToAWeekHoldingTheDay) {
  using namespace std::chrono;
  // Counting in sys_days steps over month and year ends without calendar arithmetic. The range
  // takes in 2015 and 2020, both years with 53 weeks.
  for (sys_days day = sys_days{year{2015} / 1 / 1}; day < sys_days{year{2026} / 1 / 1}; day += days{1}) {
    auto span = period_span("weekly", week_key(year_month_day{day}));
    ASSERT_TRUE(span) << week_key(year_month_day{day});
    ASSERT_EQ(weekday{sys_days{span->start}}, Monday);
    ASSERT_LE(sys_days{span->start}, day);
    ASSERT_GE(sys_days{span->end}, day);
    ASSERT_EQ(sys_days{span->end} - sys_days{span->start}, days{6});
  }
}

TEST(PeriodLabel, NamesDaysWeeksAndMonthsInEnglish) {
  EXPECT_EQ(period_label("daily", "2024-02-05"), "Mon 5 Feb 2024");
  // Within one month the name is written once and the dash has no spaces. Across two months both
  // are named and the dash is spaced.
  EXPECT_EQ(period_label("weekly", "2024-W06"), "Week 6 \u00B7 5\u201311 Feb 2024");
  EXPECT_EQ(period_label("weekly", "2024-W05"), "Week 5 \u00B7 29 Jan \u2013 4 Feb 2024");
  // The single year shown is that of the last day, so 30 Dec 2024 appears under 2025.
  EXPECT_EQ(period_label("weekly", "2025-W01"), "Week 1 \u00B7 30 Dec \u2013 5 Jan 2025");
  EXPECT_EQ(period_label("monthly", "2024-02"), "February 2024");
  // A pair that names no period is shown as it came.
  EXPECT_EQ(period_label("weekly", "2024-W6"), "2024-W6");
  EXPECT_EQ(period_label("Daily", "2024-02-05"), "2024-02-05");
}

}  // namespace
}  // namespace quillmark::core::goals
