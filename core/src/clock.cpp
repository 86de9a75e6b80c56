/*
 * Formats instants as UTC or local text and calendar fields, and keeps the process-wide clock in
 * one atomic pointer. While that pointer is null the system clock answers, so no set-up call is
 * needed. The conversions take their instant as an argument and never read the current clock
 * themselves.
 */
#include "core/clock.h"

#include <atomic>
#include <cstdio>
#include <ctime>

namespace quillmark::core {

namespace {
const SystemClock system_clock_instance;
std::atomic<const Clock*> current_clock{nullptr};
}  // namespace

const Clock& default_clock() {
  // Pairs with the release store in set_default_clock: a thread that sees the new pointer also
  // sees the clock object as built before it.
  const Clock* c = current_clock.load(std::memory_order_acquire);
  return c ? *c : system_clock_instance;
}

void set_default_clock(const Clock* clock) { current_clock.store(clock, std::memory_order_release); }

std::string rfc3339_utc(TimePoint t) {
  using namespace std::chrono;
  auto ns = duration_cast<nanoseconds>(t.time_since_epoch()).count();
  long long secs = ns / 1'000'000'000;
  long long frac = ns % 1'000'000'000;
  // Division truncates toward zero, so an instant before 1970 leaves a negative remainder: -0.25 s
  // gives 0 s and -250,000,000 ns, turned here into -1 s and 750,000,000 ns.
  if (frac < 0) {
    frac += 1'000'000'000;
    --secs;
  }
  std::time_t tt = static_cast<std::time_t>(secs);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  char buf[96];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                        tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::string out(buf, static_cast<std::size_t>(n));
  if (frac != 0) {
    char f[16];
    // The first exact division wins: 120,000,000 ns prints .120 and 120,500,000 ns prints .120500.
    if (frac % 1'000'000 == 0) std::snprintf(f, sizeof f, ".%03lld", frac / 1'000'000);
    else if (frac % 1'000 == 0) std::snprintf(f, sizeof f, ".%06lld", frac / 1'000);
    else std::snprintf(f, sizeof f, ".%09lld", frac);
    out += f;
  }
  return out + "+00:00";
}

namespace {
std::string ymd(const std::tm& tm) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  return buf;
}
}  // namespace

std::optional<std::tm> local_time(std::time_t t) {
  // localtime_r, unlike localtime, need not look at the zone setting again: tzset does.
  tzset();
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return std::nullopt;
  return tm;
}

std::string local_date(TimePoint t) {
  return ymd(local_time(std::chrono::system_clock::to_time_t(t)).value_or(std::tm{}));
}

std::string utc_date(TimePoint t) {
  std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  return ymd(tm);
}

WallClock local_wall_clock(TimePoint t) {
  std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  WallClock w;
  w.date = std::chrono::year{tm.tm_year + 1900} / std::chrono::month{static_cast<unsigned>(tm.tm_mon + 1)} /
           std::chrono::day{static_cast<unsigned>(tm.tm_mday)};
  w.time = TimeOfDay{tm.tm_hour, tm.tm_min, tm.tm_sec > 59 ? 59 : tm.tm_sec};
  return w;
}

}  // namespace quillmark::core
