#include "core/rules/evaluation.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "core/json.h"
#include "core/model.h"
#include "core/rules/json_forms.h"
#include "testing/rule_fixtures.h"

using namespace quillmark::core;
using quillmark::fixtures::local_time;
using quillmark::fixtures::make_rule;
using quillmark::fixtures::rule_removal;
using quillmark::fixtures::rule_trade;
using quillmark::fixtures::rule_version;

namespace {

// "kind day #row value limit" for each violation, in order.
std::vector<std::string> brief(const AccountRuleStatus& s) {
  std::vector<std::string> out;
  for (const auto& v : s.violations) {
    auto o = rule_violation_to_value(v);
    out.push_back(v.kind + " " + v.date + " #" + std::to_string(v.row_index) + " " + json::to_string(o["value"]) + " " +
                  json::to_string(o["limit"]));
  }
  return out;
}

AccountRuleStatus evaluate(const std::vector<Trade>& trades, const std::vector<RuleVersion>& versions,
                           const char* now = "2024-03-05 20:00:00", std::optional<double> balance = 50'000,
                           AccountRuleSettings settings = {}) {
  return evaluate_account_rules("a", trades, balance, settings, versions, local_time(now));
}

}  // namespace

TEST(RuleEvaluation, DailyLossCountsEveryTradeBeyondTheLimit) {
  std::vector<Trade> trades{rule_trade(1, "a", -300, "2024-03-05 09:31:00", "2024-03-05 09:40:00"),
                            rule_trade(2, "a", -250, "2024-03-05 10:00:00", "2024-03-05 10:05:00"),
                            rule_trade(3, "a", -100, "2024-03-05 11:00:00", "2024-03-05 11:30:00")};
  for (auto& t : trades) t.day = "2024-03-05";
  auto s = evaluate(trades, {rule_version("2024-01-01", make_rule("dailyLossLimit", 500))});
  ASSERT_EQ(s.violations.size(), 2u);
  EXPECT_EQ(json::to_string(rule_violation_to_value(s.violations[0])),
            R"({"date":"2024-03-05","linkDate":"2024-03-05","kind":"dailyLossLimit","severity":"hard","rowIndex":2,)"
            R"("value":-550.0,"limit":-500.0,"symbol":"ES"})");
  EXPECT_EQ(brief(s)[1], "dailyLossLimit 2024-03-05 #3 -650.0 -500.0");
}

TEST(RuleEvaluation, DrawdownFloorsByMode) {
  // +2,500 one day, then -2,100 and -500 the next: the equity runs 52,500, 50,400, 49,900.
  const std::vector<Trade> two_days{rule_trade(1, "a", 2500, "2024-03-04 10:00:00"),
                                    rule_trade(2, "a", -2100, "2024-03-05 10:00:00"),
                                    rule_trade(3, "a", -500, "2024-03-05 11:00:00")};
  std::vector<Trade> one_day = two_days;
  one_day[0].entry_time = one_day[0].date = "2024-03-05 09:00:00";
  struct Case {
    const char* mode;
    std::vector<std::string> two_days, one_day;
  };
  const Case cases[] = {
      {"static", {}, {}},
      {"trailing",
       {"maxDrawdown 2024-03-05 #2 50400.0 51500.0", "maxDrawdown 2024-03-05 #3 49900.0 51500.0"},
       {"maxDrawdown 2024-03-05 #2 50400.0 51500.0", "maxDrawdown 2024-03-05 #3 49900.0 51500.0"}},
      {"sideways",
       {"maxDrawdown 2024-03-05 #2 50400.0 51500.0", "maxDrawdown 2024-03-05 #3 49900.0 51500.0"},
       {"maxDrawdown 2024-03-05 #2 50400.0 51500.0", "maxDrawdown 2024-03-05 #3 49900.0 51500.0"}},
      {"trailingUntilBuffer",
       {"maxDrawdown 2024-03-05 #2 50400.0 50500.0", "maxDrawdown 2024-03-05 #3 49900.0 50500.0"},
       {"maxDrawdown 2024-03-05 #2 50400.0 50500.0", "maxDrawdown 2024-03-05 #3 49900.0 50500.0"}},
      {"trailingUntilBreakeven", {"maxDrawdown 2024-03-05 #3 49900.0 50000.0"}, {"maxDrawdown 2024-03-05 #3 49900.0 50000.0"}},
      // A rise today moves no end-of-day floor until the day is over.
      {"eodTrailing", {"maxDrawdown 2024-03-05 #2 50400.0 51500.0", "maxDrawdown 2024-03-05 #3 49900.0 51500.0"}, {}},
      {"eodTrailingUntilBuffer",
       {"maxDrawdown 2024-03-05 #2 50400.0 50500.0", "maxDrawdown 2024-03-05 #3 49900.0 50500.0"},
       {}},
  };
  for (const auto& c : cases) {
    Rule rule = make_rule("maxDrawdown", 1000);
    rule.mode = c.mode;
    rule.buffer = 500;
    EXPECT_EQ(brief(evaluate(two_days, {rule_version("0000-01-01", rule)})), c.two_days) << c.mode;
    EXPECT_EQ(brief(evaluate(one_day, {rule_version("0000-01-01", rule)})), c.one_day) << c.mode;
  }

  // Static from the balance: 49,000, whatever the peak.
  Rule stat = make_rule("maxDrawdown", 1000);
  stat.mode = "static";
  std::vector<Trade> deep = two_days;
  deep.push_back(rule_trade(4, "a", -1000, "2024-03-05 12:00:00"));
  EXPECT_EQ(brief(evaluate(deep, {rule_version("0000-01-01", stat)})),
            std::vector<std::string>{"maxDrawdown 2024-03-05 #4 48900.0 49000.0"});

  // A percent limit needs a usable balance: none, 0 or a negative one count as absent.
  Rule percent = make_rule("maxDrawdown", 2);
  percent.unit = "percent";
  for (std::optional<double> balance : {std::optional<double>(), std::optional<double>(0.0), std::optional<double>(-5.0)})
    EXPECT_TRUE(evaluate(deep, {rule_version("0000-01-01", percent)}, "2024-03-05 20:00:00", balance).violations.empty());
  EXPECT_EQ(brief(evaluate(two_days, {rule_version("0000-01-01", percent)})).size(), 2u);
}

