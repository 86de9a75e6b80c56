/*
 * Derives a trade's day and opening time from its first non-empty stored text; the results are
 * views that must not outlive their source.
 */
#include "core/day_key.h"

#include "core/text.h"
#include "core/wall_clock.h"

namespace quillmark::core {

std::string_view trade_day_key(const Trade& trade) {
  if (!trade.day.empty()) return trade.day;
  if (!trade.entry_time.empty()) return text::char_prefix(trade.entry_time, 10);
  return text::char_prefix(trade.date, 10);
}

std::optional<std::chrono::year_month_day> trade_day_date(const Trade& trade) {
  return parse_date(trade_day_key(trade));
}

std::string_view open_time_text(const Trade& trade) {
  return trade.entry_time.empty() ? std::string_view(trade.date) : std::string_view(trade.entry_time);
}

std::string_view clock_text(std::string_view time) {
  // The minutes end at byte 16, so a shorter text cannot hold them.
  if (time.size() < 16 || !text::is_char_boundary(time, 11) || !text::is_char_boundary(time, 16)) return {};
  return time.substr(11, 5);
}

}  // namespace quillmark::core
