/*
 * Works out which days a dashboard range covers, which trades fall in them and how the range is
 * worded. resolve_period turns a range and today's date into a period whose two ends both count;
 * previous_period and the label functions then read that period, so they expect one resolved for
 * the same range. period_trades picks by account, strategy and day and returns the order of
 * compare_trades_by_day, which sort_trades_by_day reaches through packed keys.
 * account_strategy_trades keeps the order of its input instead.
 */
#include "core/dashboard/periods.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <array>
#include <cstdint>
#include <vector>

#include "core/calendar_names.h"
#include "core/json.h"
#include "core/metrics/day_key.h"
#include "core/model.h"
#include "core/pnl.h"
#include "core/text.h"
#include "core/trade_journal.h"
#include "core/wall_clock.h"

namespace quillmark::core::dashboard {

namespace {

using std::chrono::days;
using std::chrono::months;
using std::chrono::sys_days;

constexpr std::array<std::string_view, 12> kMonthNames{"January", "February", "March",     "April",   "May",      "June",
                                                       "July",    "August",   "September", "October", "November", "December"};
constexpr std::string_view kDash = " \u2013 ";

// Goes through sys_days because a calendar date has no day arithmetic of its own. Month and year
// ends carry over: 29 February 2024 plus one is 1 March 2024.
Date add_days(Date d, long n) { return Date{sys_days{d} + days{n}}; }

// Monday 0 ... Sunday 6.
unsigned weekday_number(Date d) { return std::chrono::weekday{sys_days{d}}.iso_encoding() - 1; }

Date first_of_month(Date d) { return d.year() / d.month() / 1; }
Date last_of_month(Date d) { return Date{d.year() / d.month() / std::chrono::last}; }

std::string_view month_name(Date d) { return kMonthNames[static_cast<unsigned>(d.month()) - 1]; }
std::string_view short_month(Date d) { return month_name(d).substr(0, 3); }
std::string year_text(Date d) { return std::to_string(static_cast<int>(d.year())); }
std::string day_text(Date d) { return std::to_string(static_cast<unsigned>(d.day())); }

// "%-d %b"
std::string day_month(Date d) { return day_text(d) + " " + std::string(short_month(d)); }
// "%-d %b %Y"
std::string day_month_year(Date d) { return day_month(d) + " " + year_text(d); }

// The date text stands in for a missing entry time, so such a trade still has a fixed place within
// its day. The view points into the trade.
std::string_view time_text(const Trade& t) { return t.entry_time.empty() ? std::string_view(t.date) : t.entry_time; }

}  // namespace

// Missing and blank text get the same refusal, and text that does not parse gets another. `which`
// is put into the message as given.
Result<Date> parse_custom_date(const std::optional<std::string>& text, std::string_view which) {
  std::string_view trimmed = text ? text::trim(*text) : std::string_view();
  if (trimmed.empty()) return invalid("Choose a " + std::string(which) + " date for the custom range");
  auto date = parse_date(trimmed);
  if (!date) return invalid("The custom " + std::string(which) + " date must be a valid date");
  return *date;
}

Result<DashboardPeriod> resolve_period(DashboardRange range, Date today, const std::optional<std::string>& start,
                                       const std::optional<std::string>& end) {
  switch (range) {
    case DashboardRange::All: return DashboardPeriod{};
    case DashboardRange::Day: return DashboardPeriod{today, today};
    // On a Wednesday weekday_number is 2, so the week starts two days back and ends on the Sunday
    // six days after that Monday.
    case DashboardRange::Week: {
      Date monday = add_days(today, -static_cast<long>(weekday_number(today)));
      return DashboardPeriod{monday, add_days(monday, 6)};
    }
    case DashboardRange::Month: return DashboardPeriod{first_of_month(today), last_of_month(today)};
    case DashboardRange::ThreeMonths: {
      // Subtracting from a year and month, not from a full date, carries over the year and cannot
      // land on a day that does not exist: 31 January 2024 gives November 2023, so the period runs
      // from 1 November to 31 January.
      auto first = today.year() / today.month() - months{2};
      return DashboardPeriod{first / 1, last_of_month(today)};
    }
    case DashboardRange::Custom: {
      auto from = parse_custom_date(start, "start");
      if (!from) return fail(std::move(from.error()));
      auto to = parse_custom_date(end, "end");
      if (!to) return fail(std::move(to.error()));
      // Equal dates pass and give a period of one day.
      if (sys_days{*to} < sys_days{*from}) return invalid("Choose a start date on or before the end date");
      return DashboardPeriod{*from, *to};
    }
  }
  return DashboardPeriod{};
}

// The result is sorted and without duplicates, as the binary search in matches_strategy_filter
// requires. Blank names are dropped, so a list of nothing but blanks gives an empty set, which
// lets every strategy through.
StrategySet trimmed_string_set(std::span<const std::string> names) {
  StrategySet set;
  for (const auto& n : names) {
    std::string_view t = text::trim(n);
    if (!t.empty()) set.emplace_back(t);
  }
  std::sort(set.begin(), set.end());
  set.erase(std::unique(set.begin(), set.end()), set.end());
  return set;
}

// The setup is trimmed as the names in the set were, otherwise stray spaces would prevent a match.
// A blank setup is looked up as "__untagged__" and so passes only if that word was chosen or the
// set is empty.
bool matches_strategy_filter(std::string_view setup, const StrategySet& set) {
  if (set.empty()) return true;
  std::string_view t = text::trim(setup);
  return std::binary_search(set.begin(), set.end(), t.empty() ? std::string_view("__untagged__") : t,
                            std::less<>());
}

bool matches_account(const Trade& trade, std::string_view account_id) {
  return account_id == "all" || trade.account == account_id;
}

// The row index settles ties, so trades with the same day and time text still have a definite
// order. DayOrder must give the same answers as this function; a change here needs the matching
// change there.
std::strong_ordering compare_trades_by_day(const Trade& a, const Trade& b) {
  if (auto c = metrics::trade_day_key(a) <=> metrics::trade_day_key(b); c != 0) return c;
  if (auto c = time_text(a) <=> time_text(b); c != 0) return c;
  return a.row_index <=> b.row_index;
}

namespace {

// The ordering of compare_trades_by_day held beside each reference, so that sorting a
// large list compares a few words in one array instead of reading two trade records per
// comparison. Texts are packed big-endian and padded with zero bytes: packed words that
// differ order the texts as bytes do. Equal words with both texts held whole are decided
// by length (the shorter is a prefix of the longer); texts too long to hold fall back to
// the full comparison.
struct DayOrder {
  // Room for 16 bytes of day key and 24 of time text. A key such as "2024-03-05" uses 10 bytes and
  // leaves six zero bytes in the second word.
  static constexpr std::size_t kDayWords = 2, kTimeWords = 3;
  std::uint64_t day[kDayWords];
  std::uint64_t time[kTimeWords];
  std::int64_t row_index;
  const Trade* trade;
  std::uint8_t day_size, time_size;
  bool whole;  // both texts fit their words

