/*
 * Checks how trading session windows are read from settings and how trades are grouped by session,
 * hour and weekday. Helpers build winning trades at given times, run time_session_stats into a
 * string and parse it back, so the checks see the JSON as written. A trade goes to the first
 * enabled window that holds its time, or else to the outside group. A trade with no time skips
 * sessions and hours but can still count by weekday.
 */
#include "core/metrics/sessions.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json.h"
#include "core/model.h"

namespace bj = boost::json;
using namespace quillmark::core;
using namespace quillmark::core::metrics;

namespace {

Trade at(std::string when, double pnl = 10) {
  Trade t;
  t.side = "Long";
  t.net_pnl = pnl;
  t.entry_time = std::move(when);
  return t;
}

// Each trade needs a P&L, since it is read without a check. The pairs point into the trades, which
// live until the call is done.
bj::object stats(const std::vector<Trade>& trades, const std::vector<SessionWindow>& windows) {
  std::vector<TradePnl> pairs;
  for (const auto& t : trades) pairs.push_back({&t, *t.net_pnl});
  std::string text;
  json::Writer out(text);
  time_session_stats(out, pairs, windows);
  return json::parse(text)->as_object();
}

std::vector<std::string> names(const std::vector<SessionWindow>& windows) {
  std::vector<std::string> out;
  for (const auto& w : windows) out.push_back(w.name);
  return out;
}

// Number of trades each listed session (then the outside group) received.
std::vector<std::int64_t> placed(const bj::object& s) {
  // Disabled windows have no row here, so positions follow the enabled windows and not the full
  // list.
  std::vector<std::int64_t> out;
  for (const auto& row : s.at("sessions").as_array()) out.push_back(row.at("trades").as_int64());
  out.push_back(s.at("outside").at("trades").as_int64());
  return out;
}

}  // namespace

TEST(SessionWindows, ReadsStoredListsOrFallsBackToDefaults) {
  const std::vector<std::string> defaults{"Sydney", "Asia", "London", "New York"};
  struct Case {
    const char* stored;  // nullptr: no setting
    std::vector<std::string> names;
  };
  // One bad entry drops the whole list, even when another is fine, as with Open and Late. Array
  // entries are name, start, end and an optional switch; a fifth element is refused, while an
  // unknown object member is ignored. Asia, London and New York with those exact names in that
  // order gain Sydney, but a new order or a lower-case name keeps the list as it is.
  const Case cases[] = {
      {nullptr, defaults},
      {R"([])", defaults},
      {R"("Asia")", defaults},
      {R"([{"name":"Asia","start":"00:00","end":"08:00"},{"name":"London","start":"08:00","end":"13:00"},
          {"name":"New York","start":"13:00","end":"22:00"}])",
       defaults},
      {R"([{"name":"London","start":"08:00","end":"13:00"},{"name":"Asia","start":"00:00","end":"08:00"},
          {"name":"New York","start":"13:00","end":"22:00"}])",
       {"London", "Asia", "New York"}},
      {R"([["asia","00:00","08:00"],["London","08:00","13:00"],["New York","13:00","22:00",false]])",
       {"asia", "London", "New York"}},
      {R"([{"name":"Open","start":" 9:30 ","end":"11:00","enabled":false,"color":"red"}])", {"Open"}},
      {R"([{"name":"Open","start":"25:00","end":"11:00"},{"name":"Late","start":"15:00","end":"16:00"}])", defaults},
      {R"([{"name":"  ","start":"09:00","end":"11:00"}])", defaults},
      {R"([{"name":"Open","start":"09:00"}])", defaults},
      {R"([{"name":"Open","start":"09:00","end":"10:00","enabled":"yes"}])", defaults},
      {R"([["Open","09:00","10:00",true,"x"]])", defaults},
      {R"([["Open","09:00"]])", defaults},
      {R"([{"name":"Open","start":"9:30:00","end":"10:00"}])", defaults},
  };
  for (const auto& c : cases) {
    std::optional<bj::value> stored;
    if (c.stored) stored = *json::parse(c.stored);
    // A null pointer stands for a setting that was never stored.
    EXPECT_EQ(names(read_session_windows(stored ? &*stored : nullptr)), c.names) << (c.stored ? c.stored : "none");
  }
}

TEST(SessionWindows, KeepsStoredTimesAndSwitches) {
  auto stored = json::parse(R"([["Asia"," 01:00","08:00",false],["London","08:00","13:00"],
                                ["New York","13:00","22:00"]])");
  auto windows = read_session_windows(&*stored);
  ASSERT_EQ(windows.size(), 4u);
  // Sydney is put in front with its own default times, though the stored Asia start differs from
  // the default, so the names alone decide.
  EXPECT_EQ(windows[0], (SessionWindow{"Sydney", "22:00", "07:00", true}));
  // The stored text is kept as it was, leading space included; trimming happens only when the time
  // is read.
  EXPECT_EQ(windows[1], (SessionWindow{"Asia", " 01:00", "08:00", false}));
  // An array entry without a fourth element counts as switched on.
  EXPECT_EQ(windows[2].enabled, true);
}

