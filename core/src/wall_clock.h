// Wall-clock date and time texts as trades carry them ("2024-03-05 14:30:00", the local
// time of the trader's computer or of a broker's file): reading them by the few fixed
// patterns the journal uses and writing them back. No time zone is involved here.
#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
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

// A stored local date and time with its fraction of a second, as trade and recap times are
// saved ("2024-03-05 14:30:00.250", "2024-03-05T14:30", "2024-03-05"). The fraction is kept
// because it orders trades that share a second.
struct SavedDateTime {
  WallClock at;
  std::uint32_t nanos = 0;  // 0 to 999,999,999
};
// Earlier first: date, then time of day, then fraction.
std::strong_ordering compare(const SavedDateTime& a, const SavedDateTime& b);

// `later` minus `earlier` in whole seconds, the fractions counted and the rest dropped
// toward zero (half a second either way is 0).
std::int64_t seconds_between(const SavedDateTime& later, const SavedDateTime& earlier);

// Reads a saved time by the first pattern that takes the whole text: "%Y-%m-%d %H:%M:%S"
// then the same with "T", each with an optional "." and 1 to 9 fraction digits;
// "%Y-%m-%d %H:%M" then with "T"; the text as "%Y-%m-%d"; last its first 10 bytes as
// "%Y-%m-%d" (not when byte 10 falls inside a character). A bare date is midnight.
std::optional<SavedDateTime> parse_saved_datetime(std::string_view text);

}  // namespace quillmark::core
