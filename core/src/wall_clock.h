// Wall-clock date and time texts as trades carry them ("2024-03-05 14:30:00", the local
// time of the trader's computer or of a broker's file): reading them by the few fixed
// patterns the journal uses and writing them back. No time zone is involved here.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace quillmark::core {

struct TimeOfDay {
  int hour = 0;
  int minute = 0;
  int second = 0;
  std::chrono::seconds since_midnight() const {
    return std::chrono::seconds{hour * 3600 + minute * 60 + second};
  }
  bool operator==(const TimeOfDay&) const = default;
};

struct WallClock {
  std::chrono::year_month_day date;
  TimeOfDay time;
};

// Reads the whole text as "%H:%M:%S" (with_seconds) or "%H:%M": hours 0-23, minutes and
// seconds 0-59, each one or two digits. Nothing else may follow.
std::optional<TimeOfDay> parse_time_of_day(std::string_view text, bool with_seconds);

// Reads the whole text as "%Y-%m-%d{separator}%H:%M:%S" (with_seconds) or without the
// seconds: a year of one to four digits, the other parts of one or two digits, a real
// calendar date.
std::optional<WallClock> parse_wall_clock(std::string_view text, char separator, bool with_seconds);

// Reads the whole text as "%Y-%m-%d" with the digit rules above: a real calendar date.
std::optional<std::chrono::year_month_day> parse_date(std::string_view text);

// "YYYY-MM-DD".
std::string format_date(std::chrono::year_month_day date);
// "YYYY-MM-DD HH:MM:SS" or, without seconds, "YYYY-MM-DD HH:MM".
std::string format_wall_clock(const WallClock& t, bool with_seconds);

}  // namespace quillmark::core