// Sydney wraps past midnight and takes 23:30, 06:30 and 22:00. Starts are included and ends are
// not: 07:59:59 is still Asia, 08:00 is London and 13:00 is New York.
TEST(TimeSessionStats, PlacesTradesInTheFirstWindowThatHoldsThem) {
  auto s = stats({at("2024-03-04 23:30:00"), at("2024-03-05 06:30"), at("2024-03-05 22:00:00"),
                  at("2024-03-05 08:00:00"), at("2024-03-05 13:00:00"), at("2024-03-05 07:59:59")},
                 default_session_windows());
  // Sydney takes 06:30 although Asia holds it too.
  EXPECT_EQ(placed(s), (std::vector<std::int64_t>{3, 1, 1, 1, 0}));
  const auto& sydney = s.at("sessions").at(0).as_object();
  // With no losing trade there is nothing to divide by, so profitFactor is null and noLosses tells
  // this apart from an empty group.
  EXPECT_EQ(json::to_string(sydney),
            R"({"trades":3,"wins":3,"losses":0,"breakeven":0,"pnl":30.0,"winRate":100.0,"profitFactor":null,)"
            R"("noLosses":true,"avgWin":10.0,"avgLoss":null,"name":"Sydney","start":"22:00","end":"07:00"})");
  EXPECT_EQ(s.at("hours").at(6).at("trades").as_int64(), 1);
  EXPECT_EQ(s.at("hours").at(6).at("hour").as_int64(), 6);
  EXPECT_EQ(s.at("hours").at(7).at("trades").as_int64(), 1);
  // 2024-03-04 was a Monday.
  EXPECT_EQ(s.at("weekdays").at(0).at("trades").as_int64(), 1);
  // Weekdays go by the calendar date of the trade, so 23:30 on Monday stays on Monday although its
  // session runs into Tuesday.
  EXPECT_EQ(s.at("weekdays").at(1).at("trades").as_int64(), 5);
  EXPECT_EQ(s.at("weekdays").at(1).at("day").as_string(), "Tue");
}

TEST(TimeSessionStats, DisabledWindowsOnlyListed) {
  auto windows = default_session_windows();
  windows[0].enabled = false;
  windows.push_back({"All day", "09:00", "09:00", false});
  auto s = stats({at("2024-03-05 06:30:00"), at("2024-03-05 22:30:00")}, windows);
  // With Sydney off, 06:30 falls to Asia and 22:30 to no window. The disabled all-day window would
  // have held both, so it must take none.
  EXPECT_EQ(placed(s), (std::vector<std::int64_t>{1, 0, 0, 1}));
  // Sessions lists the three enabled windows, while windows returns all five, switched off or not.
  EXPECT_EQ(s.at("sessions").as_array().size(), 3u);
  EXPECT_EQ(s.at("windows").as_array().size(), 5u);
  EXPECT_EQ(json::to_string(s.at("windows").at(0)), R"({"name":"Sydney","start":"22:00","end":"07:00","enabled":false})");

  // A window from a time to the same time holds the whole day.
  auto all_day = stats({at("2024-03-05 03:00:00"), at("2024-03-05 09:00:00")}, {{"All day", "09:00", "09:00", true}});
  EXPECT_EQ(placed(all_day), (std::vector<std::int64_t>{2, 0}));
  // Windows whose times do not read take no trade.
  auto unreadable = stats({at("2024-03-05 03:00:00")}, {{"Bad", "x", "09:00", true}});
  // The trade is not lost: it lands in the outside group.
  EXPECT_EQ(placed(unreadable), (std::vector<std::int64_t>{0, 1}));
}

TEST(TimeSessionStats, TradesWithoutTimeCountOnlyByWeekday) {
  Trade dated = at("");
  dated.date = "2024-03-09";
  Trade manual = at("2024-03-10 00:00:00");
  // A manual source makes midnight mean that no time is known, so this trade joins those without
  // time.
  manual.pnl_source = "manual-net";
  Trade undated = at("someday");
  auto s = stats({dated, manual, undated}, default_session_windows());
  // The count includes the trade whose text is no date at all, though that one reaches no weekday
  // either.
  EXPECT_EQ(s.at("withoutTime").as_int64(), 3);
  // The last zero matters: a trade without a time is not counted as outside the sessions.
  EXPECT_EQ(placed(s), (std::vector<std::int64_t>{0, 0, 0, 0, 0}));
  EXPECT_EQ(s.at("weekdays").at(5).at("trades").as_int64(), 1);  // Saturday
  EXPECT_EQ(s.at("weekdays").at(6).at("trades").as_int64(), 1);  // Sunday
  std::int64_t hours = 0;
  for (const auto& h : s.at("hours").as_array()) hours += h.at("trades").as_int64();
  EXPECT_EQ(hours, 0);
}

// Hours, weekdays and sessions keep their full length with no trades, so a reader can index them
// without checking. Rates and averages are null because there is nothing to divide by, while sums
// are 0.0.
TEST(TimeSessionStats, EmptyListKeepsEveryBucket) {
  auto s = stats({}, default_session_windows());
  EXPECT_EQ(s.at("hours").as_array().size(), 24u);
  EXPECT_EQ(s.at("hours").at(23).at("hour").as_int64(), 23);
  EXPECT_EQ(s.at("weekdays").as_array().size(), 7u);
  EXPECT_EQ(s.at("weekdays").at(6).at("day").as_string(), "Sun");
  EXPECT_EQ(s.at("sessions").as_array().size(), 4u);
  EXPECT_EQ(json::to_string(s.at("outside")),
            R"({"trades":0,"wins":0,"losses":0,"breakeven":0,"pnl":0.0,"winRate":null,"profitFactor":null,)"
            R"("noLosses":false,"avgWin":null,"avgLoss":null})");
  EXPECT_EQ(s.at("withoutTime").as_int64(), 0);
}
