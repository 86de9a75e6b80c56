/*
 * Compares the trading and discipline scores of two neighbouring 30-day windows and adds a daily
 * history for each. One ScoreBook is built over the 60 days up to the anchor, and every window is
 * then asked of it by its last day.
 */
#include "core/metrics/score_trends.h"

#include <boost/json.hpp>

#include "core/metrics/window_scores.h"
#include "core/wall_clock.h"

namespace quillmark::core::metrics {

namespace bj = boost::json;

namespace {

bj::value whole(const std::optional<std::int64_t>& v) { return v ? bj::value(*v) : bj::value(nullptr); }

bj::object trend(const std::optional<std::int64_t>& last, const std::optional<std::int64_t>& previous) {
  bj::object o;
  o.emplace("last30", whole(last));
  o.emplace("previous30", whole(previous));
  // A difference needs both scores: 60 after 55 gives 5, while a missing side gives null, not a
  // jump from zero.
  if (last && previous) o.emplace("trend", *last - *previous);
  else o.emplace("trend", nullptr);
  return o;
}

}  // namespace

bj::object score_trends(TradeSpan trades, std::chrono::year_month_day anchor, const std::vector<Strategy>& strategies,
                        const RuleViolationIndex& index) {
  using std::chrono::days;
  const std::chrono::sys_days to{anchor};
  const auto from = to - days{29};
  // The earliest window read is the one before the last 30 days: it starts 59 days back.
  const ScoreBook book(trades, strategies, index, to - days{59}, to);
  // The windows touch without overlapping: for an anchor of 30 June they are 1 to 30 June and 2 to
  // 31 May.
  const WindowScores last = book.window(to), previous = book.window(to - days{30});

  bj::object trading = trend(last.trading.score, previous.trading.score);
  bj::object discipline = trend(last.discipline, previous.discipline);
  bj::array trading_history, discipline_history;
  // Oldest day first. The last round asks for the anchor's own window, so the final history value
  // equals last30.
  for (int i = 0; i < 30; ++i) {
    const auto day = from + days{i};
    const WindowScores w = book.window(day);
    const std::string date = format_date(std::chrono::year_month_day{day});
    trading_history.push_back(bj::object{{"date", date}, {"value", whole(w.trading.score)}});
    discipline_history.push_back(bj::object{{"date", date}, {"value", whole(w.discipline)}});
  }
  trading.emplace("history", std::move(trading_history));
  discipline.emplace("history", std::move(discipline_history));

  bj::object o;
  o.emplace("from", format_date(std::chrono::year_month_day{from}));
  o.emplace("to", format_date(anchor));
  o.emplace("trading", std::move(trading));
  o.emplace("discipline", std::move(discipline));
  return o;
}

}  // namespace quillmark::core::metrics
