// The time of day a trade was opened, read the quick way for the form nearly every stored
// time has ("YYYY-MM-DD HH:MM:SS", nothing around it), and by trade_time_of_day for every
// other form. Loops over many trades call it once per trade.
#pragma once

#include <optional>
#include <string_view>

#include "core/trade.h"
#include "core/trade_journal.h"
#include "core/wall_clock.h"

namespace quillmark::core::metrics {

// Exactly trade_time_of_day(trade).
inline std::optional<TimeOfDay> opening_time_of_day(const Trade& trade) {
  const std::string_view s = trade.entry_time.empty() ? std::string_view(trade.date) : std::string_view(trade.entry_time);
  auto digit = [&](std::size_t i) { return s[i] >= '0' && s[i] <= '9'; };
  // A text of 19 bytes that starts with a digit and ends "HH:MM:SS" has nothing to trim and
  // its clock part starts at byte 11; a time that is not a real clock time, and midnight
  // (which a manual trade without a time also stores), go the long way.
  if (s.size() == 19 && digit(0) && digit(11) && digit(12) && s[13] == ':' && digit(14) && digit(15) &&
      s[16] == ':' && digit(17) && digit(18)) {
    TimeOfDay t;
    t.hour = (s[11] - '0') * 10 + (s[12] - '0');
    t.minute = (s[14] - '0') * 10 + (s[15] - '0');
    t.second = (s[17] - '0') * 10 + (s[18] - '0');
    if (t.hour <= 23 && t.minute <= 59 && t.second <= 59 && (t.hour | t.minute | t.second) != 0) return t;
  }
  return trade_time_of_day(trade);
}

}  // namespace quillmark::core::metrics
