#include "core/trading_day.h"

#include <boost/json.hpp>

#include <ctime>

#include "core/trade.h"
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

namespace {

// The time the app writes itself, "YYYY-MM-DD HH:MM:SS" (or with 'T'), read by its digits
// when the text starts with one; anything else (white space, fewer digits, not a real
// date) is left to the general reader, which gives the same result for these texts.
std::optional<WallClock> own_time_text(std::string_view s) {
  if (s.size() < 19 || (s.size() > 19 && (static_cast<unsigned char>(s[19]) & 0xC0) == 0x80)) return std::nullopt;
  auto digits = [&](std::size_t at, std::size_t n, int& out) {
    out = 0;
    for (std::size_t k = at; k < at + n; ++k) {
      if (s[k] < '0' || s[k] > '9') return false;
      out = out * 10 + (s[k] - '0');
    }
    return true;
  };
  int y, mo, d, h, mi, se;
  if (!digits(0, 4, y) || s[4] != '-' || !digits(5, 2, mo) || s[7] != '-' || !digits(8, 2, d) ||
      (s[10] != ' ' && s[10] != 'T') || !digits(11, 2, h) || s[13] != ':' || !digits(14, 2, mi) || s[16] != ':' ||
      !digits(17, 2, se))
    return std::nullopt;
  std::chrono::year_month_day date{std::chrono::year{y}, std::chrono::month{static_cast<unsigned>(mo)},
                                   std::chrono::day{static_cast<unsigned>(d)}};
  if (!date.ok() || h > 23 || mi > 59 || se > 59) return std::nullopt;
  return WallClock{date, {h, mi, se}};
}

}  // namespace

std::string trade_trading_day(const Trade& trade, const std::optional<TimeOfDay>& start) {
  if (!start) return {};
  const std::string& raw = trade.entry_time.empty() ? trade.date : trade.entry_time;
  if (auto own = own_time_text(raw)) return format_date(trading_day(own->date, own->time, start));
  std::string_view written = text::trim(raw);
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
  std::tm tm = local_time(std::chrono::system_clock::to_time_t(clock.now())).value_or(std::tm{});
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
