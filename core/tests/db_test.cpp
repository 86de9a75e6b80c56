// Opening database files: creating, migrating and refusing them.
#include "core/db.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <thread>

#include "core/clock.h"
#include "testing/db_fixtures.h"
#include "testing/temp_dir.h"

using namespace quillmark::core;
namespace fx = quillmark::fixtures;

namespace {

// A failed query is reported with its error text and gives -1, which no count can equal, so the
// caller's comparison fails as well instead of reading an absent value.
std::int64_t count(Database& db, std::string_view sql) {
  auto n = db.query_row(sql, [](const Statement& r) { return r.column_int64(0); });
  EXPECT_TRUE(n) << describe_error(n.error());
  return n.value_or(-1);
}

}  // namespace

// ---- Opening --------------------------------------------------------------------------

class OpenDatabase : public ::testing::Test {
 protected:
  fx::TempDir dir;
  // Built from dir, so it must stay declared after it. GoogleTest makes a new fixture for each
  // test, so no test sees another's file.
  std::filesystem::path file = dir / "quillmark.sqlite3";
};

TEST_F(OpenDatabase, NewFileIsCurrentInWalWithSeededTradeSequence) {
  auto db = open_database(file);
  ASSERT_TRUE(db) << describe_error(db.error());
  EXPECT_EQ(schema_version(*db).value_or(0), kSchemaVersion);
  EXPECT_EQ(db->query_row("PRAGMA journal_mode", [](const Statement& r) { return std::string(r.column_text(0)); })
                .value_or(""),
            "wal");
  // SQLite keeps WAL mode in the file, but foreign keys, synchronous and the busy timeout belong
  // to the connection and have to be set at every open.
  EXPECT_EQ(count(*db, "PRAGMA foreign_keys"), 1);
  EXPECT_EQ(count(*db, "PRAGMA synchronous"), 2);  // FULL
  EXPECT_EQ(count(*db, "PRAGMA busy_timeout"), 5000);
  // The stored sequence is the highest id given out so far: seeded with 1, it makes the first
  // trade 2. Deleting that row does not lower it, so the next one is 3.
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
  // Still five after the second open: the seeded goals are not inserted again.
  EXPECT_EQ(count(*again, "SELECT COUNT(*) FROM personal_goals"), 5);
}

TEST_F(OpenDatabase, NewerFileIsRefusedAndKeepsItsContents) {
  {
    // The block ends this connection before the file is opened again below.
    auto db = open_database(file);
    ASSERT_TRUE(db);
    ASSERT_TRUE(fx::add_trade(*db, "NQ", "A"));
    ASSERT_TRUE(fx::set_schema_version(*db, 24));
  }
  auto refused = open_database(file);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), CoreError::validation("Database is newer than this application. Please update Quillmark."));
  // open_database refuses this file, so its contents are read through a plain connection.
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
  // IMMEDIATE takes the write lock at once; a plain BEGIN would wait until the first write and
  // block nobody.
  ASSERT_TRUE(other->execute("BEGIN IMMEDIATE"));
  auto start = std::chrono::steady_clock::now();
  auto db = open_database(file);
  ASSERT_TRUE(db) << describe_error(db.error());
  // Well below the busy timeout of 5000 ms, so an open that waited for the lock would show up
  // here.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST_F(OpenDatabase, OpenFailuresAreDatabaseErrors) {
  // SQLite can create a missing file but not a missing folder.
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
  // Only the table made above is left, so whatever the failed step had created before the clash
  // was rolled back with it.
  EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM sqlite_master"), 1);
}

TEST_F(OpenDatabase, InMemoryDatabaseGetsTheFullLayout) {
  // A ":memory:" database lives and dies with its connection, so the handle is opened here and
  // passed to init_database, not reached through a path.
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
  // Both results start as errors, so an open that never ran would fail the test. Each thread
  // writes only its own result, and both are read after the joins.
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
