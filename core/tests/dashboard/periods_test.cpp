/*
 * Checks how a dashboard range becomes dates and labels, and how trades are then picked, ordered
 * and grouped. A range and a given today are resolved to a start and an end, from which the label,
 * the preceding period and the comparison words follow. Trades are filtered by account, strategy
 * and period and put in day order, and single trades are mapped to the keys they are grouped
 * under. The current date is passed in, so no result depends on the clock. The day sort is held
 * against a stable sort on its comparison function over generated records.
 */
#include "core/dashboard/periods.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/metrics/day_key.h"
#include "core/model.h"

namespace quillmark::core::dashboard {
namespace {

using std::chrono::year;

// The chrono operators build an impossible date without complaint, so the arguments have to form a
// real one.
Date ymd(int y, unsigned m, unsigned d) { return year{y} / m / d; }

// On an error it records a failure with the error text and returns an empty period, so the calling
// test runs on without dereferencing a missing value.
DashboardPeriod resolved(DashboardRange range, Date today, std::optional<std::string> start = {},
                         std::optional<std::string> end = {}) {
  auto p = resolve_period(range, today, start, end);
  EXPECT_TRUE(p) << (p ? "" : describe_error(p.error()));
  return p ? *p : DashboardPeriod{};
}

TEST(DashboardPeriods, RangesAndTheirLabels) {
  const Date wed = ymd(2025, 3, 5);
  struct Case {
    DashboardRange range;
    Date today;
    Date start, end;
    const char* label;
  };
  // A week label writes the year once when both ends share it and twice when they don't; the
  // three-month label carries only the year of its end. ThreeMonths is the current month and the
  // two before it: 10 January 2026 gives 1 November to 31 January.
  const Case cases[] = {
      {DashboardRange::Week, wed, ymd(2025, 3, 3), ymd(2025, 3, 9), "This week, 3 Mar \u2013 9 Mar 2025"},
      {DashboardRange::Day, wed, wed, wed, "Today, Wed 5 Mar 2025"},
      {DashboardRange::Month, wed, ymd(2025, 3, 1), ymd(2025, 3, 31), "March 2025"},
      {DashboardRange::ThreeMonths, ymd(2026, 1, 10), ymd(2025, 11, 1), ymd(2026, 1, 31), "Nov \u2013 Jan 2026"},
      {DashboardRange::Week, ymd(2025, 12, 31), ymd(2025, 12, 29), ymd(2026, 1, 4),
       "This week, 29 Dec 2025 \u2013 4 Jan 2026"},
      // A Sunday ends its week; a Monday starts one.
      {DashboardRange::Week, ymd(2025, 3, 9), ymd(2025, 3, 3), ymd(2025, 3, 9), "This week, 3 Mar \u2013 9 Mar 2025"},
      {DashboardRange::Week, ymd(2025, 3, 10), ymd(2025, 3, 10), ymd(2025, 3, 16),
       "This week, 10 Mar \u2013 16 Mar 2025"},
      {DashboardRange::Month, ymd(2024, 2, 10), ymd(2024, 2, 1), ymd(2024, 2, 29), "February 2024"},
  };
  for (const auto& c : cases) {
    auto p = resolved(c.range, c.today, "soon", "never");  // texts are read only for custom
    EXPECT_EQ(p, (DashboardPeriod{c.start, c.end})) << c.label;
    EXPECT_EQ(filter_period_label(c.range, p), c.label);
  }
  // All time is the period with neither end set, the same value as a default DashboardPeriod.
  EXPECT_EQ(resolved(DashboardRange::All, wed), DashboardPeriod{});
  EXPECT_EQ(filter_period_label(DashboardRange::All, {}), "All time");

  // A custom label has no lead such as "This week", and a span of one day shrinks to a single
  // date.
  auto custom = resolved(DashboardRange::Custom, wed, "2024-12-28", "2025-01-03");
  EXPECT_EQ(filter_period_label(DashboardRange::Custom, custom), "28 Dec 2024 \u2013 3 Jan 2025");
  EXPECT_EQ(date_span_label(wed, wed), "5 Mar 2025");
}

TEST(DashboardPeriods, CustomDatesAreCheckedStartFirst) {
  const Date today = ymd(2025, 3, 5);
  // With both dates missing the start is the one reported. Blank text counts as missing, not as
  // invalid; 30 February has the right shape but is no date, and text after the date is refused
  // too. The order of the two can only be judged once both have parsed.
  const std::tuple<std::optional<std::string>, std::optional<std::string>, const char*> refused[] = {
      {"2025-03-01", std::nullopt, "Choose a end date for the custom range"},
      {std::nullopt, std::nullopt, "Choose a start date for the custom range"},
      {"   ", "2025-03-01", "Choose a start date for the custom range"},
      {" 2025-02-30 ", "2025-03-01", "The custom start date must be a valid date"},
      {"2025-03-01", "2025-03-01T10", "The custom end date must be a valid date"},
      {"2025-03-10", "2025-03-01", "Choose a start date on or before the end date"},
  };
  for (const auto& [start, end, message] : refused) {
    auto p = resolve_period(DashboardRange::Custom, today, start, end);
    // Stops the test here if the dates were accepted, because the next line may read error() only
    // when there is one.
    ASSERT_FALSE(p) << message;
    EXPECT_EQ(describe_error(p.error()), message);
  }
  // Outer spaces are trimmed, month and day may have one digit, and a start equal to the end is a
  // valid range of one day.
  EXPECT_EQ(resolved(DashboardRange::Custom, today, " 2025-03-01 ", "2025-3-1"),
            (DashboardPeriod{ymd(2025, 3, 1), ymd(2025, 3, 1)}));
}

TEST(DashboardPeriods, PreviousPeriodAndComparisonWords) {
  auto previous = [](DashboardRange range, Date start, Date end) { return previous_period(range, {start, end}); };
  // A custom period steps back by its own length: 1 to 10 March is ten days, so the ten days
  // ending on 28 February come before it.
  EXPECT_EQ(previous(DashboardRange::Custom, ymd(2025, 3, 1), ymd(2025, 3, 10)),
            (DashboardPeriod{ymd(2025, 2, 19), ymd(2025, 2, 28)}));
  // Months step by the calendar and not by length: the 31 days of March 2024 are compared with the
  // 29 of February. The three-month range does the same with its three months.
  EXPECT_EQ(previous(DashboardRange::Month, ymd(2024, 3, 1), ymd(2024, 3, 31)),
            (DashboardPeriod{ymd(2024, 2, 1), ymd(2024, 2, 29)}));
  EXPECT_EQ(previous(DashboardRange::ThreeMonths, ymd(2025, 3, 1), ymd(2025, 5, 31)),
            (DashboardPeriod{ymd(2024, 12, 1), ymd(2025, 2, 28)}));
  EXPECT_EQ(previous(DashboardRange::Week, ymd(2025, 3, 3), ymd(2025, 3, 9)),
            (DashboardPeriod{ymd(2025, 2, 24), ymd(2025, 3, 2)}));
  EXPECT_EQ(previous(DashboardRange::Day, ymd(2025, 3, 1), ymd(2025, 3, 1)),
            (DashboardPeriod{ymd(2025, 2, 28), ymd(2025, 2, 28)}));
  // Without a start there is nothing to come before, hence no previous period and a null in the
  // words below.
  EXPECT_EQ(previous_period(DashboardRange::All, {}), std::nullopt);

  std::string text;
  json::Writer out(text);
  out.begin_array();
  write_comparison_words(out, comparison_words(DashboardRange::All, {}));
  write_comparison_words(out, comparison_words(DashboardRange::Custom, {ymd(2025, 3, 1), ymd(2025, 3, 10)}));
  out.end_array();
  EXPECT_EQ(text, R"([{"current":"all time","previous":null,"unit":"period"},)"
                  "{\"current\":\"1 Mar \u2013 10 Mar 2025\",\"previous\":\"the previous period\",\"unit\":\"period\"}]");
}

// Fills date and leaves day unset, so the day key of these trades comes from the date text.
Trade trade(std::int64_t row, std::string date, std::string entry_time = "", std::string setup = "",
            std::string account = "A") {
  Trade t;
  t.row_index = row;
  t.date = std::move(date);
  t.entry_time = std::move(entry_time);
  t.setup = std::move(setup);
  t.account = std::move(account);
  return t;
}

// Keeps the order of refs, so one comparison checks both which trades were selected and how they
// were ordered.
std::vector<std::int64_t> rows(const metrics::TradeRefs& refs) {
  std::vector<std::int64_t> out;
  for (const Trade* t : refs) out.push_back(t->row_index);
  return out;
}

TEST(DashboardPeriods, SelectionOrderingAndStrategies) {
  // The date text of row 3 gives no day key: period_trades drops the row even without bounds,
  // while account_strategy_trades, which takes no dates, keeps it. Row 2 has no setup and serves
  // as the untagged trade.
  const std::vector<Trade> trades = {
      trade(1, "2025-03-05 09:30:00", "2025-03-05 09:30:00", " Breakout "),
      trade(2, "2025-03-05", "", ""),
      trade(3, "4/3/2025", "", "Breakout"),
      trade(4, "2025-03-04 15:00:00", "", "Fade", "B"),
      trade(5, "2025-03-05 09:30:00", "2025-03-05 09:30:00", "Breakout"),
  };
  // A date alone precedes a time of the same day; equal texts go by row.
  EXPECT_EQ(rows(period_trades(trades, "all", {}, std::nullopt, std::nullopt)), (std::vector<std::int64_t>{4, 2, 1, 5}));
  // Both bounds are inclusive, so 5 March as start and end keeps the trades of that day.
  EXPECT_EQ(rows(period_trades(trades, "A", {}, ymd(2025, 3, 5), ymd(2025, 3, 5))), (std::vector<std::int64_t>{2, 1, 5}));
  EXPECT_EQ(rows(period_trades(trades, "all", {}, std::nullopt, ymd(2025, 3, 4))), (std::vector<std::int64_t>{4}));

  const std::string names[] = {" Breakout ", "", "  ", "Breakout"};
  // Trimming comes first, then blanks are dropped and equal names merge, so four texts leave one
  // name.
  const StrategySet breakout = trimmed_string_set(names);
  EXPECT_EQ(breakout, StrategySet{"Breakout"});
  // The setup of the trade is trimmed as well, which lets " Breakout " of row 1 match.
  EXPECT_EQ(rows(account_strategy_trades(trades, "A", breakout)), (std::vector<std::int64_t>{1, 3, 5}));
  // "__untagged__" is a reserved name that selects trades without a setup.
  EXPECT_EQ(rows(account_strategy_trades(trades, "all", {"__untagged__"})), (std::vector<std::int64_t>{2}));
  // Blank names leave an empty set, and an empty set filters nothing out.
  EXPECT_TRUE(matches_strategy_filter("anything", trimmed_string_set(std::vector<std::string>{" ", ""})));
  EXPECT_FALSE(matches_strategy_filter("breakout", breakout));  // names are case-sensitive
}

TEST(DashboardPeriods, GroupingKeys) {
  Trade t = trade(1, "2025-03-05 23:30:00", "", " ES ");
  t.symbol = " ES ";
  t.side = "SELL";
  EXPECT_EQ(trade_symbol_key(t), "ES");
  EXPECT_EQ(trade_weekday_key(t), "Wednesday");
  EXPECT_EQ(trade_side_key(t), "Short");
  const auto windows = metrics::default_session_windows();
  EXPECT_EQ(trade_session_key(t, windows), "Sydney");  // over midnight
  // Equal start and end mean the whole day, so 23:30 falls into the last window. "Off" has equal
  // ends too and comes earlier, but its false flag takes it out.
  std::vector<metrics::SessionWindow> broken = {{"Bad", "9", "10:00", true}, {"Off", "00:00", "00:00", false},
                                                 {"All day", "06:00", "06:00", true}};
  EXPECT_EQ(trade_session_key(t, broken), "All day");

  // A trade without a symbol, side or readable date has no key at all, not an empty one.
  Trade bare = trade(2, "not a date");
  EXPECT_EQ(trade_symbol_key(bare), std::nullopt);
  EXPECT_EQ(trade_weekday_key(bare), std::nullopt);
  EXPECT_EQ(trade_session_key(bare, windows), std::nullopt);
  EXPECT_EQ(trade_side_key(bare), std::nullopt);
}

// The sort must give exactly the order of compare_trades_by_day, stable, whatever the texts:
// day keys and times of every length (past the packed words too), zero bytes inside them,
// bytes above 0x7f, dates without a day key, repeated rows.
TEST(DashboardPeriods, SortByDayMatchesTheComparison) {
  // The explicit lengths, 11 here and 20 below, keep the trailing zero byte that a plain literal
  // would lose. "\xff" stands apart from "2025" because the hex escape would otherwise swallow the
  // digits. The two long texts differ only in their last letter, so comparing a prefix alone would
  // call them equal.
  const std::vector<std::string> days = {"", "2025-03-05", "2025-03-04", "2025-03-05x", "2025-03-0",
                                         std::string("2025-03-05\0", 11), "2025-03-05 and a long tail of text",
                                         "2025-03-05 and a long tail of texu", "\xff" "2025", "4/3/2025"};
  const std::vector<std::string> times = {"", "2025-03-05 09:30:00", "2025-03-05 09:30:00.125", "2025-03-05 09:30",
                                          std::string("2025-03-05 09:30:00\0", 20),
                                          "2025-03-05 09:30:00 plus a note well past the packed words",
                                          "2025-03-05 09:30:00 plus a note well past the packed wordz", "\x80"};
  std::vector<Trade> trades;
  // A fixed seed gives the same records on each run, so a failure can be repeated.
  std::uint32_t seed = 12345;
  auto next = [&](std::size_t n) {
    seed = seed * 1664525u + 1013904223u;
    // The low bits of such a generator repeat after short cycles, so they are shifted out before
    // the remainder is taken.
    return (seed >> 8) % n;
  };
  for (int i = 0; i < 3000; ++i) {
    Trade t;
    t.row_index = static_cast<std::int64_t>(next(400));  // repeats on purpose
    t.day = days[next(days.size())];
    // About a third of the records carry the text in entry_time and the others in date, so the
    // sort has to find its time in either field.
    if (next(3) == 0) t.entry_time = times[next(times.size())];
    else t.date = times[next(times.size())];
    trades.push_back(std::move(t));
  }
  // Pointers are taken only now that trades has stopped growing; an earlier push_back could have
  // moved the records.
  metrics::TradeRefs expected;
  for (const Trade& t : trades) expected.push_back(&t);
  // Copied before expected is sorted, so both sorts start from the same input order and ties can
  // be compared.
  metrics::TradeRefs sorted = expected;
  std::stable_sort(expected.begin(), expected.end(),
                   [](const Trade* a, const Trade* b) { return compare_trades_by_day(*a, *b) < 0; });
  sort_trades_by_day(sorted);
  EXPECT_EQ(sorted, expected);  // the same records, not only equal keys: stability included
  sort_trades_by_day(sorted);
  EXPECT_EQ(sorted, expected);  // a sorted list stays as it is

  // Day by day with each day's trades out of order (accounts imported one after another):
  // the same order, keys past the packed words and keys equal in them included.
  metrics::TradeRefs by_day;
  for (const Trade& t : trades) by_day.push_back(&t);
  // Stable, so records that tie completely keep their order from trades; otherwise the pointers
  // could differ from expected although the keys agree.
  std::stable_sort(by_day.begin(), by_day.end(), [](const Trade* a, const Trade* b) {
    return metrics::trade_day_key(*a) < metrics::trade_day_key(*b);
  });
  sort_trades_by_day(by_day);
  EXPECT_EQ(by_day, expected);
}

}  // namespace
}  // namespace quillmark::core::dashboard
