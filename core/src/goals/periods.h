// Periods: goals and recaps are kept per day, per ISO week or per calendar month. A period
// is named by its kind ("daily", "weekly", "monthly", ranked in that order) and its key:
//   daily    YYYY-MM-DD   2024-02-05
//   weekly   YYYY-Www     2024-W06   (the ISO week-based year and a two-digit ISO week)
//   monthly  YYYY-MM      2024-02
// This module turns keys into spans of days and labels, and dates into keys. Everything
// here is a pure function of calendar dates: no time of day, no zone, no "today" (callers
// pass the day they mean). The functions run over every day of long histories, so they
// allocate nothing beyond the text they return.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "core/error.h"

namespace quillmark::core::goals {

// A period's first and last day, both inclusive.
struct PeriodSpan {
  std::chrono::year_month_day start;
  std::chrono::year_month_day end;
  bool operator==(const PeriodSpan&) const = default;
};

// An ISO 8601 week: its week-based year and its number (1 to 53).
struct IsoWeek {
  int year = 0;
  unsigned week = 0;
  bool operator==(const IsoWeek&) const = default;
};

// The ISO week holding a valid date (30 Dec 2024 is week 1 of 2025, 3 Jan 2021 week 53 of
// 2020).
IsoWeek iso_week(std::chrono::year_month_day date);

// The key of the period of `kind` that holds the date: "monthly" the month key, "weekly"
// the week key, any other text (including "daily") the day key. Never fails.
std::string period_key(std::string_view kind, std::chrono::year_month_day date);

// The week key of the ISO week holding the date: the week-based year as a plain whole
// number, "-W", the week in two digits ("2025-W01" for 30 Dec 2024). Same text as
// period_key("weekly", date).
std::string week_key(std::chrono::year_month_day date);

// The first and last day of a period. The kind is checked first: anything but the three
// lower-case kinds fails with "Period must be daily, weekly or monthly". A key that does
// not name a period of its kind fails with "Invalid {kind} period: {key}" (the key as
// given). Keys read as follows:
//   daily    a whole date text: year of 1 to 4 digits, month and day of 1 or 2, a real date
//            ("2024-3-5" is 5 March 2024; "2024-02-30" is refused);
//   weekly   exactly 8 bytes, split at the first "-W" into a whole-number year and a
//            non-negative week that exists in that week-based year ("2024-W6", "2024-W00",
//            "2021-W53" and "99999-W1" are refused); Monday to Sunday;
//   monthly  exactly 7 bytes that, with "-01" appended, read as a date; first to last day.
// Both failures are validation errors, shown to the trader as they stand.
Result<PeriodSpan> period_span(std::string_view kind, std::string_view key);

// The English label of a period: "Mon 5 Feb 2024"; "Week 6 · 5–11 Feb 2024" within one
// month and "Week 5 · 29 Jan – 4 Feb 2024" across two (the start's year never shown, so
// 2025-W01 reads "Week 1 · 30 Dec – 5 Jan 2025"); "February 2024". A pair that
// period_span refuses is labelled by its key, unchanged. Never fails.
std::string period_label(std::string_view kind, std::string_view key);

// The first day of the month after the date's month (1 January of the next year for any
// December date).
std::chrono::year_month_day next_month_start(std::chrono::year_month_day date);

// The date `n` days later (earlier for a negative n).
std::chrono::year_month_day add_days(std::chrono::year_month_day date, int n);

// Saturday or Sunday: the days daily goals skip unless the trader keeps them at weekends.
bool is_weekend(std::chrono::year_month_day date);

}  // namespace quillmark::core::goals
