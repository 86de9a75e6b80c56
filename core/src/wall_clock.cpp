/*
 * Turns date and time texts into calendar values and back, and orders and subtracts the results.
 * The low-level readers share a cursor: each takes the text and a position, moves the position
 * past what it accepted and returns false at the first mismatch, so a pattern is a chain of calls
 * joined by ||. The public parsers for fixed patterns then require the cursor to stand at the end
 * of the text. parse_saved_datetime tries those parsers from the most detailed pattern down to a
 * bare date.
 */
#include "core/wall_clock.h"

#include <cstdio>

#include "core/text.h"

namespace quillmark::core {

namespace {

// Reads min_digits..max_digits ASCII digits at `pos`.
bool read_number(std::string_view s, std::size_t& pos, std::size_t max_digits, int& out) {
  std::size_t start = pos;
  int v = 0;
  // Stops at max_digits even when more digits follow, so the caller's next check meets the extra
  // one: with a limit of 2, "123:" reads 12 and leaves the cursor on the 3. The callers ask for at
  // most four digits, so `v` cannot overflow.
  while (pos < s.size() && pos - start < max_digits && s[pos] >= '0' && s[pos] <= '9') {
    v = v * 10 + (s[pos] - '0');
    ++pos;
  }
  // At least one digit is needed, and `out` is written only on success.
  if (pos == start) return false;
  out = v;
  return true;
}

// A mismatch, the end of the text included, leaves the cursor where it was.
bool expect(std::string_view s, std::size_t& pos, char c) {
  if (pos >= s.size() || s[pos] != c) return false;
  ++pos;
  return true;
}

bool read_time(std::string_view s, std::size_t& pos, bool with_seconds, TimeOfDay& t) {
  if (!read_number(s, pos, 2, t.hour) || !expect(s, pos, ':') || !read_number(s, pos, 2, t.minute)) return false;
  t.second = 0;
  if (with_seconds && (!expect(s, pos, ':') || !read_number(s, pos, 2, t.second))) return false;
  // Two digits can reach 99, so the ranges are checked after reading. No lower bound is needed
  // because a sign is never accepted.
  return t.hour <= 23 && t.minute <= 59 && t.second <= 59;
}

// "%Y-%m-%d" at `pos`: a year of one to four digits, month and day of one or two, a real
// calendar date.
bool read_date(std::string_view s, std::size_t& pos, std::chrono::year_month_day& date) {
  int y = 0, m = 0, d = 0;
  if (!read_number(s, pos, 4, y) || !expect(s, pos, '-') || !read_number(s, pos, 2, m) || !expect(s, pos, '-') ||
      !read_number(s, pos, 2, d))
    return false;
  // An impossible date such as 2023-02-30 can be built without an error; ok() is what rejects it.
  // The two-digit limit keeps month and day within the 0 to 255 that these types can hold.
  date = std::chrono::year{y} / std::chrono::month{static_cast<unsigned>(m)} / std::chrono::day{static_cast<unsigned>(d)};
  return date.ok();
}

}  // namespace

std::optional<TimeOfDay> parse_time_of_day(std::string_view text, bool with_seconds) {
  std::size_t pos = 0;
  TimeOfDay t;
  // The end check also rejects seconds that were not asked for: "14:30:00" without with_seconds
  // stops at the second colon.
  if (!read_time(text, pos, with_seconds, t) || pos != text.size()) return std::nullopt;
  return t;
}

std::optional<WallClock> parse_wall_clock(std::string_view text, char separator, bool with_seconds) {
  std::size_t pos = 0;
  WallClock w;
  if (!read_date(text, pos, w.date) || !expect(text, pos, separator) || !read_time(text, pos, with_seconds, w.time) ||
      pos != text.size())
    return std::nullopt;
  return w;
}

std::optional<std::chrono::year_month_day> parse_date(std::string_view text) {
  std::size_t pos = 0;
  std::chrono::year_month_day date;
  if (!read_date(text, pos, date) || pos != text.size()) return std::nullopt;
  return date;
}

std::string format_date(std::chrono::year_month_day date) {
  int y = static_cast<int>(date.year());
  unsigned m = static_cast<unsigned>(date.month()), d = static_cast<unsigned>(date.day());
  // The usual case is written digit by digit with leading zeros, so year 987 gives "0987". Values
  // that do not fit ten characters, such as a negative year, go through snprintf below.
  if (y >= 0 && y <= 9999 && m <= 99 && d <= 99) {
    char out[10] = {static_cast<char>('0' + y / 1000), static_cast<char>('0' + y / 100 % 10),
                    static_cast<char>('0' + y / 10 % 10), static_cast<char>('0' + y % 10), '-',
                    static_cast<char>('0' + m / 10), static_cast<char>('0' + m % 10), '-',
                    static_cast<char>('0' + d / 10), static_cast<char>('0' + d % 10)};
    return std::string(out, sizeof out);
  }
  char buf[32];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(date.year()),
                        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
  return std::string(buf, static_cast<std::size_t>(n));
}

std::string format_wall_clock(const WallClock& t, bool with_seconds) {
  char buf[48];
  int n = with_seconds ? std::snprintf(buf, sizeof buf, " %02d:%02d:%02d", t.time.hour, t.time.minute, t.time.second)
                       : std::snprintf(buf, sizeof buf, " %02d:%02d", t.time.hour, t.time.minute);
  return format_date(t.date) + std::string(buf, static_cast<std::size_t>(n));
}

std::strong_ordering compare(const SavedDateTime& a, const SavedDateTime& b) {
  if (auto c = a.at.date <=> b.at.date; c != 0) return c;
  if (auto c = a.at.time.since_midnight() <=> b.at.time.since_midnight(); c != 0) return c;
  return a.nanos <=> b.nanos;
}

std::int64_t seconds_between(const SavedDateTime& later, const SavedDateTime& earlier) {
  auto whole = [](const SavedDateTime& t) {
    // Days since 1970 plus seconds have seconds as their common unit, so count() gives seconds.
    return (std::chrono::sys_days{t.at.date}.time_since_epoch() + t.at.time.since_midnight()).count();
  };
  const std::int64_t seconds = whole(later) - whole(earlier);
  const std::int64_t nanos = static_cast<std::int64_t>(later.nanos) - static_cast<std::int64_t>(earlier.nanos);
  // A fraction of the opposite sign means the whole-second difference is one too far from zero.
  // From 10:00:00.9 to 10:00:02.1, seconds is 2 and nanos is -800,000,000, so the true 1.2 gives
  // 1; swapping the arguments gives -1.
  if (seconds > 0 && nanos < 0) return seconds - 1;
  if (seconds < 0 && nanos > 0) return seconds + 1;
  return seconds;
}

namespace {

// "%Y-%m-%d{sep}%H:%M:%S" with an optional fraction of 1 to 9 digits.
std::optional<SavedDateTime> parse_with_fraction(std::string_view text, char sep) {
  std::uint32_t nanos = 0;
  std::size_t dot = text.find('.');
  if (dot != std::string_view::npos) {
    std::string_view digits = text.substr(dot + 1);
    // Nine digits at most keep the sum at 999,999,999 or less, which fits 32 bits; a dot with
    // nothing after it is refused.
    if (digits.empty() || digits.size() > 9) return std::nullopt;
    std::uint32_t scale = 100'000'000;
    for (char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      // The first digit counts 100,000,000 nanoseconds and each later one a tenth of that: "25"
      // gives 200,000,000 + 50,000,000.
      nanos += static_cast<std::uint32_t>(c - '0') * scale;
      scale /= 10;
    }
    text = text.substr(0, dot);
  }
  auto at = parse_wall_clock(text, sep, true);
  if (!at) return std::nullopt;
  return SavedDateTime{*at, nanos};
}

}  // namespace

std::optional<SavedDateTime> parse_saved_datetime(std::string_view text) {
  for (char sep : {' ', 'T'})
    if (auto t = parse_with_fraction(text, sep)) return t;
  for (char sep : {' ', 'T'})
    if (auto at = parse_wall_clock(text, sep, false)) return SavedDateTime{*at, 0};
  if (auto date = parse_date(text)) return SavedDateTime{WallClock{*date, {}}, 0};
  // Text after a ten-byte date is ignored here, so "2024-03-05 14:30.5", which fits no pattern
  // above because a fraction needs seconds, reads as midnight of that day.
  if (auto head = text::byte_prefix(text, 10))
    if (auto date = parse_date(*head)) return SavedDateTime{WallClock{*date, {}}, 0};
  return std::nullopt;
}

}  // namespace quillmark::core
