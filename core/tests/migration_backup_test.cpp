/*
 * Checks the copy taken of a database before its schema is migrated, and its return when the
 * migration fails. Each fixture test works in its own temporary folder under a fixed clock, so the
 * names of the copies can be predicted. Small databases carry a marker row that tells which
 * content a file holds. Opening with a backup first copies an older file, then runs the opener;
 * tests pass their own opener to force failures. Results are judged by the files left on disk,
 * their modes and the log lines on stderr.
 */
#include "core/migration_backup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <fstream>
#include <random>

#include <sys/stat.h>

#include "core/atomic_file.h"
#include "core/clock.h"
#include "testing/db_fixtures.h"

namespace fs = std::filesystem;
using namespace quillmark::core;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Owns a folder that is removed with all its content on destruction. The two random numbers in the
// name keep parallel runs apart.
class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    path_ = fs::temp_directory_path() / ("qm-mb-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(path_);
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// A small database at `version` with one row, so copies can be told apart by content.
void make_db(const fs::path& p, int version, const std::string& marker = "original") {
  sqlite3* db = nullptr;
  // A failed ASSERT here leaves only this helper; the calling test goes on.
  ASSERT_EQ(sqlite3_open(p.c_str(), &db), SQLITE_OK);
  // The marker goes into the SQL text as it is, so it must not contain a quote.
  std::string sql = "CREATE TABLE t(x TEXT); INSERT INTO t VALUES('" + marker +
                    "'); PRAGMA user_version=" + std::to_string(version) + ";";
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
}

// Opens read-only, so looking at a file cannot change it. "?" is returned when the row cannot be
// read, which no marker used here equals.
std::string marker_of(const fs::path& p) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(p.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* st = nullptr;
  std::string out = "?";
  if (sqlite3_prepare_v2(db, "SELECT x FROM t", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
    out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  // The statement has to be finalized before the close, or SQLite refuses to close the connection.
  // Finalizing a null statement does nothing.
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

void write_file(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  // Directory iteration has no defined order, so the names are sorted to make exact list
  // comparisons possible.
  std::sort(out.begin(), out.end());
  return out;
}

// 14 March 2025, 09:30:15 (the tests run with TZ=UTC).
TimePoint march_14() { return std::chrono::sys_days{std::chrono::year{2025} / 3 / 14} + std::chrono::hours(9) +
                              std::chrono::minutes(30) + std::chrono::seconds(15); }

class MigrationBackupTest : public ::testing::Test {
 protected:
  // The clock is installed by address, so it is taken out again in TearDown, before the member is
  // destroyed.
  void SetUp() override { set_default_clock(&clock_); }
  void TearDown() override { set_default_clock(nullptr); }
  fs::path db() const { return dir_.path() / "quillmark.sqlite3"; }
  fs::path backups() const { return dir_.path() / "backups"; }

  FixedClock clock_{march_14()};
  TempDir dir_;
};

TEST_F(MigrationBackupTest, NoCopyForMissingEmptyCurrentOrNewerFiles) {
  // A missing file is a success without a copy: the outer result holds a value and the inner
  // optional is empty.
  auto r = backup_before_migration(db());
  ASSERT_TRUE(r.has_value());
  EXPECT_FALSE(r->has_value());

  write_file(db(), "");  // an empty file reads version 0
  // Version 0 uses the empty file written above; 23 is the current schema and 24 a newer one. None
  // of them needs a copy, and none may log anything.
  for (int version : {0, 23, 24}) {
    if (version) {
      fs::remove(db());
      make_db(db(), version);
    }
    testing::internal::CaptureStderr();
    auto copy = backup_before_migration(db());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << version;
    ASSERT_TRUE(copy.has_value()) << version;
    EXPECT_FALSE(copy->has_value()) << version;
  }
  // Not even the folder may be created when there is nothing to copy.
  EXPECT_FALSE(fs::exists(backups()));
}

TEST_F(MigrationBackupTest, CopiesAnOldFileWithLabelVersionAndStampAndCountsClashes) {
  make_db(db(), 20);
  write_file(dir_.path() / "app-version", "0.9.7\n");

  testing::internal::CaptureStderr();
  auto first = backup_before_migration(db());
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(first.has_value()) << describe_error(first.error());
  ASSERT_TRUE(first->has_value());
  // The name joins the label from app-version, the schema version before the migration and the
  // time from the fixed clock.
  fs::path expected = backups() / "backup-0.9.7-20-2025-03-14-093015.db";
  EXPECT_EQ(**first, expected);
  EXPECT_EQ(marker_of(expected), "original");
  EXPECT_EQ(err, "[migration] schema 20 -> 23\n[migration] backed up to " + expected.string() + "\n");

  // The clock stands still, so both further copies ask for the same name and get the suffixes -2
  // and -3.
  auto second = backup_before_migration(db());
  auto third = backup_before_migration(db());
  ASSERT_TRUE(second && *second && third && *third);
  EXPECT_EQ(**second, backups() / "backup-0.9.7-20-2025-03-14-093015-2.db");
  EXPECT_EQ(**third, backups() / "backup-0.9.7-20-2025-03-14-093015-3.db");
}

TEST_F(MigrationBackupTest, VersionLabel) {
  struct Case {
    std::optional<std::string> content;
    std::string label;
  } cases[] = {
      {"0.9.7\n", "0.9.7"},
      {" \t\xC2\xA0" "1.2.3-rc_1+b7\r\n\xE2\x80\x83", "1.2.3-rc_1+b7"},  // NBSP and em space trimmed
      {std::nullopt, "unknown"},
      {"", "unknown"},
      {"   \n", "unknown"},
      {"0.9.7 beta", "unknown"},
      {"0.9/7", "unknown"},
      {"0.9.7\xFF", "unknown"},  // not UTF-8
      {"v\xC3\xA9", "unknown"},  // non-ASCII letter
  };
  // The file is removed first, so the case without content really tests a missing file. White
  // space around the label is trimmed, Unicode spaces included, but anything unexpected inside it
  // gives "unknown" and not a shortened label.
  for (const auto& c : cases) {
    fs::remove(dir_.path() / "app-version");
    if (c.content) write_file(dir_.path() / "app-version", *c.content);
    EXPECT_EQ(read_version_label(dir_.path()), c.label) << (c.content ? *c.content : "(missing)");
  }
}

TEST_F(MigrationBackupTest, KeepsTheThreeNewestCopiesAndLeavesOtherFiles) {
  fs::create_directories(backups());
  // The old copies are dated 99 to 95 hours ago, so the one made by this test is the newest and
  // the file numbered 01 the oldest.
  auto base = fs::file_time_type::clock::now() - std::chrono::hours(100);
  for (int i = 1; i <= 5; ++i) {
    fs::path p = backups() / ("backup-0.9.6-19-2025-01-0" + std::to_string(i) + "-000000.db");
    write_file(p, "old");
    fs::last_write_time(p, base + std::chrono::hours(i));
  }
  write_file(backups() / "notes.txt", "keep");
  // This one has the prefix but not the .db ending, so it must neither count nor be removed.
  write_file(backups() / "backup-1.sqlite", "keep");
  // The note is older than every copy and still survives, which shows that the choice goes by name
  // before age.
  fs::last_write_time(backups() / "notes.txt", base);
  make_db(db(), 20);

  testing::internal::CaptureStderr();
  auto copy = backup_before_migration(db());
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(copy && *copy);
  // The new copy and the files 05 and 04 make up the three that stay. The label is "unknown"
  // because no app-version file was written.
  EXPECT_THAT(names_in(backups()),
              ElementsAre("backup-0.9.6-19-2025-01-04-000000.db", "backup-0.9.6-19-2025-01-05-000000.db",
                          "backup-1.sqlite", "backup-unknown-20-2025-03-14-093015.db", "notes.txt"));
  // Oldest-but-kept first among the removed: sorted newest first, so 03, 02, 01.
  EXPECT_THAT(err, HasSubstr("[migration] removed old backup " +
                             (backups() / "backup-0.9.6-19-2025-01-03-000000.db").string() + "\n[migration] removed old backup " +
                             (backups() / "backup-0.9.6-19-2025-01-02-000000.db").string() + "\n[migration] removed old backup " +
                             (backups() / "backup-0.9.6-19-2025-01-01-000000.db").string() + "\n"));
}

TEST(SortBackupsByTime, NewestFirstThenGreaterNameThenUntimed) {
  using E = MigrationBackupEntry;
  // Times compare by the first number, then the second: {100, 9} comes before {100, 5}, and {99,
  // 999} after both. b and c share a time, so the greater name goes first. The untimed entries
  // come last, again by greater name.
  std::vector<E> entries = {
      {"backup-a.db", std::nullopt, {}},
      {"backup-b.db", std::pair<std::int64_t, std::int64_t>{100, 5}, {}},
      {"backup-c.db", std::pair<std::int64_t, std::int64_t>{100, 5}, {}},
      {"backup-d.db", std::pair<std::int64_t, std::int64_t>{100, 9}, {}},
      {"backup-z.db", std::nullopt, {}},
      {"backup-e.db", std::pair<std::int64_t, std::int64_t>{99, 999}, {}},
  };
  sort_backups_by_time(entries);
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.name);
  EXPECT_THAT(names, ElementsAre("backup-d.db", "backup-c.db", "backup-b.db", "backup-e.db", "backup-z.db", "backup-a.db"));
}

// The version is read from the file's header only while nothing lies beside the file: a
// version committed to the write-ahead log of a connection still open is the one that
// counts, in either direction.
TEST_F(MigrationBackupTest, AVersionStillInTheWriteAheadLogWinsOverTheHeader) {
  // `on_disk` is the version in the file header, `in_log` the later one held in the write-ahead
  // log. 20 on disk with 23 in the log needs no copy, and the reverse needs one.
  struct Case { int on_disk, in_log; bool copied; };
  for (const Case c : {Case{20, 23, false}, Case{23, 20, true}}) {
    fs::remove_all(backups());
    fs::remove(db());
    make_db(db(), c.on_disk);
    // This connection stays open during the backup. Closing the last connection would move the log
    // into the main file and delete it, and the case would no longer test anything.
    sqlite3* open = nullptr;
    ASSERT_EQ(sqlite3_open(db().c_str(), &open), SQLITE_OK);
    // WAL mode is switched on first, so that the version change after it is committed to the log
    // and not to the main file.
    const std::string sql = "PRAGMA journal_mode=WAL; PRAGMA user_version=" + std::to_string(c.in_log) + ";";
    ASSERT_EQ(sqlite3_exec(open, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    ASSERT_TRUE(fs::exists(db().string() + "-wal"));
    testing::internal::CaptureStderr();
    auto copy = backup_before_migration(db());
    testing::internal::GetCapturedStderr();
    sqlite3_close(open);
    ASSERT_TRUE(copy.has_value()) << c.on_disk;
    EXPECT_EQ(copy->has_value(), c.copied) << c.on_disk;
  }
}

TEST_F(MigrationBackupTest, AFileThatIsNotADatabaseStopsBeforeAnyCopy) {
  // Long enough to hold a full SQLite header, but without its signature, so reading the version
  // fails.
  write_file(db(), std::string(4096, 'x'));
  auto r = backup_before_migration(db());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(describe_error(r.error()), "Database error: file is not a database");
  // The error has to come before the folder is created.
  EXPECT_FALSE(fs::exists(backups()));
}

TEST_F(MigrationBackupTest, AFailedMigrationPutsTheCopyBack) {
  make_db(db(), 22);
  write_file(dir_.path() / "app-version", "0.9.7");
  // The stand-in migration damages the live file and leaves side files, then fails.
  auto failing = [&](const fs::path& p) -> Result<Database> {
    {
      sqlite3* raw = nullptr;
      sqlite3_open(p.c_str(), &raw);
      sqlite3_exec(raw, "UPDATE t SET x='half migrated'", nullptr, nullptr, nullptr);
      sqlite3_close(raw);
    }
    // A log or journal left beside the restored file belongs to the old content, and SQLite could
    // try to apply it, so the restore has to remove both.
    write_file(p.string() + "-wal", "stale");
    write_file(p.string() + "-journal", "stale");
    return fail(CoreError::database("no such column: step23"));
  };

  testing::internal::CaptureStderr();
  auto r = open_with_migration_backup(db(), "help@example.com", failing);
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(r.has_value());
  // The trader gets a general message with the contact address, while the database error itself
  // appears only in the log.
  EXPECT_EQ(r.error(), CoreError::validation("Something went wrong updating your data. Nothing was lost. "
                                             "Please contact help@example.com."));
  fs::path copy = backups() / "backup-0.9.7-22-2025-03-14-093015.db";
  EXPECT_EQ(err, "[migration] schema 22 -> 23\n"
                 "[migration] backed up to " + copy.string() + "\n"
                 "[migration] failed: Database error: no such column: step23; restoring " + copy.string() + "\n"
                 "[migration] restored the database from the backup\n");
  // The marker proves that the change made by the failed migration is gone.
  EXPECT_EQ(marker_of(db()), "original");
  EXPECT_FALSE(fs::exists(db().string() + "-wal"));
  EXPECT_FALSE(fs::exists(db().string() + "-journal"));
  // The copy is kept even after a successful restore.
  EXPECT_TRUE(fs::exists(copy));
}

TEST_F(MigrationBackupTest, AFailedRestoreKeepsTheCopyAndStillReportsTheDataUpdateFailure) {
  make_db(db(), 21);
  auto failing = [&](const fs::path&) -> Result<Database> {
    // Error 2 in the log line below is the missing copy, met when the restore tries to read it.
    fs::remove_all(backups());  // the copy vanishes before it can be put back
    return fail(CoreError::database("boom"));
  };
  testing::internal::CaptureStderr();
  auto r = open_with_migration_backup(db(), "help@example.com", failing);
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(r.has_value());
  // The returned message is the same as after a successful restore; only the log tells that the
  // restore failed.
  EXPECT_THAT(describe_error(r.error()), HasSubstr("Nothing was lost"));
  EXPECT_THAT(err, HasSubstr("[migration] restore failed: File error: No such file or directory (os error 2); "
                             "the backup is kept at "));
}

// The stand-in for a migration that changed the live file and then failed.
Result<Database> half_migrate_then_fail(const fs::path& p) {
  sqlite3* raw = nullptr;
  sqlite3_open(p.c_str(), &raw);
  sqlite3_exec(raw, "UPDATE t SET x='half migrated'", nullptr, nullptr, nullptr);
  sqlite3_close(raw);
  return fail(CoreError::database("boom"));
}

// lstat looks at the path itself and does not follow a link. The mask drops the file type bits and
// keeps the permissions; a missing path gives 0.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The restore never writes into the live file: when the replacement fails at its last
// step the trader's file is still whole, and nothing half-written is left beside it.
TEST_F(MigrationBackupTest, ARestoreCutShortLeavesTheLiveFileWhole) {
  make_db(db(), 21);
  // The hook returns an errno to make a step fail, or 0 to let it pass. It matches only the rename
  // onto the live file, so the backup copy can still be written.
  set_replace_fault([&](std::string_view step, const fs::path& target) {
    return step == "rename" && target == db() ? EIO : 0;
  });
  testing::internal::CaptureStderr();
  auto r = open_with_migration_backup(db(), "help@example.com", half_migrate_then_fail);
  std::string err = testing::internal::GetCapturedStderr();
  // Cleared before the assertions, because the hook refers to this fixture and would also block
  // the second restore below.
  set_replace_fault(nullptr);
  ASSERT_FALSE(r.has_value());
  EXPECT_THAT(describe_error(r.error()), HasSubstr("Nothing was lost"));
  fs::path copy = backups() / "backup-unknown-21-2025-03-14-093015.db";
  EXPECT_THAT(err, HasSubstr("[migration] restore failed: File error: Input/output error (os error 5); "
                             "the backup is kept at " + copy.string() + "\n"));
  // The content is what the migration left, not the original, since the final rename never
  // happened.
  EXPECT_EQ(marker_of(db()), "half migrated");
  // A temporary file left by the replacement would show up in this list.
  EXPECT_THAT(names_in(dir_.path()), ElementsAre("backups", "quillmark.sqlite3"));
  EXPECT_EQ(marker_of(copy), "original");
  // The copies hold the trader's data, so folder and file are open to their owner only.
  EXPECT_EQ(mode_of(backups()), 0700u);
  EXPECT_EQ(mode_of(copy), 0600u);

  // The next start copies the file again and, this time, puts the copy back.
  testing::internal::CaptureStderr();
  // The failed migration changed a row but not the schema version, so the file still counts as old
  // and is copied again. `copy` still names the first backup, which holds the original row.
  r = open_with_migration_backup(db(), "help@example.com", half_migrate_then_fail);
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("[migration] restored the database from the backup\n"));
  EXPECT_EQ(marker_of(db()), "half migrated");  // the second copy was taken of the half-migrated file
  // Putting the first copy back by hand brings the original row back, with private permissions on
  // the live file.
  ASSERT_TRUE(restore_migration_backup(db(), copy));
  EXPECT_EQ(marker_of(db()), "original");
  EXPECT_EQ(mode_of(db()), 0600u);
}

// A copy killed part way leaves "….db.partial" and its journal: it never counts among the
// three kept, so it cannot push a complete copy out, and the next start clears it.
TEST_F(MigrationBackupTest, ACopyCutShortNeverCountsAndIsCleared) {
  fs::create_directories(backups());
  auto base = fs::file_time_type::clock::now() - std::chrono::hours(100);
  for (int i = 1; i <= 2; ++i) {
    fs::path p = backups() / ("backup-0.9.6-19-2025-01-0" + std::to_string(i) + "-000000.db");
    write_file(p, "old");
    fs::last_write_time(p, base + std::chrono::hours(i));
  }
  // Both leftovers are dated later than the complete copies. If they counted among the three kept,
  // the complete ones would be removed first.
  for (const char* leftover : {"backup-0.9.7-20-2025-03-13-080000.db.partial",
                               "backup-0.9.7-20-2025-03-13-080000.db.partial-journal"}) {
    write_file(backups() / leftover, "");
    fs::last_write_time(backups() / leftover, base + std::chrono::hours(50));
  }
  make_db(db(), 20);
  testing::internal::CaptureStderr();
  // Two complete copies and the new one make exactly three, so no old backup is removed, while the
  // leftovers are cleared. The migration fails afterwards, so the original content is put back
  // too.
  auto r = open_with_migration_backup(db(), "help@example.com", half_migrate_then_fail);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, ::testing::Not(HasSubstr("removed old backup")));
  EXPECT_THAT(names_in(backups()),
              ElementsAre("backup-0.9.6-19-2025-01-01-000000.db", "backup-0.9.6-19-2025-01-02-000000.db",
                          "backup-unknown-20-2025-03-14-093015.db"));
  EXPECT_EQ(mode_of(backups() / "backup-unknown-20-2025-03-14-093015.db"), 0600u);
  EXPECT_EQ(marker_of(db()), "original");
}

TEST_F(MigrationBackupTest, ALinkWhereTheBackupsFolderShouldBeIsRefused) {
  fs::create_directories(dir_.path() / "elsewhere");
  // Following this link would put the copies into a folder outside the expected place.
  fs::create_directory_symlink(dir_.path() / "elsewhere", backups());
  make_db(db(), 20);
  auto r = backup_before_migration(db());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(describe_error(r.error()), "File error: Too many levels of symbolic links (os error 40)");
  // The refusal has to come before anything is written through the link.
  EXPECT_TRUE(fs::is_empty(dir_.path() / "elsewhere"));
}

TEST_F(MigrationBackupTest, ANewWorkspaceFileIsPrivate) {
  // No opener is passed, so the default one creates the database, and the new file must be
  // readable and writable by its owner alone.
  auto opened = open_with_migration_backup(db(), "help@example.com");
  ASSERT_TRUE(opened.has_value()) << describe_error(opened.error());
  EXPECT_EQ(mode_of(db()), 0600u);
}

TEST_F(MigrationBackupTest, OpenErrorsWithoutACopyPassUnchanged) {
  // The file is already at the current version, so no copy is made. Without a copy there is
  // nothing to restore, and the opener's error has to reach the caller in its own words.
  make_db(db(), 23);
  auto newer = [](const fs::path&) -> Result<Database> {
    return invalid("Database is newer than this application. Please update Quillmark.");
  };
  testing::internal::CaptureStderr();
  auto r = open_with_migration_backup(db(), "x@y.z", newer);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(describe_error(r.error()), "Database is newer than this application. Please update Quillmark.");
}

}  // namespace

namespace {

TEST_F(MigrationBackupTest, ARealOldFileIsCopiedThenMigrated) {
  {
    // The inner scope closes the database before the backup opens the same file.
    auto old = quillmark::fixtures::make_database_at_version(db(), 20);
    ASSERT_TRUE(old.has_value()) << describe_error(old.error());
  }
  write_file(dir_.path() / "app-version", "0.9.7\n");
  testing::internal::CaptureStderr();
  auto opened = open_with_migration_backup(db(), "help@example.com");
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(opened.has_value()) << describe_error(opened.error());
  // The default opener runs the real migrations here, from 20 up to 23.
  EXPECT_EQ(*schema_version(*opened), 23);
  fs::path copy = backups() / "backup-0.9.7-20-2025-03-14-093015.db";
  EXPECT_EQ(err, "[migration] schema 20 -> 23\n[migration] backed up to " + copy.string() +
                     "\n[migration] migrations finished\n");
  // The copy is opened without migrating it, so it still shows version 20 and proves that it was
  // taken before the migration.
  auto copied = quillmark::fixtures::open_as_is(copy);
  ASSERT_TRUE(copied.has_value());
  EXPECT_EQ(*schema_version(*copied), 20);
}

TEST_F(MigrationBackupTest, ANewerFileIsRefusedWithoutACopy) {
  {
    auto newer = quillmark::fixtures::make_database_at_version(db(), 23);
    ASSERT_TRUE(newer.has_value());
    // Raising only the version number makes the file look as if a later release had written it.
    ASSERT_TRUE(quillmark::fixtures::set_schema_version(*newer, 24).has_value());
  }
  testing::internal::CaptureStderr();
  auto r = open_with_migration_backup(db(), "help@example.com");
  // The refusal comes from the default opener this time, and no migration lines are logged before
  // it.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(describe_error(r.error()), "Database is newer than this application. Please update Quillmark.");
  EXPECT_FALSE(fs::exists(backups()));
}

}  // namespace
