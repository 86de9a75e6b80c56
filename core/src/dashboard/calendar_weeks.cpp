/*
 * Walks every date of the chosen months once, collecting each week's P&L from the day map and its
 * scores from the trades, then writes the finished rows twice under different keys. The two
 * sources are matched by date text and are independent: a date absent from the day map still adds
 * its trades to the week's count and scores. Rows are held until the walk ends, because the second
 * object has to know the last row of a key before it writes the first.
 */
#include "core/dashboard/calendar_weeks.h"

#include <cmath>
#include <cstdio>
#include <set>
#include <unordered_map>

#include "core/json.h"
#include "core/metrics/day_key.h"
#include "core/metrics/scores.h"
#include "core/money.h"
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

// The mean of each score, rounded to a whole number, as mean_trade_scores gives it for the
// trades of these scores in this order.
metrics::TradeScores mean_scores(std::span<const metrics::TradeScores> scores) {
  if (scores.empty()) return {};
  metrics::TradeScores sum;
  for (const metrics::TradeScores& s : scores) {
    sum.tilt += s.tilt;
    sum.discipline += s.discipline;
    sum.overall += s.overall;
  }
  auto n = static_cast<double>(scores.size());
  return {round_places(sum.tilt / n, 0), round_places(sum.discipline / n, 0), round_places(sum.overall / n, 0)};
}

}  // namespace

void build_calendar_weeks(json::Writer& out, const DayMap& day_map, metrics::TradeSpan selected, Date today,
                          const std::vector<metrics::DayTradeList>* day_lists) {
  // The scores of each day key's trades, in their order, and the months that hold a dated
  // trade.
  std::unordered_map<std::string_view, std::vector<metrics::TradeScores>> by_day;
  // Starting with today's month gives the calendar its weeks even without trades. The set keeps
  // each month once and in calendar order, whatever the order of the trades.
  std::set<year_month> months{today.year() / today.month()};
  auto add_day = [&](std::string_view key) -> std::vector<metrics::TradeScores>& {
    // Each key is parsed for its month only when first met. A key that is no date still gets a
    // list, but the walk over dates does not reach it. The keys are views, so their owners must
    // outlive the map.
    auto [slot, fresh] = by_day.try_emplace(key);
    if (fresh)
      if (auto date = parse_date(key)) months.insert(date->year() / date->month());
    return slot->second;
  };
  if (day_lists) {
    for (const metrics::DayTradeList& list : *day_lists) {
      auto& scores = add_day(list.key);
      for (const metrics::DayTradeRow& row : list.rows) scores.push_back(row.scores);
    }
  } else {
    for (const Trade* t : selected) add_day(metrics::trade_day_key(*t)).push_back(metrics::trade_scores(*t));
  }

  std::vector<WeekRow> rows;
  std::vector<metrics::TradeScores> week_trades;
  char text[16];
  for (const year_month& ym : months) {
    const unsigned month_end = unsigned{(ym / std::chrono::last).day()};
    WeekRow week;
    unsigned number = 1;
    for (unsigned d = 1; d <= month_end; ++d) {
      const year_month_day date = ym / day{d};
      // Zero padding makes the text equal to the day keys, so 3 March is looked up as
      // "2025-03-03".
      std::snprintf(text, sizeof text, "%04d-%02u-%02u", int{date.year()}, unsigned{date.month()}, d);
      const std::string_view t(text);
      if (auto found = day_map.find(std::string(t)); found != day_map.end()) {
        // Copies the date, because the same buffer is overwritten by the week key when the week
        // closes.
        week.days.emplace_back(t);
        week.pnl += found->second;
      }
      if (auto found = by_day.find(t); found != by_day.end())
        week_trades.insert(week_trades.end(), found->second.begin(), found->second.end());
      // The last day of the month closes a week too, so none is left open. March 2025 starts on a
      // Saturday: week 1 is the 1st and 2nd, week 2 the 3rd to the 9th, and Monday the 31st forms
      // week 6 alone.
      if (weekday{sys_days{date}} == Sunday || d == month_end) {
        std::snprintf(text, sizeof text, "%04d-%02u:%u", int{ym.year()}, unsigned{ym.month()}, number);
        week.key = text;
        // Taken from the scores gathered for the week, one per trade, so it has to be read before
        // they are cleared.
        week.trade_count = static_cast<std::int64_t>(week_trades.size());
        week.scores = mean_scores(week_trades);
        rows.push_back(std::move(week));
        // A moved-from row has no dependable contents, so the next week starts from a fresh one.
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
  // Runs after keys is complete because the map holds views into its strings. Later rows overwrite
  // earlier indexes: keys "", "2025-03-03", "" leave "" pointing at row 2.
  for (std::size_t i = 0; i < rows.size(); ++i) latest[keys[i]] = i;
  out.key("weekGroups").begin_object();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    auto at = latest.find(keys[i]);
    if (at == latest.end()) continue;  // written at its first place
    out.key(keys[i]);
    write_row(out, rows[at->second]);
    // Removing the key marks it as written, so a repeat further down is skipped and the object has
    // no duplicate keys.
    latest.erase(at);
  }
  out.end_object();
}

}  // namespace quillmark::core::dashboard
