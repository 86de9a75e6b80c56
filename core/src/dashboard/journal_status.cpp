/*
 * Goes once through the trades to gather those not yet journalled, the trading days and the latest
 * journalled day, then writes a single JSON object from them. Missing recaps come from a set
 * difference: trading days less the days with a written recap, both sorted and free of duplicates.
 * Day keys are held as views rather than copies, so the texts behind them must stay unchanged
 * until the object is written.
 */
#include "core/dashboard/journal_status.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "core/dashboard/periods.h"
#include "core/json.h"
#include "core/metrics/day_key.h"
#include "core/model.h"
#include "core/recaps/execution_level.h"
#include "core/trade_journal.h"
#include "core/wall_clock.h"

namespace quillmark::core::dashboard {

namespace {

constexpr int kWindowDays = 14;

void write_optional_text(json::Writer& out, std::string_view s, bool present) {
  if (present) out.string(s);
  else out.null();
}

// The sort has to come first, since std::unique drops only equal neighbours. Repeats matter to
// set_difference too: a day listed twice as traded and once as written would still come out as
// missing once.
void sort_unique(std::vector<std::string_view>& v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

}  // namespace

void build_journal_status(json::Writer& out, std::span<const Trade> trades, std::string_view account_id,
                          std::span<const goals::Recap> recaps, std::chrono::year_month_day today,
                          std::span<const metrics::TradeDayFacts* const> known) {
  metrics::TradeRefs unjournalled;
  std::vector<std::string_view> trading_days;
  std::string_view last_journalled;
  bool any_journalled = false;
  // Whether the day key of the trade before read as a date: trades come day by day.
  std::string_view checked_key;
  bool checked_dated = false;
  for (std::size_t i = 0; i < trades.size(); ++i) {
    const Trade& t = trades[i];
    if (!matches_account(t, account_id)) continue;
    // Facts are matched to trades by position, so a `known` that is not empty needs an entry for
    // every index of `trades`.
    const metrics::TradeDayFacts* facts = known.empty() ? nullptr : known[i];
    std::string_view key = facts ? facts->day : metrics::trade_day_key(t);
    if (facts) {
      if (!facts->dated) continue;
    } else {
      // The key is parsed only when it changes. At the start checked_key is empty and
      // checked_dated false, so an empty key on the first trade counts as no date without being
      // parsed.
      if (key != checked_key) {
        checked_dated = parse_date(key).has_value();
        checked_key = key;
      }
      if (!checked_dated) continue;
    }
    // Trades come day by day: a day is listed once per run, and sort_unique drops the rest.
    if (trading_days.empty() || trading_days.back() != key) trading_days.push_back(key);
    if (!(facts ? facts->journalled : is_journalled(t))) {
      // Keeps the greatest key rather than the last one met, so the result does not depend on the
      // order of the trades.
      unjournalled.push_back(&t);
    } else if (!any_journalled || key > last_journalled) {
      last_journalled = key;
      any_journalled = true;
    }
  }
  // The day count and the oldest and newest keys below rely on this order.
  sort_trades_by_day(unjournalled);
  sort_unique(trading_days);

  std::vector<std::string_view> written;
  std::size_t position = 0;
  while (auto key = recaps::next_written_daily_recap(recaps, position)) written.push_back(*key);
  sort_unique(written);
  std::vector<std::string_view> missing;
  std::set_difference(trading_days.begin(), trading_days.end(), written.begin(), written.end(),
                      std::back_inserter(missing));
  // Today is part of the window, hence the minus one: for 20 March it opens on 7 March, which
  // makes 14 days. It is formatted because the day keys are compared with it as text.
  const std::string window_start =
      format_date(std::chrono::sys_days{today} - std::chrono::days{kWindowDays - 1});

  std::int64_t unjournalled_days = 0;
  std::optional<std::int64_t> latest_row;
  for (std::size_t i = 0; i < unjournalled.size(); ++i) {
    // Sorted by day key first, so each day's trades sit together.
    if (i == 0 || metrics::trade_day_key(*unjournalled[i]) != metrics::trade_day_key(*unjournalled[i - 1]))
      ++unjournalled_days;
    // Tracks the highest row index, which need not belong to the newest trade. The first trade
    // seeds the maximum with its own index; with no trades it stays empty and null is written.
    latest_row = std::max(latest_row.value_or(unjournalled[i]->row_index), unjournalled[i]->row_index);
  }

  out.begin_object();
  out.key("dailyRecaps").begin_object();
  out.key("tradingDays").integer(static_cast<std::int64_t>(trading_days.size()));
  out.key("missing").integer(static_cast<std::int64_t>(missing.size()));
  out.key("missingDates").begin_array();
  for (std::string_view d : missing) out.string(d);
  out.end_array();
  out.key("recentMissing").begin_array();
  for (std::string_view d : missing)
    if (d >= window_start) out.string(d);
  out.end_array();
  out.key("windowDays").integer(kWindowDays);
  out.end_object();
  out.key("lastJournalled");
  write_optional_text(out, last_journalled, any_journalled);
  out.key("unjournalled").integer(static_cast<std::int64_t>(unjournalled.size()));
  out.key("days").integer(unjournalled_days);
  // Guards front() and back(), which must not be called on an empty list.
  const bool any = !unjournalled.empty();
  out.key("oldest");
  write_optional_text(out, any ? metrics::trade_day_key(*unjournalled.front()) : "", any);
  out.key("newest");
  write_optional_text(out, any ? metrics::trade_day_key(*unjournalled.back()) : "", any);
  out.key("latestRowIndex");
  if (latest_row) out.integer(*latest_row);
  else out.null();
  out.key("rowIndices").begin_array();
  for (const Trade* t : unjournalled) out.integer(t->row_index);
  out.end_array();
  out.end_object();
}

}  // namespace quillmark::core::dashboard
