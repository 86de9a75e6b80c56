#include "core/trading_day.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "core/model.h"
#include "testing/tz_guard.h"

namespace bj = boost::json;
using namespace quillmark::core;
using namespace std::chrono;

namespace {

bj::object start(bj::value v) { return bj::object{{"tradingDayStart", std::move(v)}}; }

std::string day_of(const std::string& when, const bj::object& settings) {
  Trade t;
  t.entry_time = when;
  return trade_trading_day(t, trading_day_start(settings));
}

// The clock at a local wall-clock time of the current TZ.
FixedClock local_clock(int y, int mo, int d, int h, int mi, int s) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  tm.tm_isdst = -1;
  return FixedClock(system_clock::from_time_t(std::mktime(&tm)));
}

}  // namespace

TEST(TradingDay, ShiftsByTheStart) {
  struct Case {
    const char* start;
    const char* time;
    const char* day;
  };
  const Case cases[] = {
      {"18:00", "2024-03-05 18:00:00", "2024-03-06"},
      {"18:00", "2024-03-05 17:59:59", "2024-03-05"},
      {"18:00", "2024-12-31 23:00", "2025-01-01"},
      {"18:00", "2024-02-28T19:00", "2024-02-29"},
      {"06:30", "2024-03-01 06:29", "2024-02-29"},
      {"06:30", "2024-03-01 06:30:00", "2024-03-01"},
      {"06:30", "2025-01-01 00:10", "2024-12-31"},
      {"12:00", "2024-03-05 12:00:00", "2024-03-06"},
      {"12:00", "2024-03-05 11:59:59", "2024-03-05"},
      {"11:59", "2024-03-05 11:58:59", "2024-03-04"},
      {"11:59", "2024-03-05 11:59:00", "2024-03-05"},
      {"6:5", "2024-03-05 06:04", "2024-03-04"},
      // Read by the first 19 bytes as written, not converted from UTC.
      {"18:00", "2024-03-05T22:15:00.000Z", "2024-03-06"},
      {"18:00", "  2024-03-05 10:00  ", "2024-03-05"},
      // No time, no day.
      {"18:00", "2024-03-05", ""},
      {"18:00", "2024-02-30 10:00", ""},
      {"18:00", "05/03/2024 10:00", ""},
      {"18:00", "2024-03-05 10:00:0\xC3\xA9x", ""},  // a cut inside a character keeps the whole text
      // The app's own full texts, read by their digits, and near misses.
      {"18:00", "2024-03-05 19:00:00 ", "2024-03-06"},
      {"18:00", "2024-02-29 17:00:00", "2024-02-29"},
      {"18:00", "2023-02-29 17:00:00", ""},
      {"18:00", "2024-03-05 24:00:00", ""},
      {"18:00", "2024-03-05 23:60:00", ""},
      {"18:00", "2024-03-05 23:00:60", ""},
      {"18:00", "2024-03-05_19:00:00", ""},
      {"18:00", "2024-3-05 19:00:00x", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(day_of(c.time, start(c.start)), c.day) << c.start << " " << c.time;

  Trade by_date;
  by_date.date = "2024-03-05 19:00";
  EXPECT_EQ(trade_trading_day(by_date, trading_day_start(start("18:00"))), "2024-03-06");
}

TEST(TradingDay, CalendarDaysWithoutAReadableStart) {
  const bj::value starts[] = {"00:00", "0:0", "24:00", "6:30:00", "", " 18:00", 630, nullptr};
  for (const auto& s : starts) {
    EXPECT_FALSE(trading_day_start(start(s))) << json::to_string(s);
    EXPECT_EQ(day_of("2024-03-05 19:00", start(s)), "");
  }
  EXPECT_FALSE(trading_day_start(bj::object{}));
  EXPECT_EQ(trading_day(year{2024} / 3 / 5, {23, 0, 0}, std::nullopt), year{2024} / 3 / 5);
}

TEST(TradingDay, CurrentDayFollowsAZoneChangedWhileRunning) {
  TzGuard tz("UTC");
  // 23:30 UTC on the 5th is already the 6th in Tokyo.
  FixedClock clock(sys_days{year{2024} / 3 / 5} + hours{23} + minutes{30});
  EXPECT_EQ(current_trading_day(bj::object{}, clock), year{2024} / 3 / 5);
  setenv("TZ", "Asia/Tokyo", 1);  // the zone changes under the running process
  EXPECT_EQ(current_trading_day(bj::object{}, clock), year{2024} / 3 / 6);
  setenv("TZ", "America/New_York", 1);
  EXPECT_EQ(current_trading_day(start("18:00"), clock), year{2024} / 3 / 6);  // 18:30 local
}

TEST(TradingDay, CurrentDayFollowsTheLocalClock) {
  for (const char* zone : {"UTC", "America/New_York", "Asia/Kolkata"}) {
    TzGuard tz(zone);
    auto evening = local_clock(2024, 3, 5, 18, 0, 0);
    auto before = local_clock(2024, 3, 5, 17, 59, 59);
    auto night = local_clock(2024, 12, 31, 23, 0, 0);
    EXPECT_EQ(current_trading_day(start("18:00"), evening), year{2024} / 3 / 6) << zone;
    EXPECT_EQ(current_trading_day(start("18:00"), before), year{2024} / 3 / 5) << zone;
    EXPECT_EQ(current_trading_day(start("18:00"), night), year{2025} / 1 / 1) << zone;
    EXPECT_EQ(current_trading_day(start("06:30"), local_clock(2024, 3, 1, 6, 29, 0)), year{2024} / 2 / 29) << zone;
    // No start: the calendar date, also for a settings value that is not an object.
    EXPECT_EQ(current_trading_day(bj::object{}, evening), year{2024} / 3 / 5) << zone;
    EXPECT_EQ(current_trading_day(bj::value("18:00"), evening), year{2024} / 3 / 5) << zone;
    EXPECT_EQ(current_trading_day(bj::value(start("18:00")), evening), year{2024} / 3 / 6) << zone;
  }
  // The same instant is a different trading day in different zones.
  FixedClock instant(sys_days{year{2024} / 3 / 5} + hours{20});
  TzGuard ny("America/New_York");  // 15:00 local
  EXPECT_EQ(current_trading_day(start("18:00"), instant), year{2024} / 3 / 5);
}
