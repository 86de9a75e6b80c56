// Copying rows cell by cell between two databases: storage classes survive the trip, column
// names from the file stay identifiers, key lookups and the upsert's update list follow
// the key and excluded columns, and text that is not UTF-8 stops the read.
#include "core/backup/rows.h"

#include <gtest/gtest.h>

#include "core/sql.h"
#include "testing/memory_db.h"

using namespace quillmark::core;
using namespace quillmark::core::backup;
using quillmark::fixtures::empty_memory_db;
using quillmark::fixtures::error_of;

namespace {

constexpr std::string_view kId[] = {"id"};
constexpr std::string_view kNone[] = {"none"};

std::vector<std::string> typed_rows(Database& db, std::string_view sql) {
  auto rows = db.query_list(sql, [](const Statement& r) {
    std::string out;
    for (int i = 0; i < r.column_count(); ++i) out += (i ? "|" : "") + std::string(r.column_text(i));
    return out;
  });
  EXPECT_TRUE(rows) << error_of(rows);
  return rows.value_or(std::vector<std::string>{});
}

}  // namespace

TEST(BackupRows, CellsKeepTheirStorageClassFromReadToUpsert) {
  Database from = empty_memory_db();
  Database to = empty_memory_db();
  // A column name with a quote in it must stay one identifier.
  const char* schema = R"(CREATE TABLE t(id TEXT PRIMARY KEY, "odd""name", n, created))";
  ASSERT_TRUE(from.execute_batch(schema));
  ASSERT_TRUE(to.execute_batch(schema));
  ASSERT_TRUE(from.execute_batch(
      "INSERT INTO t VALUES ('a', 5, 2.5, 'x'), ('b', NULL, X'00ff', '7'), ('c', 'text', 1, NULL)"));

  auto rows = read_table_rows(from, "t");
  ASSERT_TRUE(rows) << error_of(rows);
  ASSERT_EQ(rows->size(), 3u);
  EXPECT_EQ((*rows)[0].cells[1].column, "odd\"name");
  EXPECT_EQ((*rows)[1].cells[2].value, CellValue(Blob{std::string("\0\xff", 2)}));
  EXPECT_EQ((*rows)[1].cells[3].value, CellValue(std::string("7")));
  for (const auto& row : *rows) ASSERT_TRUE(upsert_row(to, "t", kId, {}, row));
  EXPECT_EQ(typed_rows(to, R"(SELECT id, typeof("odd""name"), typeof(n), typeof(created) FROM t ORDER BY id)"),
            (std::vector<std::string>{"a|integer|real|text", "b|null|blob|text", "c|text|integer|null"}));

  // The key's lookup binds by class: the TEXT '7' is not the INTEGER 7.
  TableRow probe{{{"id", std::string("a")}}};
  EXPECT_TRUE(row_key_exists(to, "t", kId, probe).value_or(false));
  TableRow no_key{{{"other", std::string("a")}}};
  EXPECT_FALSE(row_key_exists(to, "t", kId, no_key).value_or(true));
  EXPECT_EQ(quote_identifier("a\"b"), "\"a\"\"b\"");
}

TEST(BackupRows, UpsertUpdatesAllButKeyAndExcludedColumns) {
  Database db = empty_memory_db();
  ASSERT_TRUE(db.execute_batch("CREATE TABLE t(id TEXT PRIMARY KEY, label, created);"
                               "INSERT INTO t VALUES ('a', 'old', 'then');"
                               "CREATE TABLE k(id TEXT PRIMARY KEY); INSERT INTO k VALUES ('a');"));
  TableRow row{{{"id", std::string("a")}, {"label", std::string("new")}, {"created", std::string("now")}}};
  constexpr std::string_view kCreated[] = {"created"};
  ASSERT_TRUE(upsert_row(db, "t", kId, kCreated, row));
  EXPECT_EQ(typed_rows(db, "SELECT * FROM t"), (std::vector<std::string>{"a|new|then"}));
  ASSERT_TRUE(upsert_row(db, "t", kId, {}, row));
  EXPECT_EQ(typed_rows(db, "SELECT * FROM t"), (std::vector<std::string>{"a|new|now"}));

  // Nothing left to update: the clash is ignored.
  TableRow key_only{{{"id", std::string("a")}}};
  EXPECT_TRUE(upsert_row(db, "k", kId, {}, key_only));

  // Keep leaves a present row, overwrite takes the backup's values, absent rows go in.
  TableRow other{{{"id", std::string("a")}, {"label", std::string("kept?")}, {"created", std::string("x")}}};
  EXPECT_TRUE(keep_or_upsert_row(db, "t", kId, false, other).value_or(false));
  EXPECT_EQ(typed_rows(db, "SELECT label FROM t"), (std::vector<std::string>{"new"}));
  EXPECT_TRUE(keep_or_upsert_row(db, "t", kId, true, other).value_or(false));
  EXPECT_EQ(typed_rows(db, "SELECT label FROM t"), (std::vector<std::string>{"kept?"}));
  set_row_value(other, "id", std::string("b"));
  set_row_value(other, "missing", std::string("ignored"));
  EXPECT_FALSE(keep_or_upsert_row(db, "t", kId, false, other).value_or(true));
  EXPECT_EQ(typed_rows(db, "SELECT id FROM t ORDER BY id"), (std::vector<std::string>{"a", "b"}));

  // A key the table has no unique index for is SQLite's error, not a silent insert.
  EXPECT_NE(error_of(upsert_row(db, "t", kNone, {}, other)), "(ok)");
}

TEST(BackupRows, TextThatIsNotUtf8StopsTheRead) {
  Database db = empty_memory_db();
  ASSERT_TRUE(db.execute_batch("CREATE TABLE journal(date, notes); INSERT INTO journal VALUES ('d', 'ok');"));
  ASSERT_TRUE(read_table_rows(db, "journal"));
  ASSERT_TRUE(db.execute("INSERT INTO journal VALUES ('e', CAST(X'61ff62' AS TEXT))"));
  EXPECT_EQ(error_of(read_table_rows(db, "journal")),
            "Invalid data: the backup's journal table holds text that is not UTF-8");
}
