/*
 * Adapts an account's start text to the shared trading-day calculation, so unreadable text falls
 * back to calendar days instead of failing.
 */
#include "core/rules/trading_day_of.h"

#include "core/trading_day.h"

namespace quillmark::core {

std::optional<TimeOfDay> rule_day_start(std::string_view start) {
  auto t = parse_time_of_day(start, false);
  if (!t || t->since_midnight().count() == 0) return std::nullopt;
  return t;
}

std::string trading_day_of(const WallClock& at, std::string_view start) {
  return format_date(trading_day(at.date, at.time, rule_day_start(start)));
}

}  // namespace quillmark::core