  static void pack(std::string_view text, std::uint64_t* words, std::size_t count) {
    unsigned char bytes[8 * std::max(kDayWords, kTimeWords)] = {};
    std::memcpy(bytes, text.data(), std::min(text.size(), count * 8));
    for (std::size_t w = 0; w < count; ++w) {
      std::uint64_t v;
      std::memcpy(&v, bytes + w * 8, 8);
      // The first character must sit in the highest byte for an integer comparison to look at it
      // first. In "2024-03-" and "2025-01-" the fourth character then decides, ahead of the month
      // digits after it.
      words[w] = std::endian::native == std::endian::little ? std::byteswap(v) : v;
    }
  }

  explicit DayOrder(const Trade* t) : row_index(t->row_index), trade(t) {
    std::string_view d = metrics::trade_day_key(*t), x = time_text(*t);
    pack(d, day, kDayWords);
    pack(x, time, kTimeWords);
    whole = d.size() <= kDayWords * 8 && x.size() <= kTimeWords * 8;
    // When both texts fit, the sizes are at most 16 and 24, so eight bits hold them. Otherwise
    // they are not used, as operator< turns to the full comparison first.
    day_size = static_cast<std::uint8_t>(whole ? d.size() : 0);
    time_size = static_cast<std::uint8_t>(whole ? x.size() : 0);
  }

