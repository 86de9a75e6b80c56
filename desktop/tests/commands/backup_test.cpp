// export_backup through the dispatcher on a real workspace: the reply, the free name in
// Downloads, and the archive that unzip and our reader find there.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <filesystem>
#include <fstream>
#include <set>

#include "core/backup/zip_reader.h"
#include "desktop_testing/workspace.h"
#include "testing/zip_bytes.h"

namespace quillmark::desktop {
namespace {

namespace fs = std::filesystem;
namespace zt = core::backup::testing;

// Exports run through the dispatcher against a workspace under a temporary directory, and the
// tests then look at three things: the reply text, the contents of Downloads and the bytes of the
// archive. The fixture's paths name the two folders involved, and its count shows whether a
// refused export left anything behind. Trades and screenshot rows are put straight into the
// database, while screenshot files are written by hand, so rows and files can disagree. The last
// test starts a second app on the same data folder to see leftovers cleared.
class ExportBackupTest : public testing::WorkspaceTest {
 protected:
  void SetUp() override {
    WorkspaceTest::SetUp();
    // Downloads must exist even when no export succeeds, because count() opens a
    // directory_iterator on it and that throws for a missing folder.
    fs::create_directories(downloads());
  }
  fs::path downloads() const { return dir_.path() / "Downloads"; }
  fs::path data() const { return dir_.path() / "data"; }
  std::size_t count(const fs::path& dir) const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
  }
};

TEST_F(ExportBackupTest, NewWorkspaceAndFreeNames) {
  // The text ends with two braces: one closes the summary, the other the whole reply. The five
  // goals are there before any trade or journal entry is added.
  const std::string summary =
      R"("summary":{"trades":0,"journalDays":0,"recaps":0,"goals":5,"goalChecks":0,"strategies":0,"screenshots":0,"showcaseCards":0}})";
  EXPECT_EQ(run("export_backup", R"({"fileName":"t","device":{}})"),
            "ok:{\"success\":true,\"path\":\"" + (downloads() / "t.zip").string() + "\"," + summary);
  // The name is taken by the first export, so the second gets " (2)" before the extension and the
  // first file stays.
  EXPECT_EQ(run("export_backup", R"({"fileName":"t","device":{}})"),
            "ok:{\"success\":true,\"path\":\"" + (downloads() / "t (2).zip").string() + "\"," + summary);
  EXPECT_EQ(run("export_backup", R"({"fileName":"u.zip","device":null})"),
            "ok:{\"success\":true,\"path\":\"" + (downloads() / "u.zip").string() + "\"," + summary);
  EXPECT_EQ(run("export_backup", R"({"fileName":"../x","device":{}})"),
            "error:Use a file name with letters, numbers, spaces, dots, dashes or underscores");
  EXPECT_EQ(run("export_backup", R"({"fileName":"v"})"),
            "error:invalid args `device` for command `export_backup`: command export_backup missing required key device");
  // t.zip, t (2).zip and u.zip; neither the refused name nor the call without a device added a
  // file.
  EXPECT_EQ(count(downloads()), 3u);

  const std::string z = zt::read_whole(downloads() / "t.zip");
  auto entries = zt::entries_of(z);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].first, "backup.json");
  EXPECT_EQ(entries[1].first, "quillmark.sqlite3");
  if (!zt::have_tool("unzip")) GTEST_SKIP() << "unzip is not installed";
  auto [out, status] = zt::run_tool("unzip -t '" + (downloads() / "t.zip").string() + "'");
  EXPECT_EQ(status, 0) << out;
}

TEST_F(ExportBackupTest, ScreenshotsThatExistGoAlongStored) {
  core::Trade t;
  t.symbol = "ES";
  const auto first = insert(t);
  insert(t);
  // s1 and s2 share their files, and b.png and b-t.png for s3 are never written. The summary
  // counts rows, so it says 3, while the archive gets just the two files on disk, each once.
  execute("INSERT INTO trade_screenshots (id,row_index,file_name,thumb_name,mime,bytes,created) VALUES "
          "('s1'," + std::to_string(first) + ",'a.png','a-t.png','image/png',5,'x'),"
          "('s2'," + std::to_string(first) + ",'a.png','a-t.png','image/png',5,'x'),"
          "('s3'," + std::to_string(first) + ",'b.png','b-t.png','image/png',5,'x')");
  { std::ofstream(data() / "screenshots" / "a.png", std::ios::binary) << "image"; }
  { std::ofstream(data() / "screenshots" / "a-t.png", std::ios::binary) << "thumb"; }

  const std::string reply = run("export_backup", R"({"fileName":"t","device":{}})");
  ASSERT_EQ(reply.rfind("ok:", 0), 0u) << reply;
  auto summary = boost::json::parse(reply.substr(3)).at("summary");
  EXPECT_EQ(summary.at("trades"), 2);
  EXPECT_EQ(summary.at("screenshots"), 3);

  const std::string z = zt::read_whole(downloads() / "t.zip");
  auto entries = zt::entries_of(z);
  ASSERT_EQ(entries.size(), 4u);
  // A set, so the test does not depend on which of the two screenshots is written first.
  std::set<std::string> names{entries[2].first, entries[3].first};
  EXPECT_EQ(names, (std::set<std::string>{"screenshots/a.png", "screenshots/a-t.png"}));
  auto headers = zt::headers_of(z);
  // Offset 10 of a central directory header is the two-byte compression method; 0 means stored
  // without compression.
  EXPECT_EQ(zt::get_le(z, headers[2].central + 10, 2), 0u);
  EXPECT_EQ(zt::get_le(z, headers[3].central + 10, 2), 0u);
}

TEST_F(ExportBackupTest, ABadStoredNameLeavesNoFile) {
  core::Trade t;
  const auto row = insert(t);
  execute("INSERT INTO trade_screenshots (id,row_index,file_name,thumb_name,mime,bytes,created) VALUES "
          "('s1'," + std::to_string(row) + ",'a/b.png','c.png','image/png',5,'x')");
  EXPECT_EQ(run("export_backup", R"({"fileName":"t","device":{}})"), "error:Invalid screenshot file");
  EXPECT_EQ(count(downloads()), 0u);
  // The database snapshot lives in the data folder, so a failed export has to remove it there as
  // well as leave Downloads empty.
  for (const auto& e : fs::directory_iterator(data()))
    EXPECT_FALSE(e.path().filename().string().starts_with(".backup-snapshot-")) << e.path();
}

TEST_F(ExportBackupTest, StartRemovesSnapshotsAKillLeft) {
  { std::ofstream(data() / ".backup-snapshot-0f.sqlite3") << "x"; }
  { std::ofstream(data() / ".backup-snapshot-0f.sqlite3-journal") << "x"; }
  App again(shell_);
  ASSERT_TRUE(setup_app(again));
  EXPECT_FALSE(fs::exists(data() / ".backup-snapshot-0f.sqlite3"));
  EXPECT_FALSE(fs::exists(data() / ".backup-snapshot-0f.sqlite3-journal"));
}

}  // namespace
}  // namespace quillmark::desktop
