#include "core/accounts/account.h"

#include <gtest/gtest.h>

#include "core/sql.h"
#include "testing/memory_db.h"

using namespace quillmark::core;
using quillmark::fixtures::empty_memory_db;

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