  friend bool operator<(const DayOrder& a, const DayOrder& b) {
    // Even a text that was cut holds its true first 16 bytes, so a difference here is final. Equal
    // words prove nothing about a longer text, which is why the check of `whole` follows before
    // sizes or times are used.
    for (std::size_t w = 0; w < kDayWords; ++w)
      if (a.day[w] != b.day[w]) return a.day[w] < b.day[w];
    if (!a.whole || !b.whole) return compare_trades_by_day(*a.trade, *b.trade) < 0;
    // With equal words the sizes differ only if one text ends in real zero bytes, which look the
    // same as padding.
    if (a.day_size != b.day_size) return a.day_size < b.day_size;
    for (std::size_t w = 0; w < kTimeWords; ++w)
      if (a.time[w] != b.time[w]) return a.time[w] < b.time[w];
    if (a.time_size != b.time_size) return a.time_size < b.time_size;
    return a.row_index < b.row_index;
  }
};

}  // namespace

void sort_trades_by_day(metrics::TradeRefs& trades) {
  std::vector<DayOrder> keyed;
  keyed.reserve(trades.size());
  for (const Trade* t : trades) keyed.emplace_back(t);
  // Lists usually arrive in order already (the stored order is by time), or at least day by
  // day with the trades of a day out of order (several accounts imported one after another).
  // Then only each day's trades are sorted: the packed day words order the days as the whole
  // ordering does, so trades whose words differ are already in place.
  if (!std::is_sorted(keyed.begin(), keyed.end())) {
    // Groups by the packed words, not by the full key. Two long keys that share their first 16
    // bytes fall into one group, and the sort within it still orders them by their whole text.
    auto same_words = [](const DayOrder& a, const DayOrder& b) {
      return std::equal(std::begin(a.day), std::end(a.day), std::begin(b.day));
    };
    auto words_before = [](const DayOrder& a, const DayOrder& b) {
      return std::lexicographical_compare(std::begin(a.day), std::end(a.day), std::begin(b.day), std::end(b.day));
    };
    // Asks only that the packed days never go backwards; trades with equal words may stand in any
    // order.
    if (std::is_sorted(keyed.begin(), keyed.end(), words_before)) {
      // Each round takes one run of equal words: A A B B B is sorted as A A and then B B B. Since
      // `to` starts one past `from`, a run is never empty and the loop moves on.
      for (auto from = keyed.begin(); from != keyed.end();) {
        auto to = from + 1;
        while (to != keyed.end() && same_words(*from, *to)) ++to;
        std::stable_sort(from, to);
        from = to;
      }
    } else {
      std::stable_sort(keyed.begin(), keyed.end());
    }
  }
  // Only the pointers are rearranged, within the caller's list; the trade records stay where they
  // are.
  for (std::size_t i = 0; i < keyed.size(); ++i) trades[i] = keyed[i].trade;
}

// Either bound may be absent, and a trade on the start or end day itself is kept. The result
// points into `trades`, so that storage must outlive it and must not move.
metrics::TradeRefs period_trades(std::span<const Trade> trades, std::string_view account_id, const StrategySet& set,
                                 std::optional<Date> start, std::optional<Date> end) {
  metrics::TradeRefs out;
  for (const Trade& t : trades) {
    if (!matches_account(t, account_id) || !matches_strategy_filter(t.setup, set)) continue;
    auto day = metrics::trade_day_date(t);
    // A trade without a readable day is dropped even when both bounds are open, so an all-time
    // list can be shorter than that of account_strategy_trades.
    if (!day) continue;
    if (start && sys_days{*day} < sys_days{*start}) continue;
    if (end && sys_days{*day} > sys_days{*end}) continue;
    out.push_back(&t);
  }
  sort_trades_by_day(out);
  return out;
}

metrics::TradeRefs account_strategy_trades(std::span<const Trade> trades, std::string_view account_id,
                                           const StrategySet& set) {
  metrics::TradeRefs out;
  for (const Trade& t : trades)
    if (matches_account(t, account_id) && matches_strategy_filter(t.setup, set)) out.push_back(&t);
  return out;
}

// The year is written once when both ends share it: "5 Mar – 9 Mar 2024", but "30 Dec 2024 – 2 Jan
// 2025". A single day is written as one date.
std::string date_span_label(Date start, Date end) {
  if (start == end) return day_month_year(start);
  if (start.year() == end.year()) return day_month(start) + std::string(kDash) + day_month_year(end);
  return day_month_year(start) + std::string(kDash) + day_month_year(end);
}

std::string filter_period_label(DashboardRange range, const DashboardPeriod& period) {
  // Both ends are read below, so a period open on either side takes the all-time label whatever
  // the range.
  if (!period.start || !period.end) return "All time";
  Date start = *period.start, end = *period.end;
  switch (range) {
    case DashboardRange::Day:
      return "Today, " + std::string(kWeekdayNames[weekday_number(start)].substr(0, 3)) + " " + day_month_year(start);
    case DashboardRange::Week: return "This week, " + date_span_label(start, end);
    case DashboardRange::Month: return std::string(month_name(start)) + " " + year_text(start);
    case DashboardRange::ThreeMonths:
      return std::string(short_month(start)) + std::string(kDash) + std::string(short_month(end)) + " " + year_text(end);
    case DashboardRange::Custom: return date_span_label(start, end);
    case DashboardRange::All: break;
  }
  return "All time";
}

ComparisonWords comparison_words(DashboardRange range, const DashboardPeriod& period) {
  switch (range) {
    // No words for an earlier period, in line with previous_period, which finds none for this
    // range; write_comparison_words then writes null.
    case DashboardRange::All: return {"all time", std::nullopt, "period"};
    case DashboardRange::Day: return {"today", "yesterday", "day"};
    case DashboardRange::Week: return {"this week", "last week", "week"};
    case DashboardRange::Month: return {"this month", "last month", "month"};
    case DashboardRange::ThreeMonths: return {"the last 3 months", "the 3 months before", "period"};
    case DashboardRange::Custom: {
      std::string current = period.start && period.end ? date_span_label(*period.start, *period.end) : "all time";
      return {std::move(current), "the previous period", "period"};
    }
  }
  return {"all time", std::nullopt, "period"};
}

void write_comparison_words(json::Writer& out, const ComparisonWords& words) {
  out.begin_object();
  out.key("current").string(words.current);
  out.key("previous");
  if (words.previous) out.string(*words.previous);
  else out.null();
  out.key("unit").string(words.unit);
  out.end_object();
}

// Gives the period that ends the day before this one starts, so the two never overlap and leave no
// gap.
std::optional<DashboardPeriod> previous_period(DashboardRange range, const DashboardPeriod& period) {
  if (range == DashboardRange::All || !period.start || !period.end) return std::nullopt;
  Date start = *period.start, end = *period.end;
  Date before = add_days(start, -1);
  switch (range) {
    case DashboardRange::Day: return DashboardPeriod{before, before};
    case DashboardRange::Week: return DashboardPeriod{add_days(start, -7), add_days(end, -7)};
    // Ending on the day before the start spares any reckoning of month lengths: for March 2024
    // this gives 1 to 29 February.
    case DashboardRange::Month: return DashboardPeriod{(start.year() / start.month() - months{1}) / 1, before};
    case DashboardRange::ThreeMonths: return DashboardPeriod{(start.year() / start.month() - months{3}) / 1, before};
    case DashboardRange::Custom: {
      // Both ends count, hence the plus one: 10 to 14 March is five days, so the period before is
      // 5 to 9 March.
      long length = (sys_days{end} - sys_days{start}).count() + 1;
      return DashboardPeriod{add_days(start, -length), before};
    }
    case DashboardRange::All: break;
  }
  return std::nullopt;
}

// Trimming is the only change made, so symbols that differ in case give different keys.
std::optional<std::string> trade_symbol_key(const Trade& trade) {
  std::string_view s = text::trim(trade.symbol);
  if (s.empty()) return std::nullopt;
  return std::string(s);
}

// The names are indexed from Monday as 0: 5 March 2024 is a Tuesday, so it takes index 1.
std::optional<std::string> trade_weekday_key(const Trade& trade) {
  auto d = metrics::trade_day_date(trade);
  if (!d) return std::nullopt;
  return std::string(kWeekdayNames[weekday_number(*d)]);
}

// There is no key when the trade has no readable time of day, and none when that time lies in no
// window. The index found refers to the same `windows`, so the name is taken from there.
std::optional<std::string> trade_session_key(const Trade& trade, std::span<const metrics::SessionWindow> windows) {
  auto time = trade_time_of_day(trade);
  if (!time) return std::nullopt;
  auto w = metrics::window_holding(windows, *time);
  if (!w) return std::nullopt;
  return windows[*w].name;
}

// An empty result of normalize_side is treated as having no side, so an empty key is never
// returned.
std::optional<std::string> trade_side_key(const Trade& trade) {
  std::string_view side = normalize_side(trade.side);
  if (side.empty()) return std::nullopt;
  return std::string(side);
}

}  // namespace quillmark::core::dashboard
