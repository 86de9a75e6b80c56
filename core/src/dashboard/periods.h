// Dashboard periods: the range a trader picks (today, this week, this month, the last three
// months, a custom span or all time) resolved against today's trading day; the checks of a
// custom span; which trades fall in a period, for an account and a strategy choice; the one
// ordering of trades by day that every dashboard figure uses; the names of a period for the
// filter bar and for comparisons; the period before; and the keys by which the review
// splits trades (symbol, weekday, session, side). Pure computation over loaded trades.
#pragma once

#include <chrono>
#include <compare>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/dashboard/filter.h"
#include "core/error.h"
#include "core/metrics/sessions.h"
#include "core/metrics/trade_refs.h"

namespace quillmark::core {
struct Trade;
namespace json {
class Writer;
}
}  // namespace quillmark::core

namespace quillmark::core::dashboard {

using Date = std::chrono::year_month_day;

// The inclusive days a dashboard shows. Both bounds are absent for all time; otherwise both
// are present and start is on or before end.
struct DashboardPeriod {
  std::optional<Date> start;
  std::optional<Date> end;
  bool operator==(const DashboardPeriod&) const = default;
};

// The period of `range` on `today` (weeks start on Monday, months are calendar months; the
// week, month and three months run to their last day even past today). A custom range
// reads `start` then `end` with parse_custom_date and fails with "Choose a start date on or
// before the end date" when the end comes first; every other range ignores both texts.
Result<DashboardPeriod> resolve_period(DashboardRange range, Date today, const std::optional<std::string>& start,
                                       const std::optional<std::string>& end);

// A custom range's date, trimmed of white space and read as YYYY-MM-DD. Absent or blank:
// "Choose a {which} date for the custom range"; no calendar date: "The custom {which} date
// must be a valid date". `which` is "start" or "end". Validation errors.
Result<Date> parse_custom_date(const std::optional<std::string>& text, std::string_view which);

// The strategy choice: the names trimmed, blank ones dropped, each once, in byte order. Empty
// means no strategy filter. "__untagged__" stands for trades without a strategy.
using StrategySet = std::vector<std::string>;
StrategySet trimmed_string_set(std::span<const std::string> names);

// Whether a trade with this setup passes the strategy choice: every trade when the choice
// is empty; else its trimmed setup must be chosen exactly, and a blank setup passes only
// when "__untagged__" is chosen.
bool matches_strategy_filter(std::string_view setup, const StrategySet& set);

// Whether the trade belongs to the account selection: "all" takes every trade, any other
// text the trades whose account equals it byte for byte ("" those without an account).
bool matches_account(const Trade& trade, std::string_view account_id);

// The ordering of trades by day: day keys as bytes, then the time texts (entryTime, else
// date) as bytes, then the smaller row index first.
std::strong_ordering compare_trades_by_day(const Trade& a, const Trade& b);
// Stable-sorts the references with compare_trades_by_day.
void sort_trades_by_day(metrics::TradeRefs& trades);

// The dated trades of the account selection and strategy choice whose day lies within the
// bounds (each optional, inclusive), ordered by day. References into `trades`.
metrics::TradeRefs period_trades(std::span<const Trade> trades, std::string_view account_id, const StrategySet& set,
                                 std::optional<Date> start, std::optional<Date> end);

// The trades of the account selection and strategy choice of every date, dated or not, in
// stored order. References into `trades`.
metrics::TradeRefs account_strategy_trades(std::span<const Trade> trades, std::string_view account_id,
                                           const StrategySet& set);

// The filter bar's name of a period: "All time" without bounds; else by range "Today, Wed 5
// Mar 2025", "This week, 3 Mar – 9 Mar 2025", "March 2025", "Nov – Jan 2026", or the span
// of a custom range.
std::string filter_period_label(DashboardRange range, const DashboardPeriod& period);

// "3 Mar 2025" for one day, "3 Mar – 9 Mar 2025" within a year, "28 Dec 2024 – 3 Jan 2025"
// across years (an en dash between spaces).
std::string date_span_label(Date start, Date end);

// How comparisons name the period and the one before it ("this week" against "last week").
struct ComparisonWords {
  std::string current;
  std::optional<std::string> previous;  // none for all time
  std::string unit;
  bool operator==(const ComparisonWords&) const = default;
};
ComparisonWords comparison_words(DashboardRange range, const DashboardPeriod& period);
// {current, previous, unit}, previous null when none.
void write_comparison_words(json::Writer& out, const ComparisonWords& words);

// The period just before: the day before, the week before, the previous calendar month or
// three months, or a custom span of the same length ending the day before. None for all
// time (or a period without bounds).
std::optional<DashboardPeriod> previous_period(DashboardRange range, const DashboardPeriod& period);

// The review's grouping keys of one trade; none when the trade has no such key.
// The trimmed symbol.
std::optional<std::string> trade_symbol_key(const Trade& trade);
// "Monday" ... "Sunday" of its day.
std::optional<std::string> trade_weekday_key(const Trade& trade);
// The name of the first enabled window that holds its time of day.
std::optional<std::string> trade_session_key(const Trade& trade, std::span<const metrics::SessionWindow> windows);
// "Long" or "Short".
std::optional<std::string> trade_side_key(const Trade& trade);

}  // namespace quillmark::core::dashboard
