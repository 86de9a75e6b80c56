/*
 * Checks an account's trading costs: commission rates per contract and per root, point values, and
 * the flag that commissions are skipped. The first tests cover reading, writing, validating and
 * storing them as JSON in the accounts table. The later ones follow the costs into use, from
 * finding the rate for a symbol through pricing one trade to repricing the saved trades of an
 * account. Validation turns symbols into roots, the form in which lookups search for them.
 */
#include "core/import/costs.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include "core/json.h"
#include "core/model.h"
#include "core/sql.h"
#include "testing/workspace.h"

namespace quillmark::core::import {
namespace {

class AccountCostsTest : public ::testing::Test {
 protected:
  std::string text(std::string_view sql) {
    auto r = db.query_row(sql, [](const Statement& row) { return std::string(row.column_text(0)); });
    return r ? *r : "error: " + r.error().message;
  }
  // Returns nothing because ASSERT_TRUE may only be used in a void function. The values follow the
  // column order of the accounts table.
  void add_account(std::string_view id, std::string_view commissions = "{}", std::string_view mappings = "{}") {
    ASSERT_TRUE(db.execute("INSERT INTO accounts VALUES (?1,'Main','','local','','','USD',?2,?3,'null','x')", id,
                           commissions, mappings));
  }
  // The row id must be read right after the insert, as the next insert on the connection replaces
  // it.
  std::int64_t add_trade(Trade t) {
    EXPECT_TRUE(insert_trade(db, t));
    return db.last_insert_rowid();
  }
  // The read gives a result holding an optional trade, hence the double dereference; the row has
  // to exist.
  Trade saved(std::int64_t row) { return **read_trade_row(db, row); }
  Database db = fixtures::memory_workspace();
};

TEST(AccountCosts, StoredFormsReadBack) {
  // Entries of the wrong type are dropped one by one and their neighbours kept: NQ's rate "x",
  // GC's multiplier "a" and the bare 7 for CL all go. Unknown members are ignored.
  AccountCosts c = parse_account_costs(R"({"perContract":4,"perRoot":{"ES":1.5,"NQ":"x"},"skipped":true,"other":1})",
                                       R"({"NQ":{"multiplier":20},"GC":{"multiplier":"a"},"CL":7})");
  EXPECT_EQ(c.per_contract, 4.0);
  EXPECT_EQ(c.per_root, (std::map<std::string, double>{{"ES", 1.5}}));
  EXPECT_EQ(c.point_values, (std::map<std::string, double>{{"NQ", 20}}));
  EXPECT_TRUE(c.skipped);
  // Text that cannot be used at all gives empty costs, not an error. A skip flag of 1 does not
  // count as true.
  for (auto [commissions, mappings] : {std::pair{"", ""}, {"not json", "[1]"}, {"null", "{}"}, {R"({"skipped":1})", "{"}})
    EXPECT_EQ(parse_account_costs(commissions, mappings), AccountCosts{}) << commissions;

  // Only what was understood is written back, so "other" is lost, and empty parts are left out.
  EXPECT_EQ(commissions_text(c), R"({"perContract":4.0,"perRoot":{"ES":1.5},"skipped":true})");
  EXPECT_EQ(symbol_mappings_text(c), R"({"NQ":{"multiplier":20.0}})");
  EXPECT_EQ(commissions_text({}), "{}");
  EXPECT_EQ(symbol_mappings_text({}), "{}");
  // Writing and reading again must give equal costs.
  EXPECT_EQ(parse_account_costs(commissions_text(c), symbol_mappings_text(c)), c);
}

TEST(AccountCosts, ValidationNormalisesRootsAndRefusesBadValues) {
  AccountCosts given;
  given.per_contract = 4.5;
  // The contract "esz4" and the slashed "/es" both become the root ES.
  given.per_root = {{"esz4", 1.25}};
  given.point_values = {{"/es", 50}};
  auto ok = validate_account_costs(given);
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_EQ(ok->per_root, (std::map<std::string, double>{{"ES", 1.25}}));
  EXPECT_EQ(ok->point_values, (std::map<std::string, double>{{"ES", 50}}));

  const std::string commission = "Enter a commission per contract of 0 or more, for example 4.50";
  struct Case {
    std::optional<double> per_contract;
    std::map<std::string, double> per_root, point_values;
    std::string error;  // "" = accepted
  };
  // The limits are tested from both sides: a commission may run from 0 up to but not including
  // 10000, and a point value must be above 0 and below 1,000,000,000. NaN is refused too. Messages
  // name the cleaned-up root, so "es" appears as ES.
  const Case cases[] = {
      {0, {}, {}, ""},
      {9999.99, {}, {}, ""},
      {10000, {}, {}, commission},
      {-1, {}, {}, commission},
      {-0.01, {}, {}, commission},
      {std::nan(""), {}, {}, commission},
      {{}, {{"NQ", 10000}}, {}, commission},
      {{}, {}, {{"es", 0}}, "Enter a point value above zero for ES"},
      {{}, {}, {{"NQ", 999'999'999}}, ""},
      {{}, {}, {{"NQ", 1'000'000'000}}, "Enter a point value above zero for NQ"},
      {{}, {}, {{"NQ-1", 20}}, "\"NQ-1\" is not a contract symbol, for example NQ"},
      // Point values are checked before per-root rates.
      {{}, {{"E-mini", 1}}, {{"GC", -1}}, "Enter a point value above zero for GC"},
  };
  for (const auto& c : cases) {
    AccountCosts costs;
    costs.per_contract = c.per_contract;
    costs.per_root = c.per_root;
    costs.point_values = c.point_values;
    auto r = validate_account_costs(costs);
    // Success is turned into an empty text, so one comparison serves accepted and refused cases.
    EXPECT_EQ(r ? std::string() : r.error().message, c.error) << c.error;
  }
}

TEST_F(AccountCostsTest, StoresNormalisedCostsAndCreatesTheRowOfAnAccountKnownByTrades) {
  add_account("A", R"({"perContract":1})");
  AccountCosts given;
  given.per_contract = 4.5;
  given.per_root = {{"esz4", 1.25}};
  given.point_values = {{"/es", 50}};
  auto stored = store_account_costs(db, "A", given);
  ASSERT_TRUE(stored) << stored.error().message;
  EXPECT_EQ(stored->per_root.begin()->first, "ES");
  // The old rate of 1 is replaced, and the two parts go to separate columns: rates in one, point
  // values in the other.
  EXPECT_EQ(text("SELECT commissions||' '||symbol_mappings FROM accounts WHERE account_id='A'"),
            R"({"perContract":4.5,"perRoot":{"ES":1.25}} {"ES":{"multiplier":50.0}})");
  EXPECT_EQ(*read_account_costs(db, "A"), *stored);
  // Reading the costs of an unknown account gives empty costs, while storing to one is an error,
  // as checked below.
  EXPECT_EQ(*read_account_costs(db, "nobody"), AccountCosts{});

  // A refused value writes nothing.
  given.per_contract = 10000;
  EXPECT_EQ(store_account_costs(db, "A", given).error().message,
            "Enter a commission per contract of 0 or more, for example 4.50");
  EXPECT_EQ(text("SELECT commissions FROM accounts WHERE account_id='A'"), R"({"perContract":4.5,"perRoot":{"ES":1.25}})");

  // The id is checked even when the costs are empty, and "all" does not count as an account.
  for (std::string_view id : {"", "all", "nobody"})
    EXPECT_EQ(store_account_costs(db, id, {}).error().message, "That account no longer exists") << id;

  // This trade is the only trace of account B, which is enough for its costs to be stored.
  Trade t;
  t.account = "B";
  add_trade(t);
  AccountCosts skip;
  skip.skipped = true;
  ASSERT_TRUE(store_account_costs(db, "B", skip));
  // The new row gets a generated name, local time and otherwise empty values next to the stored
  // flag.
  EXPECT_EQ(text("SELECT name||'|'||broker||'|'||file_timezone||'|'||default_currency||'|'||commissions||'|'||"
                 "symbol_mappings||'|'||column_mapping FROM accounts WHERE account_id='B'"),
            R"(Account 1||local||{"skipped":true}|{}|null)");
}

TEST(AccountCosts, ImportRatesLayOverSavedCosts) {
  AccountCosts saved;
  saved.per_contract = 4;
  saved.per_root = {{"ES", 1}};
  saved.point_values = {{"NQ", 20}};
  saved.skipped = true;
  CommissionRates rates;
  rates.default_rate = 2;
  // The contract is reduced to its root MES, which joins the saved ES rate without replacing it.
  rates.per_root = {{"MESZ4", 0.5}};
  AccountCosts out = overlay_commission_rates(saved, rates);
  EXPECT_EQ(out.per_contract, 2.0);
  EXPECT_EQ(out.per_root, (std::map<std::string, double>{{"ES", 1}, {"MES", 0.5}}));
  EXPECT_EQ(out.point_values, saved.point_values);
  // Giving rates for an import ends an earlier skip.
  EXPECT_FALSE(out.skipped);
  EXPECT_EQ(overlay_commission_rates(saved, {}).per_contract, 4.0);  // no default keeps the saved one
}

TEST(AccountCosts, RatesAndPointValuesBySymbol) {
  AccountCosts costs;
  costs.per_contract = 4.5;
  costs.per_root = {{"ES", 1.25}, {"EURUSD", 9}};
  struct Case {
    const char* symbol;
    std::optional<double> rate;
  };
  // The contract month is stripped and case ignored before the root is looked up. A symbol without
  // a rate of its own falls back to the rate per contract.
  const Case cases[] = {{"ESZ4", 1.25}, {"es", 1.25}, {"ES 03-25", 1.25}, {"NQH5", 4.5}, {"AAPL", 4.5},
                        // A currency pair is no contract even when a key names it.
                        {"EURUSD", 4.5}};
  for (const auto& c : cases) EXPECT_EQ(commission_rate(costs, c.symbol), c.rate) << c.symbol;
  costs.per_contract.reset();
  // The ES rate is still there, but it does not apply to AAPL, so no rate is left.
  EXPECT_EQ(commission_rate(costs, "AAPL"), std::nullopt);

  std::map<std::string, double> points{{"ES", 55}, {"AAPL", 1}};
  // The account's own value comes before the contract table.
  EXPECT_EQ(symbol_point_value(points, "ESZ4"), 55.0);
  EXPECT_EQ(symbol_point_value(points, "MESZ4"), 5.0);  // the contract table
  EXPECT_EQ(symbol_point_value(points, "aapl"), 1.0);   // the account's map serves any symbol
  EXPECT_EQ(symbol_point_value(points, "XYZZ4"), std::nullopt);
}

TEST(AccountCosts, RepricingATrade) {
  Trade t;
  t.symbol = "NQ";
  t.symbol_raw = "NQH5";
  t.qty = -3;
  t.fees = -1.2;
  t.swap = 0.5;
  t.pnl_source = "broker-gross:none";
  AccountCosts costs;
  costs.per_root = {{"NQ", 2.335}};
  // The signs of quantity and fees are ignored: 3 contracts are charged and 1.2 is taken off. Net
  // is 600 - 7.01 - 1.2 + 0.5 = 592.29, with the swap added as it stands.
  reprice_trade(t, costs, 600);
  EXPECT_EQ(t.commission, 7.01);  // 3 x 2.335 = 7.005 in cents, halves away from zero
  EXPECT_EQ(t.net_pnl, 592.29);
  EXPECT_EQ(t.pnl_source, "broker-gross:rate");

  costs.per_root.clear();
  reprice_trade(t, costs, 600);
  // An old commission is cleared when no rate applies, and net becomes 600 - 1.2 + 0.5 = 599.3.
  // Only the ending of the source changes; the part before the colon stays.
  EXPECT_EQ(t.commission, std::nullopt);
  EXPECT_EQ(t.net_pnl, 599.3);
  EXPECT_EQ(t.pnl_source, "broker-gross:none");

  costs.per_contract = 2;
  t.qty.reset();  // no quantity: nothing to price
  reprice_trade(t, costs, 600);
  EXPECT_EQ(t.commission, std::nullopt);
  EXPECT_EQ(t.pnl_source, "broker-gross:none");
}

TEST_F(AccountCostsTest, RecalculationRepricesOnlyRatedTrades) {
  add_account("A", R"({"perContract":4.5,"perRoot":{"ES":1}})");
  // NQ has no rate of its own here, so the 4.5 per contract applies and not the 1 for ES.
  Trade rated;
  rated.account = "A";
  rated.symbol = "NQH5";
  rated.qty = 3;
  rated.gross_pnl = 600;
  rated.fees = 1.2;
  rated.net_pnl = 598.8;
  rated.pnl_source = "calculated:none";
  std::int64_t nq = add_trade(rated);
  Trade broker = rated;
  // A net figure from the broker is not rebuilt. The odd net of 1 would show at once if it were.
  broker.pnl_source = "broker-net";
  broker.net_pnl = 1;
  std::int64_t net = add_trade(broker);
  Trade other = rated;
  other.account = "B";
  std::int64_t elsewhere = add_trade(other);

  auto count = reapply_account_costs(db, "A");
  ASSERT_TRUE(count) << count.error().message;
  EXPECT_EQ(*count, 1);
  Trade after = saved(nq);
  // 3 x 4.5 = 13.5, and 600 - 13.5 - 1.2 = 585.3.
  EXPECT_EQ(after.commission, 13.5);
  EXPECT_EQ(after.net_pnl, 585.3);
  EXPECT_EQ(after.pnl_source, "calculated:rate");
  // The saved trade must equal the one inserted in every compared field, apart from the row number
  // and trade id, which the database gave it.
  EXPECT_EQ(saved(net), [&] { Trade t = broker; t.row_index = net; t.trade_id = saved(net).trade_id; return t; }());
  EXPECT_EQ(saved(elsewhere).pnl_source, "calculated:none");
  // The count covers trades whose figures changed, so a second run reports 0.
  EXPECT_EQ(*reapply_account_costs(db, "A"), 0);  // nothing left to change

  // Without any rate the commission is cleared and the figures return to the gross less fees.
  ASSERT_TRUE(db.execute("UPDATE accounts SET commissions='{\"perRoot\":{\"ES\":1}}' WHERE account_id='A'"));
  // The rate that remains is for ES and does not fit NQ, so the trade counts as changed once more.
  EXPECT_EQ(*reapply_account_costs(db, "A"), 1);
  after = saved(nq);
  EXPECT_EQ(after.commission, std::nullopt);
  EXPECT_EQ(after.net_pnl, 598.8);
  EXPECT_EQ(after.pnl_source, "calculated:none");
  EXPECT_EQ(*reapply_account_costs(db, "A"), 0);

  EXPECT_EQ(*reapply_account_costs(db, "B"), 0);  // known only from its trades; no costs, same figures
  for (std::string_view id : {"", "all", "nobody"})
    EXPECT_EQ(reapply_account_costs(db, id).error().message, "That account no longer exists") << id;
}

}  // namespace
}  // namespace quillmark::core::import
