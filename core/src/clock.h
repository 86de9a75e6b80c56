// Time for the core: "now" always comes from a Clock, so tests can fix it, and times
// are written the one way the database and replies use (RFC 3339 UTC with "+00:00").
#pragma once

#include <chrono>
#include <ctime>
#include <optional>
#include <string>

#include "core/wall_clock.h"

namespace quillmark::core {

using TimePoint = std::chrono::system_clock::time_point;

// Source of the current time. Thread-safe to read.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimePoint now() const = 0;
};

// The system's real-time clock.
class SystemClock final : public Clock {
 public:
  TimePoint now() const override { return std::chrono::system_clock::now(); }
};

// A clock stopped at one instant, for tests.
class FixedClock final : public Clock {
 public:
  explicit FixedClock(TimePoint t) : t_(t) {}
  TimePoint now() const override { return t_; }
  void set(TimePoint t) { t_ = t; }

 private:
  TimePoint t_;
};

// The process-wide clock used where no clock is passed in; a test may replace it
// (the caller keeps the replacement alive and restores the old one).
const Clock& default_clock();
void set_default_clock(const Clock* clock);  // nullptr restores the system clock

// "2024-03-05T14:07:09.120+00:00": UTC, offset written +00:00 (never Z), fraction digits
// only as far as needed (0, 3, 6 or 9).
std::string rfc3339_utc(TimePoint t);

// The broken-down local time of `t` in the zone this computer is set to at the moment of
// the call (TZ, else the system zone), read again at each call so that a trader who
// changes the zone sees it without a restart. Every local-time reading goes through here.
// Nothing when the time cannot be broken down (a year beyond the system's range).
std::optional<std::tm> local_time(std::time_t t);

// The calendar date of an instant in this computer's local zone (honours TZ), YYYY-MM-DD.
std::string local_date(TimePoint t);
// The calendar date of an instant in UTC, YYYY-MM-DD.
std::string utc_date(TimePoint t);

// The local wall-clock date and time of an instant in this computer's zone (honours TZ),
// to the second; a leap second reads as the last second of its minute.
WallClock local_wall_clock(TimePoint t);

}  // namespace quillmark::core
