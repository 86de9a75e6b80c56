/*
 * Runs evaluate_account_rules on small trade lists, turns the result into JSON and compares the
 * status word and the rule entries as exact text. The evaluation time is fixed, so trades built by
 * today() fall on the evaluated day and those dated 2024-03-04 on the day before. The status word
 * covers more than today's figures: an earlier violation can leave it breached while the rule's
 * entry shows nothing used.
 */
#include "core/rules/status.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include "core/json.h"
#include "core/model.h"
#include "core/rules/evaluation.h"
#include "testing/rule_fixtures.h"

namespace bj = boost::json;
using namespace quillmark::core;
using quillmark::fixtures::local_time;
using quillmark::fixtures::make_rule;
using quillmark::fixtures::rule_removal;
using quillmark::fixtures::rule_trade;
using quillmark::fixtures::rule_version;

namespace {

// The account id "a" must match the one on the trades. The defaults give a balance of 50,000 and a
// trading day that starts at midnight, so calendar days and trading days agree here.
bj::object status_of(const std::vector<Trade>& trades, const std::vector<RuleVersion>& versions,
                     std::optional<double> balance = 50'000, AccountRuleSettings settings = {}) {
  return rule_status_to_json(
      evaluate_account_rules("a", trades, balance, settings, versions, local_time("2024-03-05 20:00:00")));
}

// Leaves out the nested rule object to keep the expected text short. Members keep their order in a
// Boost.JSON object, so the comparison also fixes the order in which they are written.
std::string entry(const bj::object& status, std::size_t i) {
  bj::object e;
  for (const auto& m : status.at("rules").as_array().at(i).as_object())
    if (m.key() != "rule") e.emplace(m.key(), m.value());
  return json::to_string(e);
}

// Ids count up from 1 and the trades lie five minutes apart from 10:00, in the order of the list,
// which matters for running totals and streaks. Up to twelve values fit, since a thirteenth would
// need minute 60.
std::vector<Trade> today(std::initializer_list<double> pnls) {
  std::vector<Trade> out;
  int minute = 0;
  for (double p : pnls) {
    out.push_back(rule_trade(static_cast<std::int64_t>(out.size() + 1), "a", p,
                             "2024-03-05 10:" + std::string(minute < 10 ? "0" : "") + std::to_string(minute) + ":00"));
    minute += 5;
  }
  return out;
}

}  // namespace

TEST(RuleStatus, NoRuleInForce) {
  // Without a rule the status is null rather than "onTrack", even after a loss of 900, and the
  // settings still appear with their defaults.
  EXPECT_EQ(json::to_string(status_of(today({-900}), {})),
            R"({"accountId":"a","status":null,"rules":[],"violations":[],"versions":[],)"
            R"("settings":{"tradingDayStart":"00:00","stage":"none","resetFrom":""}})");
}

TEST(RuleStatus, DailyLossUsesTheDeepestPointOfToday) {
  const auto daily = rule_version("2024-01-01", make_rule("dailyLossLimit", 500));
  // The running total goes to -200 and then back to -150. The deepest point counts, so 200 of 500
  // is used, which is 40%.
  auto s = status_of(today({-200, 50}), {daily});
  EXPECT_EQ(s.at("status"), "onTrack");
  // The rule object is checked in full here, because entry() drops it everywhere else.
  EXPECT_EQ(json::to_string(s.at("rules").as_array().at(0).as_object().at("rule")),
            R"({"kind":"dailyLossLimit","limit":500.0,"unit":"amount","severity":"hard","mode":"","windows":[],"buffer":0.0})");
  EXPECT_EQ(entry(s, 0), R"({"kind":"dailyLossLimit","used":200.0,"limit":500.0,"progress":40.0,"breached":false})");

  // The total falls through -300 and -550 to -650. That is 130% of the limit, but progress stops
  // at 100.
  s = status_of(today({-300, -250, -100}), {daily});
  EXPECT_EQ(s.at("status"), "breached");
  EXPECT_EQ(entry(s, 0), R"({"kind":"dailyLossLimit","used":650.0,"limit":500.0,"progress":100.0,"breached":true})");

  // Yesterday's loss leaves nothing used today.
  s = status_of({rule_trade(1, "a", -450, "2024-03-04 10:00:00")}, {daily});
  EXPECT_EQ(s.at("status"), "onTrack");
  EXPECT_EQ(entry(s, 0), R"({"kind":"dailyLossLimit","used":0.0,"limit":500.0,"progress":0.0,"breached":false})");
}

