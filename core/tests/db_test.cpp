// The SQL access layer and the opening of database files.
#include "core/db.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <thread>

#include "core/accounts/account.h"
#include "core/clock.h"
#include "testing/db_fixtures.h"
#include "testing/temp_dir.h"

using namespace quillmark::core;
namespace fx = quillmark::fixtures;

namespace {

Database memory_db() {
  sqlite3* raw = nullptr;
  EXPECT_EQ(sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK);
  return Database(raw);
}

std::int64_t count(Database& db, std::string_view sql) {
  auto n = db.query_row(sql, [](const Statement& r) { return r.column_int64(0); });
  EXPECT_TRUE(n) << describe_error(n.error());
  return n.value_or(-1);
}

}  // namespace

TEST(SqlAccess, BindsReadsAndReportsSqliteErrors) {
  Database db = memory_db();
  ASSERT_TRUE(db.execute_batch("CREATE TABLE t(a, b TEXT NOT NULL); CREATE TABLE u(x);"));
  std::optional<double> none;
  std::optional<std::string> some = "x";
  ASSERT_TRUE(db.execute("INSERT INTO t VALUES (?1,?2)", 7, "seven"));
  EXPECT_EQ(db.last_insert_rowid(), 1);
  ASSERT_TRUE(db.execute("INSERT INTO t VALUES (?1,?2)", 2.5, std::string("")));
  ASSERT_TRUE(db.execute("INSERT INTO t VALUES (?1,?2)", none, *some));
  ASSERT_TRUE(db.execute("INSERT INTO t VALUES (?1,?2)", nullptr, some));
  EXPECT_EQ(db.execute("UPDATE t SET b='z' WHERE a IS NULL").value_or(-1), 2);

  auto rows = db.query_list("SELECT a, b FROM t ORDER BY rowid", [](const Statement& r) {
    std::string a;
    switch (r.column_type(0)) {
      case ColumnType::Integer: a = "i" + std::to_string(r.column_int64(0)); break;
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
    EXPECT_EQ(r.read_double(1).value_or(0), 1.0);
    EXPECT_EQ(r.read_double(2).value_or(0), 1.5);
    EXPECT_EQ(r.read_text(3).value_or(""), "x");
    EXPECT_FALSE(r.read_int64(2));
    EXPECT_FALSE(r.read_text(1));
    return fail(r.read_text(0).error());
  });
  ASSERT_FALSE(typed);
  EXPECT_EQ(describe_error(typed.error()), "Database error: Invalid column type Null at index: 0, name: account_id");

  struct Case {
    Result<std::int64_t> got;
    const char* text;
  };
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
  EXPECT_EQ(describe_error(db.execute_batch("SELECT 1; DROP TABLE nope; SELECT 2").error()),
            "Database error: no such table: nope");
}

TEST(SqlAccess, StatementsAreReusedFromABoundedCache) {
  Database db = memory_db();
  sqlite3_stmt* first = nullptr;
  {
    auto st = db.prepare("SELECT ?1");
    ASSERT_TRUE(st);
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
    EXPECT_TRUE(again->column_is_null(0));
    // The same text while it is in use gets a statement of its own.
    auto other = db.prepare("SELECT ?1");
    ASSERT_TRUE(other);
    EXPECT_NE(other->handle(), first);
  }
  // Sixteen other texts push the oldest out; nothing leaks (the sanitizer build checks).
  for (int i = 0; i < 17; ++i) ASSERT_TRUE(db.execute("SELECT " + std::to_string(i)));
  auto st = db.prepare("SELECT ?1");
  ASSERT_TRUE(st);
  Statement moved = std::move(*st);
  EXPECT_TRUE(moved.step());
}

TEST(SqlAccess, TransactionRollsBackUnlessCommitted) {
  Database db = memory_db();
  ASSERT_TRUE(db.execute_batch("CREATE TABLE t(a)"));
  {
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
    ASSERT_TRUE(db.execute("ROLLBACK"));
    auto nested = Transaction::begin(db);
    ASSERT_TRUE(nested);
    ASSERT_TRUE(db.execute("INSERT INTO t VALUES (3)"));
    ASSERT_TRUE(nested->commit());
  }
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM t"), 2);
  auto tx = Transaction::begin(db);
  ASSERT_TRUE(tx);
  EXPECT_EQ(describe_error(Transaction::begin(db).error()),
            "Database error: cannot start a transaction within a transaction");
}

// ---- Opening --------------------------------------------------------------------------

class OpenDatabase : public ::testing::Test {
 protected:
  fx::TempDir dir;
  std::filesystem::path file = dir / "quillmark.sqlite3";
};

TEST_F(OpenDatabase, NewFileIsCurrentInWalWithSeededTradeSequence) {
  auto db = open_database(file);
  ASSERT_TRUE(db) << describe_error(db.error());
  EXPECT_EQ(schema_version(*db).value_or(0), kSchemaVersion);
  EXPECT_EQ(db->query_row("PRAGMA journal_mode", [](const Statement& r) { return std::string(r.column_text(0)); })
                .value_or(""),
            "wal");
  EXPECT_EQ(count(*db, "PRAGMA foreign_keys"), 1);
  EXPECT_EQ(count(*db, "PRAGMA synchronous"), 2);  // FULL
  EXPECT_EQ(count(*db, "PRAGMA busy_timeout"), 5000);
  EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM sqlite_sequence WHERE name='trades' AND seq=1"), 1);
  EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM sqlite_sequence"), 1);
  EXPECT_FALSE(db->in_transaction());

  // Identities start at 2 and are never reused.
  ASSERT_TRUE(db->execute("INSERT INTO trades(symbol) VALUES ('NQ')"));
  EXPECT_EQ(db->last_insert_rowid(), 2);
  ASSERT_TRUE(db->execute("DELETE FROM trades"));
  ASSERT_TRUE(db->execute("INSERT INTO trades(symbol) VALUES ('ES')"));
  EXPECT_EQ(db->last_insert_rowid(), 3);

  // Opening again changes nothing.
  db = Database();
  auto again = open_database(file);
  ASSERT_TRUE(again);
  EXPECT_EQ(count(*again, "SELECT COUNT(*) FROM trades"), 1);
  EXPECT_EQ(count(*again, "SELECT COUNT(*) FROM personal_goals"), 5);
}

TEST_F(OpenDatabase, NewerFileIsRefusedAndKeepsItsContents) {
  {
    auto db = open_database(file);
    ASSERT_TRUE(db);
    ASSERT_TRUE(fx::add_trade(*db, "NQ", "A"));
    ASSERT_TRUE(fx::set_schema_version(*db, 24));
  }
  auto refused = open_database(file);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), CoreError::validation("Database is newer than this application. Please update Quillmark."));
  auto db = fx::open_as_is(file);
  ASSERT_TRUE(db);
  EXPECT_EQ(schema_version(*db).value_or(0), 24);
  EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM trades WHERE symbol='NQ'"), 1);
}

