/*
 * Turns the P&L of each day and the selected trades into the chart JSON. One pass over the day map
 * fills three lists (all days, this week, this month), which are then summed into running lines
 * and written straight to the writer in a fixed key order. The today spark is built apart, trade
 * by trade. Keys stay views into the caller's day map from start to end, so that map must outlive
 * the call and stay unchanged during it.
 */
#include "core/dashboard/presentation.h"

#include <chrono>
#include <cmath>

#include "core/dashboard/calendar_weeks.h"
#include "core/json.h"
#include "core/metrics/day_key.h"
#include "core/money.h"
#include "core/pnl.h"
#include "core/wall_clock.h"

namespace quillmark::core::dashboard {

namespace {

using std::chrono::sys_days;

constexpr json::Key kX{"x"};
constexpr json::Key kY{"y"};
constexpr json::Key kDay{"day"};
constexpr json::Key kStart{"start"};

// JSON has no NaN or infinity, so such a value becomes null and the output stays parseable.
void number_or_null(json::Writer& out, double v) {
  if (std::isfinite(v)) out.number(v);
  else out.null();
}

// A name without an entry leaves the member out altogether instead of writing null, which is how
// filler points normally pass through.
void write_day_member(json::Writer& out, std::string_view x, const CalendarDays* days) {
  if (!days) return;
  auto day = days->find(x);
  if (day == days->end()) return;
  out.key(kDay);
  write_day_stats(out, day->second);
}

void write_points(json::Writer& out, std::span<const ChartPoint> points, const CalendarDays* days) {
  out.begin_array();
  for (const ChartPoint& p : points) {
    out.begin_object();
    out.key(kX).string(p.x);
    out.key(kY);
    if (p.fixed) out.integer(0);
    else number_or_null(out, p.y);
    write_day_member(out, p.x, days);
    out.end_object();
  }
  out.end_array();
}

void write_spark(json::Writer& out, const Spark& spark) {
  out.begin_object();
  out.key("values").begin_array();
  for (double v : spark.values) number_or_null(out, v);
  out.end_array();
  out.key("positive").boolean(spark.positive);
  out.end_object();
}

// The cumulative equity of every day, led by the starting equity on the day before the
// first day.
void write_equity(json::Writer& out, const std::vector<DayEntry>& all, const PresentationInputs& in) {
  if (!in.has_balance || all.empty()) {
    out.begin_array().end_array();
    return;
  }
  std::vector<ChartPoint> points = cumulative_points(all, in.equity_start);
  out.begin_array();
  // A first key that does not parse as a date costs the line its lead point, but the rest is still
  // written.
  if (auto first = parse_date(all.front().first)) {
    // Going through sys_days carries across months: a first day of 1 March 2025 gives a lead on 28
    // February 2025.
    std::string x = format_date(std::chrono::year_month_day{sys_days{*first} - std::chrono::days{1}});
    out.begin_object();
    out.key(kX).string(x);
    out.key(kY);
    number_or_null(out, in.equity_start);
    out.key(kStart).boolean(true);
    write_day_member(out, x, in.days);
    out.end_object();
  }
  for (const ChartPoint& p : points) {
    out.begin_object();
    out.key(kX).string(p.x);
    out.key(kY);
    number_or_null(out, p.y);
    write_day_member(out, p.x, in.days);
    out.end_object();
  }
  out.end_array();
}

// Each month's P&L, unrounded, keyed by the first seven characters of its days' keys. The
// keys are dates, so every one has its month; equal months sit next to each other.
void write_monthly_bars(json::Writer& out, const std::vector<DayEntry>& all) {
  out.begin_object();
  std::string_view month;
  double sum = 0;
  bool open = false;
  // Runs at each change of month and once more after the loop, since no later key would flush the
  // last month. The open flag keeps an empty list from writing an empty key.
  auto close = [&] {
    if (!open) return;
    out.key(month);
    number_or_null(out, sum);
  };
  for (const auto& [key, pnl] : all) {
    if (key.size() < 7) continue;
    std::string_view m = key.substr(0, 7);
    if (!open || m != month) {
      close();
      month = m;
      sum = 0;
      open = true;
    }
    sum += pnl;
  }
  close();
  out.end_object();
}

}  // namespace

std::vector<ChartPoint> cumulative_points(std::span<const DayEntry> entries, double base) {
  std::vector<ChartPoint> points;
  points.reserve(entries.size());
  double running = base;
  for (const auto& [key, value] : entries) {
    // Adding to the unrounded total keeps fractions of a cent: 0.004 twice gives points 0.00 and
    // 0.01, where summing rounded points would stay at 0.00.
    running += value;
    points.push_back({key, round_places(running, 2), false});
  }
  return points;
}

std::vector<ChartPoint> pad_short_series(std::vector<ChartPoint> points) {
  if (points.empty()) return {{"", 0, true}, {" ", 0, true}};
  if (points.size() == 1) points.insert(points.begin(), ChartPoint{"Start", 0, true});
  return points;
}

Spark spark_summary(std::span<const double> values) {
  Spark s;
  s.values.reserve(values.size() + 1);
  s.values.push_back(0.0);
  s.values.insert(s.values.end(), values.begin(), values.end());
  // With no input the leading 0.0 is also the last value, so an empty spark counts as positive.
  s.positive = s.values.back() >= 0;  // false for NaN
  return s;
}

Spark spark_summary(std::span<const ChartPoint> points) {
  std::vector<double> values;
  values.reserve(points.size());
  for (const ChartPoint& p : points) values.push_back(!p.fixed && std::isfinite(p.y) ? p.y : 0.0);
  return spark_summary(values);
}

void shape_presentation(json::Writer& out, const PresentationInputs& in, const ChartMembers& members) {
  const sys_days today{in.today};
  // The ISO weekday runs from 1 for Monday to 7 for Sunday, so Wednesday 5 March 2025 goes back
  // two days to Monday 3 March.
  const sys_days week_start = today - std::chrono::days{std::chrono::weekday{today}.iso_encoding() - 1};

  std::vector<DayEntry> all, week, month;
  all.reserve(in.day_map.size());
  for (const auto& [key, pnl] : in.day_map) {
    all.emplace_back(key, pnl);
    auto date = parse_date(key);
    // A key that is no date still counts in the full list, but can belong to neither week nor
    // month.
    if (!date) continue;
    // There is no upper bound, so days after today would be included, and the week may reach back
    // into the previous month.
    if (sys_days{*date} >= week_start) week.emplace_back(key, pnl);
    if (date->year() == in.today.year() && date->month() == in.today.month()) month.emplace_back(key, pnl);
  }

  // Today's running P&L after each of its trades that resolves.
  const std::string today_key = format_date(in.today);
  std::vector<double> today_values;
  double running = 0;
  auto add_today = [&](const Trade& t) {
    auto pnl = resolved_pnl(t);
    // A trade without a P&L adds no point, not a flat one.
    if (!pnl) return;
    running += *pnl;
    today_values.push_back(round_places(running, 2));
  };
  if (in.day_lists) {
    for (const metrics::DayTradeList& list : *in.day_lists)
      if (list.key == today_key)
        for (const metrics::DayTradeRow& row : list.rows) add_today(*row.trade);
  } else {
    for (const Trade* t : in.selected)
      if (metrics::trade_day_key(*t) == today_key) add_today(*t);
  }

  const std::vector<ChartPoint> week_points = cumulative_points(week, 0);
  const std::vector<ChartPoint> month_points = cumulative_points(month, 0);

  out.key("charts").begin_object();
  out.key("pnl");
  write_points(out, cumulative_points(all, 0), in.days);
  out.key("equity");
  write_equity(out, all, in);
  out.key("today");
  // The key is already out, so the callback must write exactly one value; calling an empty
  // std::function would throw.
  if (members.today) members.today(out);
  else out.begin_array().end_array();
  out.key("weekly");
  // Padding works on a copy, so the sparks below still read the unpadded line.
  write_points(out, pad_short_series(week_points), in.days);
  out.key("monthly");
  write_points(out, pad_short_series(month_points), in.days);
  out.key("sparks").begin_object();
  out.key("daily");
  write_spark(out, spark_summary(std::span<const double>(today_values)));
  out.key("weekly");
  write_spark(out, spark_summary(std::span<const ChartPoint>(week_points)));
  out.key("monthly");
  write_spark(out, spark_summary(std::span<const ChartPoint>(month_points)));
  out.end_object();
  out.key("monthlyBars");
  write_monthly_bars(out, all);
  out.key("returnPercent");
  // The check on the starting equity also prevents a division by zero; a total of 250 on 10000
  // gives 2.5.
  if (in.has_balance && in.equity_start > 0) number_or_null(out, in.total / in.equity_start * 100);
  else out.null();
  if (members.trailing) members.trailing(out);
  out.end_object();

  // Called once charts is closed, so its keys land beside charts in the caller's object, which is
  // left open.
  build_calendar_weeks(out, in.day_map, in.selected, in.today, in.day_lists);
}

}  // namespace quillmark::core::dashboard
