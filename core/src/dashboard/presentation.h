// The day-by-day shapes the P&L cards draw: the running P&L and equity over every trading
// day, this week's and this month's lines, the small sparklines of today, the week and the
// month, the P&L of each month and the return on the starting equity; then the calendar's
// week cells. Everything is derived from the day totals the analytics figures already hold
// and the selected trades; nothing is stored.
#pragma once

#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/dashboard/calendar_days.h"
#include "core/dashboard/periods.h"
#include "core/metrics/analytics.h"
#include "core/metrics/trade_refs.h"

namespace quillmark::core::json {
class Writer;
}

namespace quillmark::core::dashboard {

// Day key -> that day's P&L, in byte order of the keys (calendar order for dates).
using DayMap = std::map<std::string, double>;

// One day of a line: its key and its P&L.
using DayEntry = std::pair<std::string_view, double>;

// A point of a day line. `fixed` points (the start and filler points) carry no value and
// are written with the integer y 0.
struct ChartPoint {
  std::string_view x;
  double y = 0;
  bool fixed = false;
  bool operator==(const ChartPoint&) const = default;
};

// A sparkline: the values, led by 0.0, and whether the last one is at or above zero.
struct Spark {
  std::vector<double> values;
  bool positive = true;
};

// The running total from `base` after each entry, rounded to cents per point; the total
// itself is carried unrounded. The points borrow the entries' keys.
std::vector<ChartPoint> cumulative_points(std::span<const DayEntry> entries, double base);

// A line short of two points gets a fixed lead: none gives the fillers "" and " ", one
// gets "Start" before it.
std::vector<ChartPoint> pad_short_series(std::vector<ChartPoint> points);

// 0.0 followed by each value (or each point's y, a value that is not finite counting as 0).
Spark spark_summary(std::span<const double> values);
Spark spark_summary(std::span<const ChartPoint> points);

// What the day lines are built from.
struct PresentationInputs {
  const DayMap& day_map;          // the analytics figures' P&L per day
  double total = 0;               // the analytics figures' total P&L
  metrics::TradeSpan selected;    // the snapshot's trades, ordered by day
  Date today;                     // today's trading day
  double equity_start = 0;        // meaningful only with a balance
  bool has_balance = false;       // every account in view has a starting balance
  const CalendarDays* days = nullptr;  // each point named after one of these days carries it as `day`
  // The selected trades by day key with their scores, as the analytics figures list them:
  // when given, today's line and the week cells read these rather than every selected trade.
  const std::vector<metrics::DayTradeList>* day_lists = nullptr;
};

// Members of `charts` that other builders write: `today` in its third place, then the
// members after `returnPercent`. Either may be empty (`today` then is an empty list).
struct ChartMembers {
  std::function<void(json::Writer& out)> today;
  std::function<void(json::Writer& out)> trailing;
};

// Writes the keys `charts`, `calendarWeeks` and `weekGroups` into the open object.
void shape_presentation(json::Writer& out, const PresentationInputs& in, const ChartMembers& members = {});

}  // namespace quillmark::core::dashboard
