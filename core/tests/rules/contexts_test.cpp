/*
 * Checks how rule contexts are loaded from a workspace database and how one account's payload is
 * built from the same tables. Both tests that read good data share one seed: accounts, balance,
 * settings and rule versions go in through SQL, trades through insert_trade. The last test adds a
 * broken definition on top and expects the loader and the payload builder to report one and the
 * same error.
 */
#include "core/rules/contexts.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include "core/json.h"
#include "core/model.h"
#include "core/sql.h"
#include "testing/rule_fixtures.h"
#include "testing/workspace.h"

using namespace quillmark::core;
using quillmark::fixtures::local_time;
using quillmark::fixtures::rule_trade;

namespace {

// Covers the ways an account can be known: "named" has a row in each table, "blank" only an
// accounts row with an empty name, "traded" only a trade, and the last trade has no account at
// all. The NULL definition ends the daily loss limit from April on.
void seed(Database& db) {
  ASSERT_TRUE(db.execute_batch(
      "INSERT INTO accounts(account_id,name) VALUES ('named','Evaluation 50K'),('blank','');"
      "INSERT INTO account_balances VALUES ('named',50000,'2024-01-01T00:00:00+00:00');"
      "INSERT INTO account_rule_settings VALUES ('named','17:00','challenge','');"
      "INSERT INTO account_rule_versions VALUES "
      "('named','dailyLossLimit','2024-01-01','{\"kind\":\"dailyLossLimit\",\"limit\":500}'),"
      "('named','dailyLossLimit','2024-04-01',NULL);"));
  for (const auto& t : {rule_trade(1, "named", -600, "2024-03-05 10:00:00"), rule_trade(2, "traded", 5, "2024-03-05 10:00:00"),
                        rule_trade(3, "", 5, "2024-03-05 10:00:00")})
    ASSERT_TRUE(insert_trade(db, t));
}

}  // namespace

TEST(RuleContexts, EveryKnownAccount) {
  Database db = quillmark::fixtures::memory_workspace();
  seed(db);
  auto contexts = load_rule_contexts(db);
  ASSERT_TRUE(contexts) << describe_error(contexts.error());
  std::vector<std::string> ids;
  for (const auto& [id, c] : *contexts) ids.push_back(id);
  // The empty id is listed too, because a trade without an account still gets a context. The map's
  // key order makes the list comparable as it stands.
  EXPECT_EQ(ids, (std::vector<std::string>{"", "blank", "named", "traded"}));
  const RuleContext& named = contexts->at("named");
  EXPECT_EQ(named.starting_balance, 50000.0);
  EXPECT_EQ(named.settings, (AccountRuleSettings{"17:00", "challenge", ""}));
  ASSERT_EQ(named.versions.size(), 2u);
  // A removal stays in the list as a version without a definition.
  EXPECT_FALSE(named.versions[1].definition);
  const RuleContext& traded = contexts->at("traded");
  EXPECT_FALSE(traded.starting_balance);
  EXPECT_EQ(traded.settings, AccountRuleSettings{});
  EXPECT_TRUE(traded.versions.empty());
}

TEST(RuleContexts, PayloadNamesTheAccount) {
  Database db = quillmark::fixtures::memory_workspace();
  seed(db);
  struct Case {
    const char* account;
    const char* name;
  };
  // An empty name and a missing accounts row both fall back to the id.
  for (const auto& c : {Case{"named", "Evaluation 50K"}, Case{"blank", "blank"}, Case{"traded", "traded"}}) {
    auto payload = build_rules_payload(db, c.account, local_time("2024-03-05 20:00:00"));
    ASSERT_TRUE(payload) << describe_error(payload.error());
    EXPECT_EQ(payload->at("accountName"), c.name);
    EXPECT_EQ(std::prev(payload->end())->key(), "accountName");
  }
  auto payload = build_rules_payload(db, "named", local_time("2024-03-05 20:00:00"));
  // The stored row index is read back, so the expected text doesn't depend on how insert_trade
  // numbers rows.
  auto row = db.query_row("SELECT row_index FROM trades WHERE account_id='named'",
                          [](const Statement& s) { return s.column_int64(0); });
  ASSERT_TRUE(row);
  // The 10:00 trade comes before the 17:00 start, so it stays on the 5th. Its loss of 600 passes
  // the January limit of 500, which is reported as -500.0.
  EXPECT_EQ(json::to_string(payload->at("violations")),
            R"([{"date":"2024-03-05","linkDate":"2024-03-05","kind":"dailyLossLimit","severity":"hard","rowIndex":)" +
                std::to_string(*row) + R"(,"value":-600.0,"limit":-500.0,"symbol":"ES"}])");
  EXPECT_EQ(payload->at("status"), "breached");
  EXPECT_EQ(json::to_string(payload->at("settings")), R"({"tradingDayStart":"17:00","stage":"challenge","resetFrom":""})");
}

TEST(RuleContexts, AnUnreadableDefinitionFailsBoth) {
  Database db = quillmark::fixtures::memory_workspace();
  seed(db);
  // The closing brace is left out, so this one row stops the whole load although the other
  // versions read well.
  ASSERT_TRUE(db.execute_batch(
      "INSERT INTO account_rule_versions VALUES ('named','maxDrawdown','2024-01-01','{\"kind\":\"maxDrawdown\"');"));
  auto contexts = load_rule_contexts(db);
  ASSERT_FALSE(contexts);
  EXPECT_EQ(contexts.error().kind, ErrorKind::Database);
  auto payload = build_rules_payload(db, "named", local_time("2024-03-05 20:00:00"));
  ASSERT_FALSE(payload);
  EXPECT_EQ(payload.error(), contexts.error());
}
