#include "core/dashboard/calendar_weeks.h"

#include <cmath>
#include <cstdio>
#include <set>
#include <unordered_map>

#include "core/json.h"
#include "core/metrics/day_key.h"
#include "core/metrics/scores.h"
#include "core/wall_clock.h"

namespace quillmark::core::dashboard {

namespace {

using namespace std::chrono;

struct WeekRow {
  std::string key;                     // "YYYY-MM:n"
  std::vector<std::string> days;       // trading days of the day map
  double pnl = 0;
  std::int64_t trade_count = 0;
  metrics::TradeScores scores;
};

std::string joined(const std::vector<std::string>& days) {
  std::string s;
  for (const auto& d : days) {
    if (!s.empty()) s += ',';
    s += d;
  }
  return s;
}

void write_row(json::Writer& out, const WeekRow& row) {
  out.begin_object();
  out.key("days").begin_array();
  for (const auto& d : row.days) out.string(d);
  out.end_array();
  out.key("pnl");
  if (row.days.empty()) out.integer(0);
  else if (std::isfinite(row.pnl)) out.number(row.pnl);
  else out.null();
  out.key("tradeCount").integer(row.trade_count);
  out.key("scores");
  metrics::write_trade_scores(out, row.scores);
  out.end_object();
}

}  // namespace

void build_calendar_weeks(json::Writer& out, const DayMap& day_map, metrics::TradeSpan selected, Date today) {
  // The trades of each day key, in their order, and the months that hold a dated trade.
  std::unordered_map<std::string_view, metrics::TradeRefs> by_day;
  std::set<year_month> months{today.year() / today.month()};
  for (const Trade* t : selected) {
    std::string_view key = metrics::trade_day_key(*t);
    auto [slot, fresh] = by_day.try_emplace(key);
    slot->second.push_back(t);
    if (!fresh) continue;
    if (auto date = parse_date(key)) months.insert(date->year() / date->month());
  }

  std::vector<WeekRow> rows;
  metrics::TradeRefs week_trades;
  char text[16];
  for (const year_month& ym : months) {
    const unsigned month_end = unsigned{(ym / std::chrono::last).day()};
    WeekRow week;
    unsigned number = 1;
    for (unsigned d = 1; d <= month_end; ++d) {
      const year_month_day date = ym / day{d};
      std::snprintf(text, sizeof text, "%04d-%02u-%02u", int{date.year()}, unsigned{date.month()}, d);
      const std::string_view t(text);
      if (auto found = day_map.find(std::string(t)); found != day_map.end()) {
        week.days.emplace_back(t);
        week.pnl += found->second;
      }
      if (auto found = by_day.find(t); found != by_day.end())
        week_trades.insert(week_trades.end(), found->second.begin(), found->second.end());
      if (weekday{sys_days{date}} == Sunday || d == month_end) {
        std::snprintf(text, sizeof text, "%04d-%02u:%u", int{ym.year()}, unsigned{ym.month()}, number);
        week.key = text;
        week.trade_count = static_cast<std::int64_t>(week_trades.size());
        week.scores = metrics::mean_trade_scores(week_trades);
        rows.push_back(std::move(week));
        week = WeekRow{};
        week_trades.clear();
        ++number;
      }
    }
  }

  out.key("calendarWeeks").begin_object();
  for (const WeekRow& row : rows) {
    out.key(row.key);
    write_row(out, row);
  }
  out.end_object();

  // A key met again keeps its first place and takes the later row.
  std::vector<std::string> keys;
  keys.reserve(rows.size());
  std::unordered_map<std::string_view, std::size_t> latest;
  for (std::size_t i = 0; i < rows.size(); ++i) keys.push_back(joined(rows[i].days));
  for (std::size_t i = 0; i < rows.size(); ++i) latest[keys[i]] = i;
  out.key("weekGroups").begin_object();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    auto at = latest.find(keys[i]);
    if (at == latest.end()) continue;  // written at its first place
    out.key(keys[i]);
    write_row(out, rows[at->second]);
    latest.erase(at);
  }
  out.end_object();
}

}  // namespace quillmark::core::dashboard
