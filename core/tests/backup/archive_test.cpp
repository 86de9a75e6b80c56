// The backup archive of a whole workspace: its entries and manifest, and what is left
// behind (nothing) when an export fails.
#include "core/backup/archive.h"

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>

#include <boost/json.hpp>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>

#include "core/model.h"
#include "testing/db_fixtures.h"
#include "testing/memory_db.h"
#include "testing/temp_dir.h"
#include "testing/tz_guard.h"
#include "testing/workspace.h"
#include "testing/zip_bytes.h"

namespace quillmark::core::backup {
namespace {

namespace fs = std::filesystem;
namespace bj = boost::json;
using namespace testing;
using fixtures::error_of;

// 2025-03-01T10:20:30.123Z
const TimePoint kExported = std::chrono::sys_days{std::chrono::year{2025} / 3 / 1} + std::chrono::hours{10} +
                            std::chrono::minutes{20} + std::chrono::seconds{30} + std::chrono::milliseconds{123};

// Sorted, since directory_iterator has no fixed order; hidden names are included, so a snapshot
// left behind is seen.
std::vector<std::string> listing(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// A workspace in memory with its data folder on disk. The folder for screenshots and the one for
// finished archives both lie inside the data folder, and the clock stands still so that the export
// time is exact.
class BackupArchiveTest : public ::testing::Test {
 protected:
  BackupArchiveTest() : db_(fixtures::memory_workspace()), clock_(kExported) {
    fs::create_directories(shots());
    fs::create_directories(downloads());
  }
  fs::path data() const { return dir_.path(); }
  fs::path shots() const { return dir_ / "screenshots"; }
  fs::path downloads() const { return dir_ / "Downloads"; }

  // Snapshots go to the data folder, apart from the target, which is why expect_nothing_left looks
  // in both places.
  Result<WorkspaceSummary> write(const fs::path& target, const bj::value& device = bj::object()) {
    return write_backup_archive(db_, {.screenshots = shots(), .snapshot_dir = data()}, target, device, clock_);
  }

  // Adds a trade and a screenshot row that belongs to it, but no files; tests create those
  // themselves or leave them missing on purpose. The trade's row id is read as an argument, before
  // the screenshot insert runs and replaces the last row id.
  void screenshot_row(const std::string& file, const std::string& thumb) {
    Trade t;
    t.symbol = "NQ";
    ASSERT_TRUE(insert_trade(db_, t));
    ASSERT_TRUE(db_.execute("INSERT INTO trade_screenshots (id,row_index,file_name,thumb_name,mime,bytes,created) "
                            "VALUES (?1,?2,?3,?4,'image/png',1,'x')",
                            "s" + std::to_string(++rows_), db_.last_insert_rowid(), file, thumb));
  }

  // Nothing was left: Downloads holds only `expected`, the data folder no snapshot.
  void expect_nothing_left(const std::vector<std::string>& expected = {}) {
    // Compares whole listings, so a half-written archive or a snapshot under whatever name fails
    // the test.
    EXPECT_EQ(listing(downloads()), expected);
    EXPECT_EQ(listing(data()), (std::vector<std::string>{"Downloads", "screenshots"}));
  }

  fixtures::TempDir dir_;
  Database db_;
  FixedClock clock_;
  int rows_ = 0;
};

TEST_F(BackupArchiveTest, ManifestIsPrettyUtcAndKeepsTheDevice) {
  // A local time would read 19:20 in Tokyo; the manifest must still say 10:20 with offset zero.
  TzGuard tz("Asia/Tokyo");
  const fs::path target = downloads() / "t.zip";
  auto summary = write(target, bj::parse(R"({"quillmark.theme":"dark"})"));
  ASSERT_TRUE(summary) << describe_error(summary.error());
  auto entries = entries_of(read_whole(target));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].first, "backup.json");
  // Compared as text, which fixes key order, indentation and the missing final newline. The five
  // goals are not from this test: a new workspace already holds them.
  EXPECT_EQ(entries[0].second,
            "{\n"
            "  \"format\": \"quillmark-backup\",\n"
            "  \"formatVersion\": 2,\n"
            "  \"exported\": \"2025-03-01T10:20:30.123+00:00\",\n"
            "  \"schemaVersion\": 23,\n"
            "  \"summary\": {\n"
            "    \"trades\": 0,\n"
            "    \"journalDays\": 0,\n"
            "    \"recaps\": 0,\n"
            "    \"goals\": 5,\n"
            "    \"goalChecks\": 0,\n"
            "    \"strategies\": 0,\n"
            "    \"screenshots\": 0,\n"
            "    \"showcaseCards\": 0\n"
            "  },\n"
            "  \"device\": {\n"
            "    \"quillmark.theme\": \"dark\"\n"
            "  }\n"
            "}");
  EXPECT_EQ(entries[1].first, "quillmark.sqlite3");
  expect_nothing_left({"t.zip"});

