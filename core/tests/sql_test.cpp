// The SQL access layer: statements, binds and reads, the statement cache, transactions.
#include "core/sql.h"

#include <gtest/gtest.h>

#include "testing/memory_db.h"
#include "testing/temp_dir.h"

using namespace quillmark::core;
using quillmark::fixtures::empty_memory_db;

namespace {

// Returns the first column of the single row as an integer. The error is streamed only when
// EXPECT_TRUE fails, so error() is not read on success. After a failure the result is -1, which no
// expected value here equals, so the caller's comparison fails as well.
std::int64_t count(Database& db, std::string_view sql) {
  auto n = db.query_row(sql, [](const Statement& r) { return r.column_int64(0); });
  EXPECT_TRUE(n) << describe_error(n.error());
  return n.value_or(-1);
}

}  // namespace

TEST(SqlAccess, BindsReadsAndReportsSqliteErrors) {
  Database db = empty_memory_db();
  ASSERT_TRUE(db.execute_batch("CREATE TABLE t(a, b TEXT NOT NULL); CREATE TABLE u(x);"));
  // An empty optional binds as NULL, just like the nullptr further down; a filled one binds its
  // value.
  std::optional<double> none;
  std::optional<std::string> some = "x";
  // Column a has no declared type, so SQLite keeps the storage class of each bound value: 7 stays
  // an integer and 2.5 a real. The column_type switch below depends on that.
  ASSERT_TRUE(db.execute("INSERT INTO t VALUES (?1,?2)", 7, "seven"));
  EXPECT_EQ(db.last_insert_rowid(), 1);
  ASSERT_TRUE(db.execute("INSERT INTO t VALUES (?1,?2)", 2.5, std::string("")));
  ASSERT_TRUE(db.execute("INSERT INTO t VALUES (?1,?2)", none, *some));
  ASSERT_TRUE(db.execute("INSERT INTO t VALUES (?1,?2)", nullptr, some));
  // Two rows have NULL in a, one from the empty optional and one from nullptr, so two changes are
  // reported. This also replaces both "x" texts, which is why the list below ends in "null|z"
  // twice.
  EXPECT_EQ(db.execute("UPDATE t SET b='z' WHERE a IS NULL").value_or(-1), 2);

  auto rows = db.query_list("SELECT a, b FROM t ORDER BY rowid", [](const Statement& r) {
    std::string a;
    switch (r.column_type(0)) {
      case ColumnType::Integer: a = "i" + std::to_string(r.column_int64(0)); break;
      // std::to_string prints a double with six decimals, so 2.5 becomes "r2.500000".
      case ColumnType::Real: a = "r" + std::to_string(r.column_double(0)); break;
      case ColumnType::Null: a = "null"; break;
      default: a = "?";
    }
    return a + "|" + std::string(r.column_text(1));
  });
  ASSERT_TRUE(rows);
  EXPECT_EQ(*rows, (std::vector<std::string>{"i7|seven", "r2.500000|", "null|z", "null|z"}));

  // Checked reads refuse another storage class, naming it.
  auto typed = db.query_row("SELECT NULL AS account_id, 1, 1.5, 'x'", [](const Statement& r) -> Result<int> {
    EXPECT_EQ(r.read_int64(1).value_or(0), 1);
    // An integer column may be read as a double, 1 giving 1.0, but a real is not accepted as an
    // integer: column 2 holds 1.5 and read_int64 refuses it below.
    EXPECT_EQ(r.read_double(1).value_or(0), 1.0);
    EXPECT_EQ(r.read_double(2).value_or(0), 1.5);
    EXPECT_EQ(r.read_text(3).value_or(""), "x");
    EXPECT_FALSE(r.read_int64(2));
    EXPECT_FALSE(r.read_text(1));
    // The callback itself returns a Result, and its error comes out as the error of query_row, so
    // typed fails although the query found a row.
    return fail(r.read_text(0).error());
  });
  ASSERT_FALSE(typed);
  EXPECT_EQ(describe_error(typed.error()), "Database error: Invalid column type Null at index: 0, name: account_id");

  struct Case {
    Result<std::int64_t> got;
    const char* text;
  };
  // Each entry runs when the array is built, so the order matters only for table t, which must
  // exist. "SELECT ?1" has one parameter but gets two values, so binding the second one is what
  // fails.
  Case cases[] = {
      {db.query_row("SELECT a FROM t WHERE 0", [](const Statement& r) { return r.column_int64(0); }),
       "Database error: Query returned no rows"},
      {db.execute("INSERT INTO t(a) VALUES (1)"), "Database error: NOT NULL constraint failed: t.b"},
      {db.execute("SELEC 1"), "Database error: near \"SELEC\": syntax error"},
      {db.execute("SELECT ?1", 1, 2), "Database error: column index out of range"},
      {db.execute("SELECT 1; SELECT 2"), "Database error: multiple statements in one SQL text"},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.got) << c.text;
    EXPECT_EQ(describe_error(c.got.error()), c.text);
  }
  // A batch may hold several statements, unlike execute, which refused "SELECT 1; SELECT 2" above.
  // The valid SELECT in front does not hide the failure of the DROP behind it.
  EXPECT_EQ(describe_error(db.execute_batch("SELECT 1; DROP TABLE nope; SELECT 2").error()),
            "Database error: no such table: nope");
}

