/*
 * Dates become keys through iso_week and period_key, and keys become spans of days through
 * period_span, which hands each kind to its own parser. Labels are built from the parsed span and
 * not from the key's text, so a label and its span agree. Arithmetic on days goes through
 * sys_days, because year_month_day has no day addition of its own.
 */
#include "core/goals/periods.h"

#include <fmt/format.h>

#include <charconv>
#include <iterator>

#include "core/calendar_names.h"
#include "core/wall_clock.h"

namespace quillmark::core::goals {

namespace {

using namespace std::chrono;

// year::min() and max() bound what the calendar types can hold.
constexpr int kMinYear = -32767;
constexpr int kMaxYear = 32767;

// 4 January is in ISO week 1 of its year, so stepping back to its Monday finds where the
// week-based year starts. For 2025 it is a Saturday (6), five days back: 30 December 2024.
sys_days monday_of_week_one(int week_year) {
  sys_days jan4{year{week_year} / January / 4};
  return jan4 - days{weekday{jan4}.iso_encoding() - 1};
}

// 28 December is in the last ISO week of its year, so its week number is the year's week count: 53
// for 2020, 52 for 2021.
unsigned weeks_in(int week_year) { return iso_week(year{week_year} / December / 28).week; }

CoreError invalid_period(std::string_view kind, std::string_view key) {
  return CoreError::validation(fmt::format("Invalid {} period: {}", kind, key));
}

// from_chars stops at the first character it cannot use, so the end is compared too: "6x" is
// refused. A minus sign is read, and a number too large for int is an error.
bool read_whole(std::string_view s, int& out) {
  if (s.empty()) return false;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

Result<PeriodSpan> weekly_span(std::string_view key) {
  if (key.size() != 8) return fail(invalid_period("weekly", key));
  auto split = key.find("-W");
  if (split == std::string_view::npos) return fail(invalid_period("weekly", key));
  int week_year = 0, week = 0;
  std::string_view week_text = key.substr(split + 2);
  // The order matters: the year is held to the calendar's range before weeks_in builds a date from
  // it. "99999-W1" has the right length and is stopped here.
  if (!read_whole(key.substr(0, split), week_year) || !all_digits(week_text) || !read_whole(week_text, week) ||
      week_year < kMinYear || week_year > kMaxYear || week < 1 || static_cast<unsigned>(week) > weeks_in(week_year))
    return fail(invalid_period("weekly", key));
  // 2024-W06 starts 7 * 5 = 35 days after 1 January 2024, on 5 February, and ends six days later
  // on the 11th.
  sys_days start = monday_of_week_one(week_year) + days{7 * (week - 1)};
  PeriodSpan span{year_month_day{start}, year_month_day{start + days{6}}};
  // A first or last week can reach into the neighbouring calendar year, which at the limits does
  // not fit the year type, so both ends are tested as well.
  if (!span.start.ok() || !span.end.ok()) return fail(invalid_period("weekly", key));
  return span;
}

Result<PeriodSpan> monthly_span(std::string_view key) {
  if (key.size() != 7) return fail(invalid_period("monthly", key));
  char first_day[10];
  // Seven bytes and "-01" fill the ten exactly, with no terminator, so the view below is given its
  // size. parse_date then judges the month.
  key.copy(first_day, 7);
  first_day[7] = '-';
  first_day[8] = '0';
  first_day[9] = '1';
  auto start = parse_date(std::string_view(first_day, sizeof first_day));
  if (!start) return fail(invalid_period("monthly", key));
  // Stepping back from the next month's first day settles month lengths and leap years: 2024-02
  // gives 1 March, then 29 February.
  return PeriodSpan{*start, year_month_day{sys_days{next_month_start(*start)} - days{1}}};
}

// Appends the day of the month without a leading zero.
void append_day(std::string& out, year_month_day d) { fmt::format_to(std::back_inserter(out), "{}", unsigned(d.day())); }

void append_year(std::string& out, year_month_day d) {
  fmt::format_to(std::back_inserter(out), "{:04}", int(d.year()));
}

}  // namespace

IsoWeek iso_week(year_month_day date) {
  sys_days day{date};
  // A week belongs to the year that holds its Thursday. 3 January 2021 is a Sunday, so this goes
  // back three days to 31 December 2020, whose offset of 365 gives 365 / 7 + 1 = week 53. The cast
  // keeps the subtraction signed, since iso_encoding is unsigned and 4 - 7 would wrap.
  sys_days thursday = day + days{4 - static_cast<int>(weekday{day}.iso_encoding())};
  year week_year = year_month_day{thursday}.year();
  auto offset = (thursday - sys_days{week_year / January / 1}).count();
  return {int(week_year), static_cast<unsigned>(offset / 7 + 1)};
}

std::string week_key(year_month_day date) {
  IsoWeek w = iso_week(date);
  return fmt::format("{}-W{:02}", w.year, w.week);
}

std::string period_key(std::string_view kind, year_month_day date) {
  if (kind == "monthly") {
    std::string key = format_date(date);
    key.resize(key.size() - 3);  // drop "-DD"
    return key;
  }
  if (kind == "weekly") return week_key(date);
  return format_date(date);
}

Result<PeriodSpan> period_span(std::string_view kind, std::string_view key) {
  if (kind == "daily") {
    auto day = parse_date(key);
    if (!day) return fail(invalid_period(kind, key));
    return PeriodSpan{*day, *day};
  }
  if (kind == "weekly") return weekly_span(key);
  if (kind == "monthly") return monthly_span(key);
  return fail(CoreError::validation("Period must be daily, weekly or monthly"));
}

std::string period_label(std::string_view kind, std::string_view key) {
  auto span = period_span(kind, key);
  if (!span) return std::string(key);
  const year_month_day start = span->start, end = span->end;
  std::string out;
  out.reserve(40);
  if (kind == "daily") {
    out += weekday_short_name(weekday{sys_days{start}});
    out += ' ';
    append_day(out, start);
    out += ' ';
    out += month_short_name(start.month());
    out += ' ';
    append_year(out, start);
  } else if (kind == "weekly") {
    fmt::format_to(std::back_inserter(out), "Week {} \u00B7 ", iso_week(start).week);
    append_day(out, start);
    // Comparing months without years is enough, as the two days are only six apart.
    if (start.month() == end.month()) {
      out += "\u2013";
    } else {
      out += ' ';
      out += month_short_name(start.month());
      out += " \u2013 ";
    }
    append_day(out, end);
    out += ' ';
    out += month_short_name(end.month());
    out += ' ';
    append_year(out, end);
  } else {
    out += month_name(start.month());
    out += ' ';
    append_year(out, start);
  }
  return out;
}

year_month_day next_month_start(year_month_day date) {
  // The date is moved to day 1 before the month is added, since 31 January plus a month would be
  // the invalid 31 February.
  return year_month_day{date.year() / date.month() / 1} + months{1};
}

year_month_day add_days(year_month_day date, int n) { return year_month_day{sys_days{date} + days{n}}; }

bool is_weekend(year_month_day date) {
  const weekday w{sys_days{date}};
  return w == Saturday || w == Sunday;
}

}  // namespace quillmark::core::goals
