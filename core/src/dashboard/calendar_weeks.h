// The calendar's week cells. Within each month, weeks run from the 1st or a Monday to the
// next Sunday or the month's last day and are numbered from 1 ("2025-03:1"); each cell
// holds the week's trading days, their P&L, the number of trades on its dates and the
// week's average trade scores. The same rows are offered keyed by the week's trading days
// ("2025-03-03,2025-03-05"), which is how the week drawer finds them.
#pragma once

#include <chrono>

#include "core/dashboard/presentation.h"

namespace quillmark::core::dashboard {

// Writes the keys `calendarWeeks` and `weekGroups` into the open object. The months are
// today's and those of every selected trade whose day key is a date. Weeks without a
// trading day share the key "" in the second object, which keeps the last of them.
// `day_lists`, when given, are the selected trades by day key with their scores (the
// analytics figures' lists): the trades are then not read again.
void build_calendar_weeks(json::Writer& out, const DayMap& day_map, metrics::TradeSpan selected, Date today,
                          const std::vector<metrics::DayTradeList>* day_lists = nullptr);

}  // namespace quillmark::core::dashboard