  ASSERT_TRUE(write(downloads() / "n.zip", nullptr));
  // A null device is kept as null and does not turn into an empty object.
  EXPECT_TRUE(entries_of(read_whole(downloads() / "n.zip"))[0].second.ends_with("  \"device\": null\n}"));
}

TEST_F(BackupArchiveTest, HoldsTheDatabaseAndEveryScreenshotFileThatExists) {
  // Two rows share one pair of files, which must be packed once. The next row names files that are
  // not on disk, and stray.png is on disk without a row.
  screenshot_row("a.png", "a-t.png");
  screenshot_row("a.png", "a-t.png");
  screenshot_row("gone.png", "gone-t.png");
  { std::ofstream(shots() / "a.png", std::ios::binary) << "image"; }
  { std::ofstream(shots() / "a-t.png", std::ios::binary) << "preview"; }
  { std::ofstream(shots() / "stray.png", std::ios::binary) << "no row"; }

  const fs::path target = downloads() / "t.zip";
  auto summary = write(target);
  ASSERT_TRUE(summary) << describe_error(summary.error());
  EXPECT_EQ(summary->trades, 3);
  // The summary counts rows, so the shared file counts twice and the missing one is included.
  EXPECT_EQ(summary->screenshots, 3);

  const std::string z = read_whole(target);
  auto entries = entries_of(z);
  // Manifest, database and the two existing images. Checking the size first matters, because the
  // map built next would hide a repeated name.
  ASSERT_EQ(entries.size(), 4u);
  std::map<std::string, std::string> files(entries.begin() + 2, entries.end());
  EXPECT_EQ(files, (std::map<std::string, std::string>{{"screenshots/a-t.png", "preview"}, {"screenshots/a.png", "image"}}));
  // Offset 10 of a central header holds the compression method: 8 is deflate, 0 is stored. The
  // manifest and the database are compressed, the images go in as they are.
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(get_le(z, headers_of(z)[i].central + 10, 2), i < 2 ? 8u : 0u);

  // The database entry is a whole database of this version that still names every file.
  fixtures::TempDir out;
  { std::ofstream(out / "db.sqlite3", std::ios::binary) << entries[1].second; }
  // The entry is written out as a file so that SQLite itself can judge it.
  auto copy = fixtures::open_as_is(out / "db.sqlite3");
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->query_row("PRAGMA integrity_check", [](const Statement& s) { return std::string(s.column_text(0)); }),
            "ok");
  EXPECT_EQ(query_integer(*copy, "PRAGMA user_version"), 23);
  // The row whose file is missing stays in the database copy; just the file is absent from the
  // archive.
  EXPECT_EQ(query_integer(*copy, "SELECT COUNT(*) FROM trade_screenshots WHERE file_name='gone.png'"), 1);
}

TEST_F(BackupArchiveTest, FailuresLeaveNothingBehind) {
  // A stored name that is no plain file name.
  screenshot_row("a/b.png", "c.png");
  // The slash would make the name a path inside the archive, so the whole export is refused and
  // not merely this file.
  EXPECT_EQ(error_of(write(downloads() / "t.zip")), "Invalid screenshot file");
  expect_nothing_left();

  // The chosen name came into being while the archive was written: left as it was.
  ASSERT_TRUE(db_.execute_batch("DELETE FROM trade_screenshots"));
  { std::ofstream(downloads() / "t.zip", std::ios::binary) << "mine"; }
  // Error 17 is EEXIST: an existing file at the target is never replaced, and the cleanup after
  // the failure must not delete it either.
  EXPECT_EQ(error_of(write(downloads() / "t.zip")), "File error: File exists (os error 17)");
  EXPECT_EQ(read_whole(downloads() / "t.zip"), "mine");
  expect_nothing_left({"t.zip"});

  // No folder to write into.
  EXPECT_EQ(error_of(write(dir_ / "nowhere" / "t.zip")), "File error: No such file or directory (os error 2)");
  expect_nothing_left({"t.zip"});
}

TEST_F(BackupArchiveTest, RefusesWhatARestoreWouldRefuse) {
  // A screenshot file one byte over the restore's limit (sparse: no space taken).
  screenshot_row("big.png", "big-t.png");
  {
    // The unnamed stream creates the empty file and closes it at once; resize_file needs a file
    // that exists.
    std::ofstream(shots() / "big.png", std::ios::binary);
    fs::resize_file(shots() / "big.png", kMaxScreenshotBytes + 1);
  }
  EXPECT_EQ(error_of(write(downloads() / "t.zip")), "The backup file is too large");
  expect_nothing_left();
  // Exactly the limit is accepted. The failed attempt left no t.zip, so the same name can be used
  // again.
  fs::resize_file(shots() / "big.png", kMaxScreenshotBytes);
  EXPECT_TRUE(write(downloads() / "t.zip"));

  // A manifest over a mebibyte.
  EXPECT_EQ(error_of(write(downloads() / "u.zip", bj::string(std::string(kMaxManifestBytes, 'x')))),
            "The backup file is too large");
  expect_nothing_left({"t.zip"});
}

TEST(BackupSnapshots, LeftoversAreRemovedAndNothingElse) {
  fixtures::TempDir dir;
  for (const char* name : {".backup-snapshot-1.sqlite3", ".backup-snapshot-1.sqlite3-journal",
                           ".backup-snapshot-2.sqlite3", "quillmark.sqlite3", ".backup-snapshot-notes.txt"})
    std::ofstream(dir / name) << "x";
  // A snapshot's journal, the side file SQLite keeps during a write, goes with it. The notes file
  // shares the prefix but not the ending and stays, as does the live database.
  remove_leftover_snapshots(dir.path());
  EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{".backup-snapshot-notes.txt", "quillmark.sqlite3"}));
}

}  // namespace
}  // namespace quillmark::core::backup
