// The day a trade belongs to in every per-day figure: its trading day when the trade list
// computed one, else the date part of its entry time or of its date.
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

}  // namespace quillmark::core