TEST(SqlAccess, StatementsAreReusedFromABoundedCache) {
  Database db = empty_memory_db();
  sqlite3_stmt* first = nullptr;
  {
    auto st = db.prepare("SELECT ?1");
    ASSERT_TRUE(st);
    // Kept only to compare addresses later. The end of this block destroys the Statement, which
    // hands the handle back to the cache.
    first = st->handle();
    ASSERT_TRUE(st->bind(1, 5));
    ASSERT_TRUE(st->step().value_or(false));
  }
  {
    // Back from the cache: reset, bindings cleared.
    auto again = db.prepare("SELECT ?1");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->handle(), first);
    ASSERT_TRUE(again->step().value_or(false));
    // An unbound parameter reads as NULL in SQLite. Without the clearing, the 5 bound in the block
    // above would still come out here.
    EXPECT_TRUE(again->column_is_null(0));
    // The same text while it is in use gets a statement of its own.
    auto other = db.prepare("SELECT ?1");
    ASSERT_TRUE(other);
    EXPECT_NE(other->handle(), first);
  }
  // Sixteen other texts push the oldest out; nothing leaks (the sanitizer build checks).
  for (int i = 0; i < 17; ++i) ASSERT_TRUE(db.execute("SELECT " + std::to_string(i)));
  // The first text must still prepare after the loop has filled the cache with other texts,
  // whether or not its old handle was dropped.
  auto st = db.prepare("SELECT ?1");
  ASSERT_TRUE(st);
  // Both the moved-from object and the new one are destroyed at the end of the test, so the handle
  // must belong to the new one alone.
  Statement moved = std::move(*st);
  EXPECT_TRUE(moved.step());
}