TEST(RuleEvaluation, CountsByEntryDay) {
  // Losses in a row within one trading day: a breakeven keeps the run, a win ends it, a new
  // day starts again.
  std::vector<Trade> run{rule_trade(1, "a", -10, "2024-03-04 09:00:00"), rule_trade(2, "a", -10, "2024-03-04 09:10:00"),
                         rule_trade(3, "a", 0, "2024-03-04 09:20:00"),   rule_trade(4, "a", 25, "2024-03-04 09:30:00"),
                         rule_trade(5, "a", -10, "2024-03-04 09:40:00"), rule_trade(6, "a", -10, "2024-03-05 09:00:00")};
  EXPECT_EQ(brief(evaluate(run, {rule_version("0000-01-01", make_rule("lossStreak", 2))})),
            (std::vector<std::string>{"lossStreak 2024-03-04 #2 2.0 2.0", "lossStreak 2024-03-04 #3 2.0 2.0"}));

  // Trades per day by entry: the one entered late on the 4th and closed on the 5th counts
  // on the 4th.
  std::vector<Trade> busy;
  for (int i = 1; i <= 5; ++i)
    busy.push_back(rule_trade(i, "a", 5, "2024-03-05 0" + std::to_string(i) + ":00:00"));
  busy.push_back(rule_trade(6, "a", 5, "2024-03-04 23:00:00", "2024-03-05 00:30:00"));
  // An entry time that does not read leaves the trade out of the counts (its date is not
  // consulted), though it still counts for money rules by its closing time.
  busy.push_back(rule_trade(7, "a", 5, "yesterday", "2024-03-05 09:00:00"));
  busy.back().date = "2024-03-05 08:00:00";
  EXPECT_EQ(brief(evaluate(busy, {rule_version("0000-01-01", make_rule("maxTradesPerDay", 3))})),
            (std::vector<std::string>{"maxTradesPerDay 2024-03-05 #4 4.0 3.0", "maxTradesPerDay 2024-03-05 #5 5.0 3.0"}));
}

TEST(RuleEvaluation, TradingHoursOverMidnight) {
  Rule hours = make_rule("tradingHours", 1);
  hours.windows = {{"22:00", "02:00"}};
  std::vector<Trade> trades{rule_trade(1, "a", 5, "2024-03-04 23:15:00"), rule_trade(2, "a", 5, "2024-03-05 01:59:59.9"),
                            rule_trade(3, "a", 5, "2024-03-05 02:00:00"), rule_trade(4, "a", 5, "2024-03-05 21:59")};
  EXPECT_EQ(brief(evaluate(trades, {rule_version("0000-01-01", hours)})),
            (std::vector<std::string>{R"(tradingHours 2024-03-05 #3 "02:00" 0.0)",
                                      R"(tradingHours 2024-03-05 #4 "21:59" 0.0)"}));
  hours.windows = {{"09:30", "bad"}};  // an unreadable edge is midnight: 09:30 to the end of the day
  EXPECT_EQ(brief(evaluate(trades, {rule_version("0000-01-01", hours)})),
            (std::vector<std::string>{R"(tradingHours 2024-03-05 #2 "01:59" 0.0)",
                                      R"(tradingHours 2024-03-05 #3 "02:00" 0.0)"}));
  hours.windows.clear();
  EXPECT_EQ(brief(evaluate(trades, {rule_version("0000-01-01", hours)})).size(), 4u);
}