TEST(RuleStatus, EntriesAndStatusWords) {
  // These helpers take the rule by value and change one field of the copy, so make_rule needs no
  // extra arguments for the rarer settings.
  auto percent = [](Rule r) {
    r.unit = "percent";
    return r;
  };
  // The window closes at 09:30 and trades from today() start at 10:00, so they fall outside it.
  auto windows = [](Rule r) {
    r.windows = {{"09:00", "09:30"}};
    return r;
  };
  auto mode = [](Rule r, const char* m) {
    r.mode = m;
    return r;
  };
  // Four trades against a limit of five make 80%, which is already enough for "nearLimit".
  const std::vector<Trade> five = today({10, 10, 10, 10});
  struct Case {
    const char* what;
    std::vector<Trade> trades;
    std::vector<RuleVersion> versions;
    std::optional<double> balance;
    // A broken limit outweighs a reached goal: with both present the word is "breached", not
    // "passed".
    const char* status;
    // Expected entries in output order, which need not be the order of the versions:
    // maxTradesPerDay comes before profitTarget although its version is listed second.
    std::vector<std::string> entries;
  };
  // Percent limits need a balance: 5% of 20,000 is 1000, so a loss of 100 is 10%. Static drawdown
  // counts from the start, so 500 then -700 uses 200; trailing drawdown counts from the peak of
  // 500 down to -200 and uses 700. A zero limit reports progress 0, which avoids a division by
  // zero, yet any loss breaches it. minimumTradingDays stays "onTrack" at 90.9%, where a loss
  // limit would be near its end. A removal takes the entry away but keeps the earlier break in the
  // status.
  const Case cases[] = {
      {"percent without a balance", today({-100}), {rule_version("0000-01-01", percent(make_rule("dailyLossLimit", 5)))},
       std::nullopt, "onTrack",
       {R"({"kind":"dailyLossLimit","status":"needsStartingBalance","message":"Set a starting balance","progress":null})"}},
      {"percent of the balance", today({-100}), {rule_version("0000-01-01", percent(make_rule("dailyLossLimit", 5)))},
       20'000, "onTrack", {R"({"kind":"dailyLossLimit","used":100.0,"limit":1000.0,"progress":10.0,"breached":false})"}},
      {"target reached", today({1250}), {rule_version("0000-01-01", make_rule("profitTarget", 1000, "goal"))}, 50'000,
       "passed", {R"({"kind":"profitTarget","used":1250.0,"limit":1000.0,"progress":100.0,"breached":false})"}},
      {"target below zero", today({-300}), {rule_version("0000-01-01", make_rule("profitTarget", 1000, "goal"))},
       50'000, "onTrack", {R"({"kind":"profitTarget","used":0.0,"limit":1000.0,"progress":0.0,"breached":false})"}},
      {"target without balance", today({1250}),
       {rule_version("0000-01-01", percent(make_rule("profitTarget", 10, "goal")))}, std::nullopt, "onTrack",
       {R"({"kind":"profitTarget","status":"needsStartingBalance","message":"Set a starting balance","progress":null})"}},
      {"four of five trades", five, {rule_version("0000-01-01", make_rule("maxTradesPerDay", 5))}, 50'000, "nearLimit",
       {R"({"kind":"maxTradesPerDay","used":4.0,"limit":5.0,"progress":80.0,"breached":false})"}},
      {"trading days at 90%", today({10}), {rule_version("0000-01-01", make_rule("minimumTradingDays", 1.1, "soft"))},
       50'000, "onTrack",
       {R"({"kind":"minimumTradingDays","used":1.0,"limit":1.1,"progress":90.9090909090909,"breached":false})"}},
      {"trading hours", today({10, 10}), {rule_version("0000-01-01", windows(make_rule("tradingHours", 1)))}, 50'000,
       "breached", {R"({"kind":"tradingHours","used":0.0,"limit":1.0,"progress":0.0,"breached":true})"}},
      {"a goal met and a limit broken", today({1250, 10, 10}),
       {rule_version("0000-01-01", make_rule("profitTarget", 1000, "goal")),
        rule_version("0000-01-01", make_rule("maxTradesPerDay", 2))},
       50'000, "breached",
       {R"({"kind":"maxTradesPerDay","used":3.0,"limit":2.0,"progress":100.0,"breached":true})",
        R"({"kind":"profitTarget","used":1270.0,"limit":1000.0,"progress":100.0,"breached":false})"}},
      {"losses in a row today", today({-5, -5}), {rule_version("0000-01-01", make_rule("lossStreak", 3))}, 50'000,
       "onTrack", {R"({"kind":"lossStreak","used":2.0,"limit":3.0,"progress":66.66666666666666,"breached":false})"}},
      {"worst loss today", today({-50, -80, 30}), {rule_version("0000-01-01", make_rule("maxLossPerTrade", 100))},
       50'000, "nearLimit", {R"({"kind":"maxLossPerTrade","used":80.0,"limit":100.0,"progress":80.0,"breached":false})"}},
      {"static drawdown", today({500, -700}), {rule_version("0000-01-01", mode(make_rule("maxDrawdown", 1000), "static"))},
       50'000, "onTrack", {R"({"kind":"maxDrawdown","used":200.0,"limit":1000.0,"progress":20.0,"breached":false})"}},
      {"trailing drawdown", today({500, -700}), {rule_version("0000-01-01", mode(make_rule("maxDrawdown", 1000), "trailing"))},
       50'000, "onTrack", {R"({"kind":"maxDrawdown","used":700.0,"limit":1000.0,"progress":70.0,"breached":false})"}},
      {"drawdown in profit", today({500}), {rule_version("0000-01-01", mode(make_rule("maxDrawdown", 1000), "static"))},
       50'000, "onTrack", {R"({"kind":"maxDrawdown","used":0.0,"limit":1000.0,"progress":0.0,"breached":false})"}},
      {"a zero limit", today({-5}), {rule_version("0000-01-01", make_rule("dailyLossLimit", 0))}, 50'000, "breached",
       {R"({"kind":"dailyLossLimit","used":5.0,"limit":0.0,"progress":0.0,"breached":true})"}},
      {"a soft break yesterday", {rule_trade(1, "a", -600, "2024-03-04 10:00:00")},
       {rule_version("0000-01-01", make_rule("dailyLossLimit", 500, "soft"))}, 50'000, "breached",
       {R"({"kind":"dailyLossLimit","used":0.0,"limit":500.0,"progress":0.0,"breached":true})"}},
      {"a rule removed before today keeps its breaks", {rule_trade(1, "a", -600, "2024-03-04 10:00:00")},
       {rule_version("0000-01-01", make_rule("dailyLossLimit", 500)), rule_removal("dailyLossLimit", "2024-03-05"),
        rule_version("0000-01-01", make_rule("maxTradesPerDay", 9))},
       50'000, "breached", {R"({"kind":"maxTradesPerDay","used":0.0,"limit":9.0,"progress":0.0,"breached":false})"}},
  };
  for (const auto& c : cases) {
    auto s = status_of(c.trades, c.versions, c.balance);
    EXPECT_EQ(s.at("status"), c.status) << c.what;
    std::vector<std::string> entries;
    // The whole list is compared, so a missing or an extra entry fails as well as a wrong one.
    for (std::size_t i = 0; i < s.at("rules").as_array().size(); ++i) entries.push_back(entry(s, i));
    EXPECT_EQ(entries, c.entries) << c.what;
  }

  // A reset after the break clears it.
  auto s = status_of({rule_trade(1, "a", -600, "2024-03-04 10:00:00")},
                     {rule_version("0000-01-01", make_rule("dailyLossLimit", 500, "soft"))}, 50'000,
                     AccountRuleSettings{"00:00", "none", "2024-03-05"});
  // The same trade and rule give "breached" in the table above. Only the reset date differs, and
  // it leaves the loss of 2024-03-04 out of the count.
  EXPECT_EQ(s.at("status"), "onTrack");
  EXPECT_TRUE(s.at("violations").as_array().empty());
}
