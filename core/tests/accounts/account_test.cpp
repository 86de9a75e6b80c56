#include "core/accounts/account.h"

#include <gtest/gtest.h>

#include "core/sql.h"
#include "testing/workspace.h"

using namespace quillmark::core;

TEST(AccountLookups, IdsFromAccountsAndTradesInByteOrder) {
  Database db = quillmark::fixtures::memory_workspace();
  ASSERT_TRUE(db.execute_batch(
      "INSERT INTO accounts(account_id,name) VALUES ('B','Bee'),('a',NULL);"
      "INSERT INTO trades(account_id,symbol) VALUES ('A','ES'),('a','ES'),(NULL,'NQ'),('B','ES');"
      "INSERT INTO account_balances VALUES ('B',50000,'2024-01-01T00:00:00+00:00'),"
      "('gone',2500,'2024-01-01T00:00:00+00:00');"));
  EXPECT_EQ(list_account_ids(db), (std::vector<std::string>{"", "A", "B", "a"}));
  EXPECT_EQ(load_account_names(db), (std::map<std::string, std::string, std::less<>>{{"B", "Bee"}, {"a", ""}}));
  EXPECT_EQ(load_starting_balances(db), (std::map<std::string, double, std::less<>>{{"B", 50000.0}, {"gone", 2500.0}}));
}

TEST(AccountLookups, AllOrNothing) {
  Database db = quillmark::fixtures::memory_workspace();
  ASSERT_TRUE(db.execute_batch("INSERT INTO accounts(account_id,name) VALUES ('a','A'),(NULL,'none');"));
  EXPECT_FALSE(list_account_ids(db));
  EXPECT_FALSE(load_account_names(db));
}