TEST(RuleEvaluation, WhichTradesCountAndOnWhichDay) {
  const Rule per_trade = make_rule("maxLossPerTrade", 100);
  std::vector<Trade> trades{
      rule_trade(1, "b", -500, "2024-03-05 10:00:00"),                         // another account
      rule_trade(2, "a", -500, "yesterday"),                                   // no readable time
      rule_trade(3, "a", -500, "2024-03-05 10:00:00", "soon"),                 // unreadable close
      rule_trade(4, "a", -500, "2024-03-04 16:00:00", "2024-03-05 01:30:00"),  // 17:00 start: the 5th
      rule_trade(5, "a", -500, "2024-03-05 17:10:00", "2024-03-05 18:00:00"),  // the 6th
      rule_trade(6, "A", -500, "2024-03-05 10:00:00"),
  };
  trades[1].date = "";
  Trade unresolved = rule_trade(7, "a", 0, "2024-03-05 10:00:00");
  unresolved.net_pnl.reset();
  trades.push_back(unresolved);
  AccountRuleSettings settings{"17:00", "none", ""};
  EXPECT_EQ(brief(evaluate(trades, {rule_version("0000-01-01", per_trade)}, "2024-03-05 20:00:00", 50'000, settings)),
            (std::vector<std::string>{"maxLossPerTrade 2024-03-05 #4 -500.0 -100.0",
                                      "maxLossPerTrade 2024-03-06 #5 -500.0 -100.0"}));

  // A date alone is midnight: with a 09:30 start it belongs to the day before.
  Trade dated = rule_trade(8, "a", -500, "");
  dated.date = "2024-03-05";
  settings.trading_day_start = "09:30";
  EXPECT_EQ(brief(evaluate({dated}, {rule_version("0000-01-01", per_trade)}, "2024-03-05 20:00:00", 50'000, settings)),
            std::vector<std::string>{"maxLossPerTrade 2024-03-04 #8 -500.0 -100.0"});

  // A reset keeps the reset day's trades and drops the ones before it.
  std::vector<Trade> around{rule_trade(1, "a", -500, "2024-03-04 23:59:59"), rule_trade(2, "a", -500, "2024-03-05 00:00:00")};
  EXPECT_EQ(brief(evaluate(around, {rule_version("0000-01-01", per_trade)}, "2024-03-05 20:00:00", 50'000,
                           AccountRuleSettings{"00:00", "none", "2024-03-05"})),
            std::vector<std::string>{"maxLossPerTrade 2024-03-05 #2 -500.0 -100.0"});

  // Each trade answers to the version of its own day.
  EXPECT_EQ(brief(evaluate(around,
                           {rule_version("2024-03-05", per_trade), rule_version("2024-01-01", make_rule("maxLossPerTrade", 600))})),
            std::vector<std::string>{"maxLossPerTrade 2024-03-05 #2 -500.0 -100.0"});
}

TEST(RuleEvaluation, NothingInForceTodayGivesTheEmptyResult) {
  std::vector<Trade> trades{rule_trade(1, "a", -900, "2024-03-04 10:00:00")};
  const Rule daily = make_rule("dailyLossLimit", 500);
  for (const auto& versions : {std::vector<RuleVersion>{},
                               std::vector<RuleVersion>{rule_version("2024-03-06", daily)},
                               std::vector<RuleVersion>{rule_version("2024-01-01", daily),
                                                        rule_removal("dailyLossLimit", "2024-03-05")}}) {
    auto s = evaluate(trades, versions);
    EXPECT_FALSE(s.status);
    EXPECT_TRUE(s.rules.empty());
    EXPECT_TRUE(s.violations.empty());
    EXPECT_EQ(s.versions, versions);
  }
}

TEST(RuleEvaluation, RuleBreaksOfChosenRowsFollowTheViolations) {
  // Losses on two days against a daily loss limit, trades per day, a goal-severity streak
  // and trading hours: the breaks of the chosen rows are the non-goal violations of those
  // rows, in the same order.
  std::vector<Trade> trades;
  for (int i = 1; i <= 8; ++i)
    trades.push_back(rule_trade(i, "a", -200, (i <= 4 ? "2024-03-04 0" : "2024-03-05 0") + std::to_string(i) + ":30:00"));
  Rule hours = make_rule("tradingHours", 1);
  hours.windows = {{"03:00", "07:00"}};
  const std::vector<RuleVersion> versions{rule_version("0000-01-01", make_rule("dailyLossLimit", 500)),
                                          rule_version("0000-01-01", make_rule("maxTradesPerDay", 2)),
                                          rule_version("0000-01-01", make_rule("lossStreak", 2, "goal")),
                                          rule_version("0000-01-01", hours)};
  const auto status = evaluate(trades, versions);
  const std::vector<std::int64_t> rows{3, 4, 8};
  std::vector<RuleBreak> want;
  for (const auto& v : status.violations)
    if (v.severity != "goal" && std::find(rows.begin(), rows.end(), v.row_index) != rows.end())
      want.push_back({v.row_index, v.kind});
  std::vector<RuleBreak> got;
  collect_rule_breaks("a", trades, 50'000, {}, versions, local_time("2024-03-05 20:00:00"), rows, got);
  EXPECT_EQ(got, want);
  ASSERT_EQ(got.size(), 7u);
  EXPECT_EQ(got.front(), (RuleBreak{3, "dailyLossLimit"}));
  EXPECT_EQ(got.back(), (RuleBreak{8, "tradingHours"}));

  got.clear();
  collect_rule_breaks("a", trades, 50'000, {}, versions, local_time("2024-03-05 20:00:00"), {}, got);
  EXPECT_TRUE(got.empty());
}
