// An account's trading day. Rules count days by the account's own trading-day start (from
// its rule settings), by the same rule as the workspace's trading day.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/wall_clock.h"

namespace quillmark::core {

// The start a rule account's "HH:MM" text gives: none (calendar days) when it does not
// read or is 00:00.
std::optional<TimeOfDay> rule_day_start(std::string_view start);

// The trading day, "YYYY-MM-DD", of local date and time `at` under the start text: before
// a start earlier than noon a time belongs to the previous day; from a start at noon or
// later it belongs to the next day; a time equal to the start opens the start's day.
std::string trading_day_of(const WallClock& at, std::string_view start);

}  // namespace quillmark::core
