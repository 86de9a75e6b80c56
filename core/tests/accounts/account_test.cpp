#include "core/accounts/account.h"

#include <gtest/gtest.h>

#include "core/sql.h"
#include "testing/memory_db.h"
#include "testing/workspace.h"

using namespace quillmark::core;
using quillmark::fixtures::empty_memory_db;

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

TEST(AccountIds, RowsReadAsTextElseTheTypeError) {
  Database db = empty_memory_db();
  ASSERT_TRUE(db.execute_batch("CREATE TABLE t(id); INSERT INTO t VALUES ('B'), ('');"));
  auto ids = db.query_list("SELECT id FROM t ORDER BY id", read_account_id_row);
  ASSERT_TRUE(ids);
  EXPECT_EQ(*ids, (std::vector<std::string>{"", "B"}));
  EXPECT_TRUE(db.query_list("SELECT id FROM t WHERE 0", read_account_id_row).value().empty());
  ASSERT_TRUE(db.execute_batch("INSERT INTO t VALUES (NULL)"));
  auto bad = db.query_list("SELECT id FROM t", read_account_id_row);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, ErrorKind::Database);
  EXPECT_EQ(bad.error().message, "Invalid column type Null at index: 0, name: id");
}
