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

}  // namespace quillmark::core
