/*
 * Covers the two ways account costs come in: from the columns of the accounts table, where
 * unusable content is passed over, and from a command's JSON, where it is refused with an exact
 * message. Both tests write the costs back as JSON and compare the text, so one string covers all
 * the fields.
 */
#include "core/accounts/costs.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include "core/json.h"
#include "core/sql.h"
#include "testing/workspace.h"

namespace quillmark::core {
namespace {

TEST(AccountCostLists, OnlyAccountsWithCostsAreListed) {
  Database db = fixtures::memory_workspace();
  ASSERT_TRUE(db.execute_batch(
      "INSERT INTO accounts(account_id,commissions,symbol_mappings) VALUES"
      " ('b','{\"perContract\":2}','{}'),"
      " ('a','{}','{\"ES\":{\"multiplier\":50}}'),"
      " ('c','{}','{}'),"
      " ('d','not json',NULL),"
      " ('e','{\"perRoot\":{\"NQ\":\"x\"},\"skipped\":false}','{\"NQ\":{\"multiplier\":\"20\"}}'),"
      " ('f','{\"skipped\":true}','{}');"));
  // Accounts c, d and e have nothing usable: empty objects, unreadable JSON beside a NULL, and
  // values of the wrong type with skipped set to false. Account f is listed for its skipped flag
  // alone.
  auto costs = load_account_costs(db);
  ASSERT_TRUE(costs);
  std::string listed;
  for (const auto& [id, c] : *costs) listed += id + json::to_string(account_costs_to_json(c)) + ";";
  EXPECT_EQ(listed,
            R"(a{"commissionPerContract":null,"commissionPerRoot":{},"pointValues":{"ES":50.0},"commissionsSkipped":false};)"
            R"(b{"commissionPerContract":2.0,"commissionPerRoot":{},"pointValues":{},"commissionsSkipped":false};)"
            R"(f{"commissionPerContract":null,"commissionPerRoot":{},"pointValues":{},"commissionsSkipped":true};)");
}

TEST(AccountCostLists, CommandFormIsReadStrictly) {
  struct Case {
    std::string json;
    std::string read;  // the costs written back, or the failure
  };
  // The record may be an object or an array of its fields in order; fields left out take their
  // defaults and unknown keys are ignored. Null is accepted for the per-contract commission but
  // not for the flag or a point value. A fifth array element is one too many.
  const Case cases[] = {
      {"{}", R"({"commissionPerContract":null,"commissionPerRoot":{},"pointValues":{},"commissionsSkipped":false})"},
      {R"({"commissionPerContract":null,"x":{"y":1},"commissionsSkipped":true})",
       R"({"commissionPerContract":null,"commissionPerRoot":{},"pointValues":{},"commissionsSkipped":true})"},
      {R"([1,{"ES":2},{"NQ":20},true])",
       R"({"commissionPerContract":1.0,"commissionPerRoot":{"ES":2.0},"pointValues":{"NQ":20.0},"commissionsSkipped":true})"},
      {"[1]", R"({"commissionPerContract":1.0,"commissionPerRoot":{},"pointValues":{},"commissionsSkipped":false})"},
      {"[1,{},{},false,5]", "invalid length 5, expected fewer elements in array"},
      {"5", "invalid type: integer `5`, expected struct AccountCosts"},
      {R"({"commissionsSkipped":null})", "invalid type: null, expected a boolean"},
      {R"({"commissionPerRoot":[1]})", "invalid type: sequence, expected a map"},
      {R"({"pointValues":{"NQ":null}})", "invalid type: null, expected f64"},
      {R"({"pointValues":{"NQ":1,"NQ":2}})", "duplicate field `NQ`"},
  };
  for (const auto& c : cases) {
    // A boost::json object keeps one value per key, so repeated keys are collected while parsing
    // and handed to the reader, which can then refuse the second "NQ".
    json::RepeatedKeys repeated;
    auto v = json::parse_text(c.json, repeated);
    ASSERT_TRUE(v) << c.json;
    auto costs = read_account_costs_record(*v, &repeated);
    EXPECT_EQ(costs ? json::to_string(account_costs_to_json(*costs)) : costs.error(), c.read) << c.json;
  }
}

}  // namespace
}  // namespace quillmark::core
