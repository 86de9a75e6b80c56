/*
 * Runs the account lookups and upsert_account against an in-memory workspace whose rows each test
 * writes with plain SQL. The fixture puts a fixed clock behind the code under test, so creation
 * times can be compared as exact text. Odd rows (NULLs, blobs, unreadable JSON, names differing
 * only in case) show which input is tolerated, which is left out and which fails the whole call.
 * The last two tests need no clock and open a database of their own.
 */
#include "core/accounts/account.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include "core/clock.h"
#include "core/json.h"
#include "core/sql.h"
#include "testing/workspace.h"

namespace quillmark::core {
namespace {


// SQLite's quote() puts texts in single quotes and writes NULL bare, so one string tells a NULL
// column from an empty one. The result is dereferenced unchecked: the id must name an existing
// row.
std::string row_text(Database& db, std::string_view id) {
  return *db.query_row(
      "SELECT quote(name)||'|'||quote(broker)||'|'||quote(file_timezone)||'|'||quote(date_kind)||'|'||"
      "quote(number_format)||'|'||quote(default_currency)||'|'||quote(commissions)||'|'||quote(symbol_mappings)||'|'||"
      "quote(column_mapping)||'|'||quote(created) FROM accounts WHERE account_id=?1",
      [](const Statement& r) { return std::string(r.column_text(0)); }, id);
}

class Accounts : public ::testing::Test {
 protected:
  // The default clock is a pointer to this fixture's member, so TearDown has to take it out before
  // clock_ is destroyed.
  void SetUp() override { set_default_clock(&clock_); }
  void TearDown() override { set_default_clock(nullptr); }
  // 2024-03-04 09:00 UTC, which the upsert test expects back as '2024-03-04T09:00:00+00:00'.
  FixedClock clock_{std::chrono::sys_days{std::chrono::year{2024} / 3 / 4} + std::chrono::hours{9}};
  Database db = fixtures::memory_workspace();
};

TEST_F(Accounts, FirstAccountIsTheEarliestRow) {
  // The dereference takes the optional out of the result: an empty table is a success without an
  // account, not an error.
  EXPECT_EQ(*first_account(db), std::nullopt);
  ASSERT_TRUE(db.execute_batch(
      "INSERT INTO accounts VALUES ('b','Main','Apex','Europe/Berlin','','','EUR','{\"perContract\":1}','{}','not json','t1');"
      "INSERT INTO accounts VALUES ('a','Second','','local','','','USD','{}','{}','null','t2');"));
  auto first = first_account(db);
  ASSERT_TRUE(first && *first);
  // Row b wins over a although its id sorts later: it was inserted first and has the earlier
  // created text. Its column mapping is not JSON and comes out as null instead of failing the
  // read.
  EXPECT_EQ(json::to_string(**first),
            R"({"id":"b","name":"Main","broker":"Apex","fileTimezone":"Europe/Berlin","dateKind":"","numberFormat":"",)"
            R"("defaultCurrency":"EUR","commissions":{"perContract":1},"symbolMappings":{},"columnMapping":null,"created":"t1"})");
  // Rows of older workspaces may hold NULLs: texts read as empty, JSON columns as null.
  ASSERT_TRUE(db.execute("UPDATE accounts SET broker=NULL,file_timezone=NULL,commissions=NULL WHERE account_id='b'"));
  EXPECT_EQ(json::to_string(**first_account(db)),
            R"({"id":"b","name":"Main","broker":"","fileTimezone":"","dateKind":"","numberFormat":"",)"
            R"("defaultCurrency":"EUR","commissions":null,"symbolMappings":{},"columnMapping":null,"created":"t1"})");
  // A blob is neither text nor NULL, and unlike NULL it fails the read with a database error.
  ASSERT_TRUE(db.execute("UPDATE accounts SET broker=x'00' WHERE account_id='b'"));
  auto broken = first_account(db);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind, ErrorKind::Database);
  // A first row with NULLs no longer stops the next account from being written.
  ASSERT_TRUE(db.execute("UPDATE accounts SET broker=NULL WHERE account_id='b'"));
  boost::json::object next{{"id", "c"}};
  EXPECT_EQ(*upsert_account(db, next), "c");
}

TEST_F(Accounts, RowNamesCurrenciesAndCostMarkers) {
  ASSERT_TRUE(db.execute_batch(
      "INSERT INTO accounts(account_id,name,default_currency) VALUES ('u','Account 1','EUR'),('v','Two',''),"
      "('w','Three',NULL);"));
  const std::string uuid = "0b3e7f6a-94c1-4d2e-8a55-1f2c3d4e5f60";
  struct Case {
    std::string id;
    std::string name;
  };
  // An id that parses as a UUID, be it hyphenated, braced, bare hex or with the urn prefix, gets
  // the next free numbered name; "Account 1" is taken by row u, hence "Account 2". The others get
  // an empty name: an ordinary id, an unclosed brace, one digit too many, the non-hex letter g,
  // and no id.
  const Case cases[] = {
      {"{" + uuid + "}", "Account 2"},
      {uuid, "Account 2"},
      {"0B3E7F6A94C14D2E8A551F2C3D4E5F60", "Account 2"},
      {"urn:uuid:" + uuid, "Account 2"},
      {"acct-7", ""},
      {"{" + uuid, ""},
      {uuid + "0", ""},
      {"0b3e7f6a-94c1-4d2e-8a55-1f2c3d4e5f6g", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(*new_account_row_name(db, c.id), c.name) << c.id;
  // Row v has an empty currency and row w a NULL one; both are left out of the map.
  EXPECT_EQ(*load_account_currencies(db), (std::map<std::string, std::string>{{"u", "EUR"}}));

  ASSERT_TRUE(db.execute_batch(
      "INSERT INTO trades(account_id,pnl_source) VALUES ('a',':none'),('a','calculated:rate'),('a',':rat'),"
      "('a','x:rate:y'),('a','calculated:none'),(NULL,'broker:rate'),('b',NULL),('b','broker-net'),"
      "('c','CALCULATED:NONE');"));
  // Each pair counts the ":none" endings, then the ":rate" endings. Account a has two and one;
  // ':rat' and 'x:rate:y' do not end in a marker. The trade without an account is counted under
  // the empty id. Accounts b and c have no entry, since 'CALCULATED:NONE' differs in case.
  EXPECT_EQ(*count_cost_markers(db), (std::map<std::string, CostMarkers, std::less<>>{
                                         {"", {0, 1}}, {"a", {2, 1}}}));
}

TEST_F(Accounts, NamesExistenceAndZones) {
  EXPECT_EQ(*next_account_name(db), "Account 1");
  ASSERT_TRUE(db.execute_batch(
      "INSERT INTO accounts(account_id,name,file_timezone) VALUES ('x','account 1','America/New_York'),"
      "('y','ACCOUNT 2',''),('z',NULL,NULL);"
      "INSERT INTO trades(symbol,account_id) VALUES ('ES','only-trades');"
      "INSERT INTO account_balances VALUES ('only-balance',100,'t');"));
  // Names are compared without regard to case, so 'account 1' and 'ACCOUNT 2' occupy the first two
  // numbers.
  EXPECT_EQ(*next_account_name(db), "Account 3");
  ASSERT_TRUE(db.execute("DELETE FROM accounts WHERE account_id='x'"));
  // The lowest free number is handed out, so deleting x makes 1 available again although 2 is
  // still in use.
  EXPECT_EQ(*next_account_name(db), "Account 1");
  EXPECT_TRUE(*account_exists(db, "y"));
  EXPECT_TRUE(*account_exists(db, "only-trades"));
  // A row in accounts or a trade makes an account exist; a starting balance alone does not. Ids,
  // unlike names, are case-sensitive.
  EXPECT_FALSE(*account_exists(db, "only-balance"));
  EXPECT_FALSE(*account_exists(db, "Y"));
  ASSERT_TRUE(db.execute("INSERT INTO accounts(account_id,file_timezone) VALUES ('b','mt-server'),('a','local')"));
  // Accounts y and z have an empty and a NULL zone and are left out.
  EXPECT_EQ(*load_account_zones(db), (std::map<std::string, std::string>{{"a", "local"}, {"b", "mt-server"}}));
}

TEST_F(Accounts, UpsertFillsFromTheFirstAccountOrTheDefaults) {
  boost::json::object fresh{{"columnMapping", boost::json::object{{"date", 0}}}};
  auto id = upsert_account(db, fresh);
  ASSERT_TRUE(id);
  // With no id given and no account to update, an id is generated; 36 characters is the length of
  // a hyphenated UUID.
  EXPECT_EQ(id->size(), 36u);
  EXPECT_EQ(row_text(db, *id),
            "'Account 1'|''|'local'|''|''|'USD'|'{}'|'{}'|'{\"date\":0}'|'2024-03-04T09:00:00+00:00'");

  // Without an id the first account is updated; its creation time stays.
  ASSERT_TRUE(db.execute("UPDATE accounts SET default_currency='EUR', file_timezone='Europe/Berlin'"));
  // Moving the clock on makes a rewritten creation time visible: it would read 10:00 instead of
  // 09:00.
  clock_.set(clock_.now() + std::chrono::hours{1});
  // An empty id counts as none, so this updates the existing account.
  boost::json::object rename{{"id", ""}, {"name", "Main"}, {"broker", "Apex"}};
  EXPECT_EQ(*upsert_account(db, rename), *id);
  EXPECT_EQ(row_text(db, *id),
            "'Main'|'Apex'|'Europe/Berlin'|''|''|'EUR'|'{}'|'{}'|'{\"date\":0}'|'2024-03-04T09:00:00+00:00'");

  // A new identifier takes what it lacks from the first account; a value that is not a
  // text is stored as NULL.
  boost::json::object other{{"id", "acct-2"}, {"name", "Second"}, {"broker", 5}, {"commissions", boost::json::object{{"perContract", 2}}}};
  // The creation time is among the values taken over: the clock reads 10:00 by now, yet the new
  // row shows 09:00.
  EXPECT_EQ(*upsert_account(db, other), "acct-2");
  EXPECT_EQ(row_text(db, "acct-2"),
            "'Second'|NULL|'Europe/Berlin'|''|''|'EUR'|'{\"perContract\":2}'|'{}'|'{\"date\":0}'|'2024-03-04T09:00:00+00:00'");
  // The values filled in are also written back into the caller's object, which came without a
  // currency.
  EXPECT_EQ(other.at("defaultCurrency"), "EUR");
}

}  // namespace
}  // namespace quillmark::core

namespace {
using namespace quillmark::core;

TEST(AccountLookups, IdsFromAccountsAndTradesInByteOrder) {
  Database db = quillmark::fixtures::memory_workspace();
  ASSERT_TRUE(db.execute_batch(
      "INSERT INTO accounts(account_id,name) VALUES ('B','Bee'),('a',NULL);"
      "INSERT INTO trades(account_id,symbol) VALUES ('A','ES'),('a','ES'),(NULL,'NQ'),('B','ES');"
      "INSERT INTO account_balances VALUES ('B',50000,'2024-01-01T00:00:00+00:00'),"
      "('gone',2500,'2024-01-01T00:00:00+00:00');"));
  // Byte order puts capitals before small letters. The trade without an account adds the empty id,
  // while 'gone', known only from its balance, is not listed though its balance is loaded below.
  EXPECT_EQ(list_account_ids(db), (std::vector<std::string>{"", "A", "B", "a"}));
  EXPECT_EQ(load_account_names(db), (std::map<std::string, std::string, std::less<>>{{"B", "Bee"}, {"a", ""}}));
  EXPECT_EQ(load_starting_balances(db), (std::map<std::string, double, std::less<>>{{"B", 50000.0}, {"gone", 2500.0}}));
}

TEST(AccountLookups, AllOrNothing) {
  Database db = quillmark::fixtures::memory_workspace();
  ASSERT_TRUE(db.execute_batch("INSERT INTO accounts(account_id,name) VALUES ('a','A'),(NULL,'none');"));
  // A NULL account_id in the accounts table fails the whole call instead of dropping that row,
  // unlike a NULL in trades, which reads as the empty id.
  EXPECT_FALSE(list_account_ids(db));
  EXPECT_FALSE(load_account_names(db));
}
}  // namespace