TEST(SqlAccess, TransactionRollsBackUnlessCommitted) {
  Database db = empty_memory_db();
  ASSERT_TRUE(db.execute_batch("CREATE TABLE t(a)"));
  {
    // No commit follows in this block, so the destructor rolls back when tx goes out of scope, and
    // the inserted 1 is gone from the count below.
    auto tx = Transaction::begin(db);
    ASSERT_TRUE(tx);
    EXPECT_TRUE(db.in_transaction());
    ASSERT_TRUE(db.execute("INSERT INTO t VALUES (1)"));
  }
  EXPECT_FALSE(db.in_transaction());
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM t"), 0);
  {
    auto tx = Transaction::begin(db);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(db.execute("INSERT INTO t VALUES (2)"));
    ASSERT_TRUE(tx->commit());
  }
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM t"), 1);
  {
    // A transaction that SQLite already ended (ROLLBACK by hand) is not rolled back twice.
    auto tx = Transaction::begin(db);
    ASSERT_TRUE(tx);
    // Ends the transaction behind the back of tx. The connection is then free again, so the next
    // begin succeeds while tx still exists.
    ASSERT_TRUE(db.execute("ROLLBACK"));
    auto nested = Transaction::begin(db);
    ASSERT_TRUE(nested);
    ASSERT_TRUE(db.execute("INSERT INTO t VALUES (3)"));
    // The commit has to last through both destructors: nested goes first, then tx, and neither may
    // undo row 3. With row 2 from the block before, the count becomes 2.
    ASSERT_TRUE(nested->commit());
  }
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM t"), 2);
  // Stays open until the end of the test, so the second begin below meets a running transaction
  // and reports SQLite's own message.
  auto tx = Transaction::begin(db);
  ASSERT_TRUE(tx);
  EXPECT_EQ(describe_error(Transaction::begin(db).error()),
            "Database error: cannot start a transaction within a transaction");
}

TEST(SqlAccess, BlobsBindAndReadAsBytes) {
  Database db = empty_memory_db();
  ASSERT_TRUE(db.execute_batch("CREATE TABLE t(b)"));
  // The length is given because the first byte is zero; without it the string would stop there and
  // be empty.
  const std::string bytes("\0\xff\x01", 3);
  // The default string_view has a null data pointer and length 0. Passed straight to
  // sqlite3_bind_blob, a null pointer would store NULL.
  for (std::string_view v : {std::string_view(bytes), std::string_view()}) {
    auto stmt = db.prepare("INSERT INTO t VALUES (?1)");
    ASSERT_TRUE(stmt);
    ASSERT_TRUE(stmt->bind_blob(1, v));
    ASSERT_TRUE(stmt->step());
  }
  // typeof names the storage class kept in the row, which the bytes alone could not show for the
  // empty value.
  auto rows = db.query_list("SELECT typeof(b), b FROM t ORDER BY rowid", [](const Statement& r) {
    return std::string(r.column_text(0)) + ":" + std::string(r.column_blob(1));
  });
  ASSERT_TRUE(rows);
  // The empty BLOB stays a BLOB, not NULL.
  EXPECT_EQ(*rows, (std::vector<std::string>{"blob:" + bytes, "blob:"}));
}

TEST(SqlAccess, UntrustedFilesOpenReadOnlyWithTheirSchemaInert) {
  quillmark::fixtures::TempDir dir;
  // The first connection is a normal one and may write. It closes at the end of the block, before
  // the same file is opened read-only.
  const auto path = dir / "outside.sqlite3";
  {
    auto db = open_connection(path);
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->execute_batch(
        "CREATE TABLE t(a); CREATE TABLE log(x); INSERT INTO t VALUES (1);"
        "CREATE VIEW v AS SELECT a FROM t;"
        "CREATE TRIGGER tr AFTER INSERT ON t BEGIN INSERT INTO log VALUES (1); END;"));
  }
  auto db = open_untrusted_readonly(path);
  ASSERT_TRUE(db) << describe_error(db.error());
  // Reads the one value of a, which is 1 because a single row was inserted; it is not a row count.
  EXPECT_EQ(count(*db, "SELECT a FROM t"), 1);
  EXPECT_FALSE(db->execute("INSERT INTO t VALUES (2)"));
  EXPECT_FALSE(db->execute("CREATE TABLE u(x)"));
  // A view could hide any query behind an innocent table name.
  EXPECT_FALSE(db->prepare("SELECT * FROM v"));
  EXPECT_EQ(count(*db, "PRAGMA trusted_schema"), 0);

  // A missing file is an error here; opening must not create an empty database in its place.
  EXPECT_FALSE(open_untrusted_readonly(dir / "missing.sqlite3"));
}
