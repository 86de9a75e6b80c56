// The day a trade belongs to in every per-day figure: its trading day when the trade list
// computed one, else the date part of its entry time or of its date; and the time it was
// opened, as day lists order and show it.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include "core/model.h"

namespace quillmark::core {

// The trade's `day` when not empty; else the first ten characters of `entryTime` when that
// is not empty; else the first ten characters of `date`. A view into the trade.
std::string_view trade_day_key(const Trade& trade);

// The day key read as a calendar date ("%Y-%m-%d", the whole key); none when it does not
// read, and then the trade sits on no day.
std::optional<std::chrono::year_month_day> trade_day_date(const Trade& trade);

// The time a trade was opened, as stored: its entryTime, or its date when entryTime is
// empty. A view into the trade.
std::string_view open_time_text(const Trade& trade);

// "HH:MM" of a stored time such as "2024-03-05 14:32:10" or "2024-03-05T14:32": bytes 11 to
// 15. Empty for a text shorter than 16 bytes, or when byte 11 or byte 16 falls inside a
// character. A view into `time`.
std::string_view clock_text(std::string_view time);

}  // namespace quillmark::core