TEST_F(OpenDatabase, CurrentFileOpensWithoutTakingTheWriteLock) {
  ASSERT_TRUE(open_database(file));
  // Another connection holds the write lock; a file already current needs no write, so
  // the open neither waits for the lock nor fails.
  auto other = fx::open_as_is(file);
  ASSERT_TRUE(other);
  ASSERT_TRUE(other->execute("BEGIN IMMEDIATE"));
  auto start = std::chrono::steady_clock::now();
  auto db = open_database(file);
  ASSERT_TRUE(db) << describe_error(db.error());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST_F(OpenDatabase, OpenFailuresAreDatabaseErrors) {
  auto missing = open_database(dir / "no-such-folder" / "quillmark.sqlite3");
  ASSERT_FALSE(missing);
  EXPECT_EQ(describe_error(missing.error()), "Database error: unable to open database file");

  // Version 0 with a table of the first layout already there: nothing is created and
  // the file stays at version 0.
  {
    auto db = fx::open_as_is(file);
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->execute_batch("CREATE TABLE trades(x)"));
  }
  auto clash = open_database(file);
  ASSERT_FALSE(clash);
  EXPECT_EQ(describe_error(clash.error()), "Database error: table trades already exists");
  auto db = fx::open_as_is(file);
  ASSERT_TRUE(db);
  EXPECT_EQ(schema_version(*db).value_or(-1), 0);
  EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM sqlite_master"), 1);
}

TEST_F(OpenDatabase, InMemoryDatabaseGetsTheFullLayout) {
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open_v2(":memory:", &raw,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr),
            SQLITE_OK);
  auto db = init_database(Database(raw));
  ASSERT_TRUE(db) << describe_error(db.error());
  EXPECT_EQ(schema_version(*db).value_or(0), kSchemaVersion);
  EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM personal_goals WHERE enabled=1"), 5);
}

TEST_F(OpenDatabase, TwoConnectionsMigratingTogetherRunEachStepOnce) {
  // Step 10 adds columns unconditionally: running it twice would fail, so both opens
  // succeeding shows that each step re-reads the version under the write lock.
  ASSERT_TRUE(fx::make_database_at_version(file, 9));
  Result<Database> a = fail(CoreError::database("not run"));
  Result<Database> b = fail(CoreError::database("not run"));
  std::thread ta([&] { a = open_database(file); });
  std::thread tb([&] { b = open_database(file); });
  ta.join();
  tb.join();
  ASSERT_TRUE(a) << describe_error(a.error());
  ASSERT_TRUE(b) << describe_error(b.error());
  EXPECT_EQ(schema_version(*a).value_or(0), kSchemaVersion);
}

TEST(AccountIds, RowsReadAsTextElseTheTypeError) {
  Database db = memory_db();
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
