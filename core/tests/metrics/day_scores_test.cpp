/*
 * Checks day_scores, which rates discipline and trading over a 30-day window as it stood before a
 * given day and again with that day included. Each test pins the clock, opens an in-memory
 * workspace that supplies the account rules, and passes the trades in directly. The answer is a
 * JSON object, a JSON null for an unreadable day, or an error when the rules cannot be loaded.
 */
#include "core/metrics/day_scores.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include "core/clock.h"
#include "core/json.h"
#include "core/sql.h"
#include "testing/rule_fixtures.h"
#include "testing/workspace.h"

using namespace quillmark::core;
using namespace quillmark::core::metrics;
using quillmark::fixtures::rule_trade;

namespace {

// An empty plan leaves the older risk flag to decide: false then counts as "no".
Trade planned(std::int64_t row, double pnl, const char* day, const char* plan, std::optional<bool> risk = std::nullopt) {
  Trade t = rule_trade(row, "a", pnl, std::string(day) + " 10:00:00");
  t.plan_followed = plan;
  t.risk_followed = risk;
  return t;
}

// The clock at 2024-03-06 12:00 UTC (tests run under TZ=UTC).
struct PinnedClock {
  FixedClock clock{std::chrono::sys_days{std::chrono::year{2024} / 3 / 6} + std::chrono::hours{12}};
  // The default clock is shared state and points into this object, so the destructor has to clear
  // it before the member goes away.
  PinnedClock() { set_default_clock(&clock); }
  ~PinnedClock() { set_default_clock(nullptr); }
};

}  // namespace

TEST(DayScores, WhatTheDayChanged) {
  PinnedClock pinned;
  Database db = quillmark::fixtures::memory_workspace();
  ASSERT_TRUE(db.execute_batch(
      "INSERT INTO accounts(account_id,name) VALUES ('a','A');"
      "INSERT INTO account_rule_versions VALUES "
      "('a','dailyLossLimit','0000-01-01','{\"kind\":\"dailyLossLimit\",\"limit\":500}');"));
  // The running day total is 100, -600, then -550, so the second and third trades stand beyond the
  // limit of 500.
  const std::vector<Trade> trades{planned(1, 100, "2024-03-05", "partly", true), planned(2, -700, "2024-03-05", "no"),
                                  planned(3, 50, "2024-03-05", "", false), planned(4, 50, "2024-03-05", "Yes")};
  auto r = day_scores(db, trades, "2024-03-05");
  ASSERT_TRUE(r) << describe_error(r.error());
  // After: plan (0.5 + 0 + 0) / 3, rules 1 of 3 kept (#2 and #3 leave the day below -500),
  // no mistakes: (40 x 0.167 + 30 x 0.333 + 20) / 90 = 40.7. Trading: win rate 75, profit
  // factor 200 / 700 -> 9.5, ratio (200 / 3) / 700 -> 3.2, a red day, discipline 40.7:
  // 25.7. "Yes" is no plan answer; "partly" wins over the older flag.
  EXPECT_EQ(json::to_string(*r),
            R"({"window":30,"discipline":{"before":null,"after":41},"trading":{"before":null,"after":26},)"
            R"("valuesBefore":[null,null,null,null,null],"valuesAfter":[75.0,9.5,3.2,0.0,40.7],)"
            R"("plan":{"yes":0,"partly":1,"no":2}})");
}

TEST(DayScores, UnreadableDayAndFailedLoads) {
  PinnedClock pinned;
  Database db = quillmark::fixtures::memory_workspace();
  // A wrong format, a day that does not exist and an empty text give null, not an error.
  for (const char* day : {"05/03/2024", "2024-02-30", ""}) {
    auto r = day_scores(db, {}, day);
    ASSERT_TRUE(r) << describe_error(r.error());
    EXPECT_TRUE(r->is_null()) << day;
  }
  ASSERT_TRUE(db.execute_batch("INSERT INTO accounts(account_id,name) VALUES ('a','A');"
                               "INSERT INTO account_rule_versions VALUES ('a','dailyLossLimit','0000-01-01','[1,2');"));
  // The day is just as unreadable as above, but the broken rule text now gives an error: rules are
  // loaded before the day is judged.
  auto r = day_scores(db, {}, "05/03/2024");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::Database);
}

TEST(DayScores, TheDayMovesBothWindows) {
  PinnedClock pinned;
  Database db = quillmark::fixtures::memory_workspace();
  // A losing day 30 days before falls out of the after window; the day itself comes in.
  const std::vector<Trade> trades{planned(1, -50, "2024-02-04", "no"), planned(2, 80, "2024-02-20", "yes"),
                                  planned(3, 40, "2024-03-05", "yes")};
  auto r = day_scores(db, trades, "2024-03-05");
  ASSERT_TRUE(r) << describe_error(r.error());
  // Without rules only plan and mistakes weigh in: (40 x 0.5 + 20) / 60 = 67 before, and 60 / 60 =
  // 100 after.
  EXPECT_EQ(json::to_string(r->at("discipline")), R"({"before":67,"after":100})");
  EXPECT_EQ(json::to_string(r->at("trading")), R"({"before":55,"after":100})");
  // Plan answers are counted for the day alone, so the "yes" of 20 February is left out.
  EXPECT_EQ(json::to_string(r->at("plan")), R"({"yes":1,"partly":0,"no":0})");
}
