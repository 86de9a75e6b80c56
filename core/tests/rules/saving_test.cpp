/*
 * Stores one account rule several times in an in-memory workspace and checks the date each store
 * returns, then the versions that remain. Each step builds on the rows left by the ones before it.
 */
#include "core/rules/saving.h"

#include <gtest/gtest.h>

#include "core/rules/storage.h"
#include "core/sql.h"
#include "testing/workspace.h"

namespace quillmark::core {
namespace {

TEST(SavingRules, VersionsFollowTheAccountsTradingDay) {
  Database db = fixtures::memory_workspace();
  ASSERT_TRUE(db.execute("INSERT INTO account_rule_settings VALUES ('A','09:30','funded','')"));
  // At 08:00 the 09:30 start is not yet reached, so the trading day is still 2024-03-04; at
  // exactly 09:30 it is 2024-03-05.
  const WallClock early{std::chrono::year{2024} / 3 / 5, {8, 0, 0}};
  const WallClock later{std::chrono::year{2024} / 3 / 5, {9, 30, 0}};
  Rule rule;
  rule.kind = "maxLossPerTrade";
  rule.limit = 300;

  // The first version of a kind is dated 0000-01-01, so it also covers past days.
  EXPECT_EQ(store_account_rule(db, "A", rule.kind, rule, false, early)->effective_from, "0000-01-01");
  rule.limit = 200;
  EXPECT_EQ(store_account_rule(db, "A", rule.kind, rule, false, early)->effective_from, "2024-03-04");
  rule.limit = 250;  // the same trading day: that day's version is replaced
  EXPECT_EQ(store_account_rule(db, "A", rule.kind, rule, false, early)->effective_from, "2024-03-04");
  EXPECT_EQ(store_account_rule(db, "A", rule.kind, std::nullopt, false, later)->effective_from, "2024-03-05");
  auto versions = read_account_rule_versions(db, "A");
  ASSERT_TRUE(versions);
  // Four stores leave three versions, because 200 and 250 share the date 2024-03-04.
  ASSERT_EQ(versions->size(), 3u);
  EXPECT_EQ((*versions)[1].definition->limit, 250);
  EXPECT_EQ((*versions)[2].definition, std::nullopt);

  // A write that fails keeps every version as it was.
  ASSERT_TRUE(db.execute_batch(
      "CREATE TRIGGER locked BEFORE INSERT ON account_rule_versions BEGIN SELECT RAISE(ABORT,'locked'); END;"));
  auto refused = store_account_rule(db, "A", rule.kind, rule, true, later);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "locked");
  EXPECT_EQ(read_account_rule_versions(db, "A")->size(), 3u);
  EXPECT_FALSE(db.in_transaction());
}

}  // namespace
}  // namespace quillmark::core
