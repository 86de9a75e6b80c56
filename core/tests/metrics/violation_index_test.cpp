/*
 * Checks the index of rule violations that is collected from trades, rule histories by account,
 * settings and a fixed local time. One test covers only the settings switch for the checklist,
 * with no trades or rules. The other feeds several accounts with limits, goals and removals, and
 * checks from which day each account counts as having limits and which rows broke one.
 */
#include "core/metrics/violation_index.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include "core/json.h"
#include "testing/rule_fixtures.h"

namespace bj = boost::json;
using namespace quillmark::core;
using namespace quillmark::core::metrics;
using quillmark::fixtures::local_time;
using quillmark::fixtures::make_rule;
using quillmark::fixtures::rule_removal;
using quillmark::fixtures::rule_trade;
using quillmark::fixtures::rule_version;

TEST(RuleViolationIndex, ChecklistSwitch) {
  struct Case {
    const char* settings;
    bool off;
  };
  // Only a boolean false under an object turns the checklist off. The string "false", 0, null and
  // an array in place of the object all leave it on.
  const Case cases[] = {
      {R"({})", false},
      {R"({"journalCardFields":{"confluences":false}})", true},
      {R"({"journalCardFields":{"mindset":true,"confluences":false}})", true},
      {R"({"journalCardFields":{"confluences":true}})", false},
      {R"({"journalCardFields":{"confluences":"false"}})", false},
      {R"({"journalCardFields":{"confluences":0}})", false},
      {R"({"journalCardFields":{"confluences":null}})", false},
      {R"({"journalCardFields":[false]})", false},
  };
  for (const auto& c : cases) {
    auto settings = json::parse(c.settings);
    ASSERT_TRUE(settings);
    EXPECT_EQ(collect_rule_violations({}, {}, settings->as_object(), local_time("2024-03-05 12:00")).checklist_off, c.off)
        << c.settings;
  }
}

TEST(RuleViolationIndex, LimitsOnlyFromTheirFirstDay) {
  const std::vector<Trade> trades{
      rule_trade(1, "limits", -600, "2024-03-04 10:00:00"), rule_trade(2, "limits", 5, "2024-03-04 11:00:00"),
      rule_trade(3, "limits", 5, "2024-03-04 12:00:00"),    rule_trade(4, "goals", -900, "2024-03-04 10:00:00"),
      rule_trade(5, "removed", -900, "2024-03-04 10:00:00")};
  RuleContexts contexts;
  contexts["goals"].versions = {rule_version("2024-01-01", make_rule("profitTarget", 1000, "goal")),
                                rule_version("2024-01-01", make_rule("minimumTradingDays", 5, "goal"))};
  // A removal with no rule before it starts nothing, so this account must not appear in the
  // result.
  contexts["none"].versions = {rule_removal("dailyLossLimit", "2024-01-01")};
  // A limit later removed still marks the account from the day it began.
  contexts["removed"].versions = {rule_version("2024-03-01", make_rule("dailyLossLimit", 100)),
                                  rule_removal("dailyLossLimit", "2024-03-05"),
                                  rule_version("2024-03-01", make_rule("profitTarget", 1000, "goal"))};
  // Two trades a day are allowed as a goal: its breaks are not limits broken.
  contexts["limits"].versions = {rule_version("0000-01-01", make_rule("maxLossPerTrade", 500, "soft")),
                                 rule_version("0000-01-01", make_rule("maxTradesPerDay", 2, "goal")),
                                 rule_version("2024-02-01", make_rule("dailyLossLimit", 100))};
  auto index = collect_rule_violations(trades, contexts, bj::object{}, local_time("2024-03-05 12:00"));
  // The earliest limit gives the date: for "limits" the soft loss limit per trade comes before the
  // daily one of February. The goal-only account is absent.
  EXPECT_EQ(index.rules_since, (std::map<std::string, std::string, std::less<>>{{"limits", "0000-01-01"},
                                                                                 {"removed", "2024-03-01"}}));
  // #1 to #3 keep the day below -100 (#3 also breaks the two-trade goal, which adds
  // nothing); #4's account has only goals.
  EXPECT_EQ(index.violated_rows, (std::set<std::int64_t>{1, 2, 3, 5}));
}
