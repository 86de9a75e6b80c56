// The trading day: a trader's day need not follow the calendar. The workspace setting
// tradingDayStart ("HH:MM", local time) says when a day begins: with a start before noon
// the hours before it still belong to the previous day (a trader who stops at 02:00); with
// a start from noon on the hours from it belong to the next day (a futures session opening
// at 17:00 on Monday is Tuesday's). 00:00, or no readable start, means calendar days.
#pragma once

#include <boost/json/fwd.hpp>

#include <chrono>
#include <optional>
#include <string>

#include "core/clock.h"
#include "core/wall_clock.h"

namespace quillmark::core {

struct Trade;

// The start read from the settings object: the string setting "tradingDayStart" read as
// "%H:%M". None when absent, not a string, unreadable or 00:00.
std::optional<TimeOfDay> trading_day_start(const boost::json::object& settings);

// The trading day of local date `date` at `time` under `start` (none: the date itself).
std::chrono::year_month_day trading_day(std::chrono::year_month_day date, TimeOfDay time,
                                        const std::optional<TimeOfDay>& start);

// The trading day of a trade as YYYY-MM-DD, by its entryTime (else its date) read as a
// local wall-clock time; "" when there is no start or the time cannot be read.
std::string trade_trading_day(const Trade& trade, const std::optional<TimeOfDay>& start);

// Today's trading day by this computer's local time (honours TZ) at the clock's present
// moment. A settings value that is not an object counts as one without a start. Never fails.
std::chrono::year_month_day current_trading_day(const boost::json::value& settings,
                                                const Clock& clock = default_clock());
std::chrono::year_month_day current_trading_day(const boost::json::object& settings,
                                                const Clock& clock = default_clock());

}  // namespace quillmark::core
