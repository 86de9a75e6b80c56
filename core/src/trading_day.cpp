#include "core/trading_day.h"

#include <boost/json.hpp>

#include <ctime>

#include "core/model.h"
#include "core/text.h"

namespace quillmark::core {

namespace {
constexpr std::chrono::seconds kNoon{12 * 3600};
}

std::optional<TimeOfDay> trading_day_start(const boost::json::object& settings) {
  const auto* v = settings.if_contains("tradingDayStart");
  if (!v || !v->is_string()) return std::nullopt;
  auto start = parse_time_of_day(std::string_view(v->get_string()), false);
  if (!start || start->since_midnight().count() == 0) return std::nullopt;
  return start;
}

std::chrono::year_month_day trading_day(std::chrono::year_month_day date, TimeOfDay time,
                                        const std::optional<TimeOfDay>& start) {
  if (!start) return date;
  auto s = start->since_midnight();
  auto t = time.since_midnight();
  std::chrono::sys_days d{date};
  if (s < kNoon) return t < s ? std::chrono::year_month_day{d - std::chrono::days{1}} : date;
  return t >= s ? std::chrono::year_month_day{d + std::chrono::days{1}} : date;
}

std::string trade_trading_day(const Trade& trade, const std::optional<TimeOfDay>& start) {
  if (!start) return {};
  std::string_view written = text::trim(trade.entry_time.empty() ? trade.date : trade.entry_time);
  // Times with fractions or an offset are read by their first 19 bytes, as written; a cut
  // inside a character keeps the whole text (which then does not read).
  if (written.size() > 19) written = text::byte_prefix(written, 19).value_or(written);
  std::optional<WallClock> t;
  for (char sep : {' ', 'T'}) {
    if (!t) t = parse_wall_clock(written, sep, true);
    if (!t) t = parse_wall_clock(written, sep, false);
  }
  if (!t) return {};
  return format_date(trading_day(t->date, t->time, start));
}

std::chrono::year_month_day current_trading_day(const boost::json::object& settings, const Clock& clock) {
  std::time_t now = std::chrono::system_clock::to_time_t(clock.now());
  std::tm tm{};
  localtime_r(&now, &tm);
  std::chrono::year_month_day date{std::chrono::year{tm.tm_year + 1900},
                                   std::chrono::month{static_cast<unsigned>(tm.tm_mon + 1)},
                                   std::chrono::day{static_cast<unsigned>(tm.tm_mday)}};
  // A leap second reads as the last second of its minute.
  TimeOfDay time{tm.tm_hour, tm.tm_min, tm.tm_sec > 59 ? 59 : tm.tm_sec};
  return trading_day(date, time, trading_day_start(settings));
}

std::chrono::year_month_day current_trading_day(const boost::json::value& settings, const Clock& clock) {
  static const boost::json::object empty;
  return current_trading_day(settings.is_object() ? settings.get_object() : empty, clock);
}

}  // namespace quillmark::core
