// stage_backup, apply_backup, discard_backup and reset_workspace through the dispatcher on
// a real workspace: an exported archive staged and merged or put in place, refused files,
// the workspace reset, and a replace whose files can't move.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/backup/merge.h"
#include "core/backup/restore.h"
#include "core/backup/staging.h"
#include "core/db.h"
#include "core/model.h"
#include "desktop_testing/workspace.h"
#include "testing/db_fixtures.h"
#include "testing/zip_bytes.h"

namespace quillmark::desktop {
namespace {

namespace fs = std::filesystem;
namespace bj = boost::json;
namespace zt = core::backup::testing;
using Method = core::backup::ZipWriter::Method;

// States schema 23 for each hand-made archive, so a case with a newer database differs only in the
// version stored inside the database file.
const std::string kManifest = R"({"format":"quillmark-backup","formatVersion":2,"schemaVersion":23})";

// Exports a small real workspace, stages the archive's bytes and then applies, discards or resets,
// checking both the replies and the files left in the data folder. Staging leaves a database and a
// screenshots folder there, and a later apply works from those and not from the archive. The swap
// and copy hooks let a test make chosen file operations fail.
class RestoreTest : public testing::WorkspaceTest {
 protected:
  void SetUp() override {
    WorkspaceTest::SetUp();
    // export_backup puts its archive here, where exported_workspace() reads it back.
    fs::create_directories(dir_.path() / "Downloads");
  }
  void TearDown() override {
    // The hooks outlive the fixture and some capture a test's locals by reference, so leaving one
    // set would let a later test call into variables that are gone.
    core::backup::set_swap_hooks({});
    core::backup::set_merge_copy_fault({});
  }
  fs::path data() const { return dir_.path() / "data"; }

  // Two trades, one with a screenshot, exported; the archive's bytes.
  std::string exported_workspace() {
    core::Trade t;
    t.symbol = "ES";
    const auto row = insert(t);
    t.symbol = "NQ";
    insert(t);
    // The 5 is the length of "image", the content written to a.png below. Both files are closed
    // before the export reads them.
    execute("INSERT INTO trade_screenshots (id,row_index,file_name,thumb_name,mime,bytes,created) VALUES ('s1'," +
            std::to_string(row) + ",'a.png','a.thumb.png','image/png',5,'x')");
    { std::ofstream(data() / "screenshots" / "a.png") << "image"; }
    { std::ofstream(data() / "screenshots" / "a.thumb.png") << "thumb"; }
    // The device settings travel in the archive and come back in the reply to a replace.
    EXPECT_EQ(run("export_backup", R"({"fileName":"b","device":{"quillmark.theme":"dark"}})").rfind("ok:", 0), 0u);
    return zt::read_whole(dir_.path() / "Downloads" / "b.zip");
  }
  std::string stage(const std::string& bytes) {
    // This command takes the file's raw bytes as its body, so it can't go through run(), which
    // sends JSON arguments.
    return testing::show(testing::call_bytes(dispatcher_, "stage_backup", Bytes(bytes.begin(), bytes.end())));
  }
  bool staging_left() const {
    return fs::exists(data() / core::backup::kStagedDatabaseName) ||
           fs::exists(data() / core::backup::kStagedScreenshotsName);
  }
  // Returns -1 when the lock can't be had or the query fails, so a broken workspace never passes
  // for an empty one.
  std::int64_t trades() {
    auto guard = app_.values().find<AppState>()->lock();
    if (!guard) return -1;
    return guard->db()
        .query_row("SELECT COUNT(*) FROM trades", [](const core::Statement& s) { return s.column_int64(0); })
        .value_or(-1);
  }
  static bj::object reply_object(const std::string& reply) {
    EXPECT_EQ(reply.rfind("ok:", 0), 0u) << reply;
    return reply.rfind("ok:", 0) == 0 ? bj::parse(reply.substr(3)).as_object() : bj::object();
  }
};

TEST_F(RestoreTest, StagingAnExportSaysWhatItHoldsAndStagesOnce) {
  const std::string archive = exported_workspace();
  // The manifest is the archive's first entry; the staging reply must repeat its export time and
  // summary unchanged.
  const bj::value manifest = bj::parse(zt::entries_of(archive).at(0).second);
  const std::string first = stage(archive);
  const bj::object reply = reply_object(first);
  ASSERT_EQ(reply.size(), 3u);
  EXPECT_EQ(reply.at("exported"), manifest.at("exported"));
  EXPECT_EQ(reply.at("summary"), manifest.at("summary"));
  // The archive comes from this same workspace, so a merge would add nothing and finds both trades
  // already there.
  for (const auto& kind : reply.at("merge").as_object()) EXPECT_EQ(kind.value().at("added"), 0) << kind.key();
  EXPECT_EQ(reply.at("merge").at("trades").at("existing"), 2);
  EXPECT_TRUE(fs::exists(data() / "quillmark.restoring.sqlite3"));
  EXPECT_TRUE(fs::exists(data() / "screenshots.restoring" / "a.png"));

  // Staging again replaces the earlier staging and gives the same answer.
  EXPECT_EQ(stage(archive), first);
  std::size_t stagings = 0;
  // Adds 1 for each name containing "restoring". A log file left beside the staged database would
  // be counted too and break the total of 2.
  for (const auto& e : fs::directory_iterator(data()))
    stagings += e.path().filename().string().find("restoring") != std::string::npos;
  EXPECT_EQ(stagings, 2u);  // the database and its folder, once

  // JSON in place of bytes is refused as if no file had been chosen.
  EXPECT_EQ(testing::show(testing::call(dispatcher_, "stage_backup", "{}")), "error:Choose a backup file");
}

TEST_F(RestoreTest, ABadFileChangesNothingAndLeavesNothingStaged) {
  const std::string good = exported_workspace();
  // Builds an archive with a valid manifest around a new database altered by the given SQL. The
  // path is reused, so the previous file is removed first, and the database is closed before its
  // bytes are read so that the change is in the file itself.
  auto with_database = [&](const char* sql) {
    const fs::path p = dir_.path() / "x.sqlite3";
    fs::remove(p);
    {
      auto db = core::open_database(p);
      EXPECT_TRUE(db && db->execute_batch(sql) && db->close());
    }
    return zt::zip_of({{"backup.json", kManifest, Method::Deflated},
                       {"quillmark.sqlite3", zt::read_whole(p), Method::Deflated}});
  };
  // Version 24 is one above the schema this build knows and is refused even though the manifest
  // says 23. The trigger is valid SQL but doesn't belong in a backup. In the last case "db" is no
  // database either, yet the reply names the screenshot, whose path has one folder too many.
  const std::pair<std::string, std::string> cases[] = {
      {"a plain text file", "This file is not a Quillmark backup"},
      {"x", "This file is not a Quillmark backup"},
      {with_database("PRAGMA user_version=24"),
       "This backup was made by a newer version of Quillmark. Please update Quillmark first."},
      {with_database("CREATE TRIGGER t AFTER INSERT ON trades BEGIN DELETE FROM accounts; END"),
       "This file is not a Quillmark backup"},
      {zt::zip_of({{"backup.json", kManifest, Method::Deflated},
                   {"quillmark.sqlite3", "db", Method::Deflated},
                   {"screenshots/a/b.png", "x", Method::Stored}}),
       "Invalid screenshot file"},
  };
  // Starts from a good staging, so the first refused file has to clear an existing one and not
  // merely avoid leaving its own.
  ASSERT_EQ(stage(good).rfind("ok:", 0), 0u);
  for (const auto& [bytes, want] : cases) {
    EXPECT_EQ(stage(bytes), "error:" + want);
    EXPECT_FALSE(staging_left());
    EXPECT_EQ(run("apply_backup", R"({"mode":"keep"})"), "error:Choose the backup file again");
  }
  EXPECT_EQ(trades(), 2);
}

TEST_F(RestoreTest, ModesAndRepeatedApplies) {
  const std::string archive = exported_workspace();
  ASSERT_EQ(stage(archive).rfind("ok:", 0), 0u);
  // Modes are matched with their case. An unknown one is refused before the staging is used up, so
  // a second choice can still be made.
  EXPECT_EQ(run("apply_backup", R"({"mode":"Keep"})"), "error:Unknown import choice");
  EXPECT_TRUE(staging_left());

  const bj::object kept = reply_object(run("apply_backup", R"({"mode":"keep"})"));
  EXPECT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept.at("merge").at("trades").at("existing"), 2);
  EXPECT_EQ(kept.at("summary").at("trades"), 2);
  // A merge also keeps a copy of the workspace as it was, under the same name a replace uses.
  EXPECT_EQ(kept.at("backup"), "quillmark.before-restore.sqlite3");
  EXPECT_FALSE(staging_left());
  // A successful apply uses up the staging, so a second one has nothing to work from.
  EXPECT_EQ(run("apply_backup", R"({"mode":"keep"})"), "error:Choose the backup file again");

  // A merge that fails still deletes the staging, and the live rows stay as they were.
  execute("DELETE FROM trade_screenshots");
  ASSERT_EQ(stage(archive).rfind("ok:", 0), 0u);
  // With the screenshot rows deleted, the merge has files to copy again and so reaches this hook,
  // which returns EIO, error 5 in the reply.
  core::backup::set_merge_copy_fault([](std::size_t, const fs::path&) { return EIO; });
  EXPECT_EQ(run("apply_backup", R"({"mode":"overwrite"})"), "error:File error: Input/output error (os error 5)");
  EXPECT_FALSE(staging_left());
  EXPECT_EQ(trades(), 2);

  ASSERT_EQ(stage(archive).rfind("ok:", 0), 0u);
  EXPECT_EQ(run("discard_backup"), "ok:{\"success\":true}");
  EXPECT_FALSE(staging_left());
  // Discarding with nothing staged succeeds as well, so the page may send it more than once.
  EXPECT_EQ(run("discard_backup"), "ok:{\"success\":true}");
}

TEST_F(RestoreTest, ReplacePutsTheBackupInPlaceAndKeepsTheOldWorkspace) {
  const std::string archive = exported_workspace();
  ASSERT_EQ(stage(archive).rfind("ok:", 0), 0u);
  core::Trade t;
  t.symbol = "LAST";
  insert(t);  // still in the log when the replace begins

  const bj::object reply = reply_object(run("apply_backup", R"({"mode":"replace"})"));
  // A replace answers with the device settings where a merge answers with its counts. The summary
  // of 2 is the backup's, not the three trades that were live.
  ASSERT_EQ(reply.size(), 3u);
  EXPECT_EQ(reply.at("summary").at("trades"), 2);
  EXPECT_EQ(reply.at("device"), bj::parse(R"({"quillmark.theme":"dark"})"));
  EXPECT_EQ(reply.at("backup"), "quillmark.before-restore.sqlite3");
  const std::string listed = run("read_trades");
  EXPECT_NE(listed.find("\"ES\""), std::string::npos);
  EXPECT_EQ(listed.find("\"LAST\""), std::string::npos);

  const fs::path before = data() / "quillmark.before-restore.sqlite3";
  // The old database must stand as a single file. Without a log beside it, the last trade is kept
  // only if the log was written into the main file before the move.
  EXPECT_FALSE(fs::exists(before.string() + "-wal"));
  EXPECT_FALSE(fs::exists(before.string() + "-shm"));
  {
    auto db = fixtures::open_as_is(before);
    ASSERT_TRUE(db);
    EXPECT_EQ(*db->query_row("SELECT COUNT(*) FROM trades WHERE symbol='LAST'",
                             [](const core::Statement& s) { return s.column_int64(0); }),
              1);
  }
  // The old screenshots are set aside along with the old database, while the live folder is filled
  // from the archive.
  EXPECT_TRUE(fs::exists(data() / "screenshots.before-restore" / "a.png"));
  EXPECT_TRUE(fs::exists(data() / "screenshots" / "a.png"));
  EXPECT_FALSE(staging_left());
  EXPECT_EQ(run("apply_backup", R"({"mode":"replace"})"), "error:Choose the backup file again");
}

TEST_F(RestoreTest, ResetStartsAfreshAndLeavesAStagedBackupStaged) {
  const std::string archive = exported_workspace();
  ASSERT_EQ(stage(archive).rfind("ok:", 0), 0u);
  EXPECT_EQ(run("reset_workspace"), R"(ok:{"success":true,"backup":"quillmark.before-reset.sqlite3"})");
  EXPECT_EQ(trades(), 0);
  EXPECT_TRUE(fs::is_empty(data() / "screenshots"));
  {
    // The inner block releases the lock before the next reset, which needs it. A new workspace has
    // the current schema and its five default goals.
    auto guard = app_.values().find<AppState>()->lock();
    ASSERT_TRUE(guard);
    EXPECT_EQ(*core::schema_version(guard->db()), 23);
    EXPECT_EQ(*guard->db().query_row("SELECT COUNT(*) FROM personal_goals",
                                     [](const core::Statement& s) { return s.column_int64(0); }),
              5);
  }
  // The second reset uses the same backup name, so the empty workspace takes the place of the copy
  // made by the first. The checks below find no trades and no screenshots in it.
  EXPECT_EQ(run("reset_workspace"), R"(ok:{"success":true,"backup":"quillmark.before-reset.sqlite3"})");
  {
    auto db = fixtures::open_as_is(data() / "quillmark.before-reset.sqlite3");
    ASSERT_TRUE(db);
    EXPECT_EQ(*db->query_row("SELECT COUNT(*) FROM trades", [](const core::Statement& s) { return s.column_int64(0); }),
              0);
  }
  EXPECT_TRUE(fs::is_empty(data() / "screenshots.before-reset"));

  // The staging outlived two resets. Merged into an empty workspace, both trades now count as
  // added, where the earlier merges found them existing.
  const bj::object merged = reply_object(run("apply_backup", R"({"mode":"keep"})"));
  EXPECT_EQ(merged.at("merge").at("trades").at("added"), 2);
  EXPECT_EQ(trades(), 2);
}

TEST_F(RestoreTest, AReplaceWhoseFilesCantMoveGivesTheOldWorkspaceBack) {
  const std::string archive = exported_workspace();
  const fs::path live = data() / "quillmark.sqlite3";
  int faults = 0;
  // The hook gets the path a file is being moved to and returns an error number, or 0 to let it
  // pass. faults only counts moves onto the live database, so the first of those fails and the one
  // that puts the old file back succeeds.
  core::backup::set_swap_hooks(
      {.after_step = {}, .rename_fault = [&](const fs::path& to) { return to == live && faults++ == 0 ? EIO : 0; }});
  ASSERT_EQ(stage(archive).rfind("ok:", 0), 0u);
  EXPECT_EQ(run("apply_backup", R"({"mode":"replace"})"), "error:File error: Input/output error (os error 5)");
  EXPECT_EQ(trades(), 2);
  core::Trade t;
  // Inserting shows that the old workspace was reopened for writing, not just moved back. This
  // third trade is also what the restart at the end looks for.
  insert(t);
  EXPECT_EQ(trades(), 3);
  EXPECT_FALSE(staging_left());

  // Nothing can be renamed back either: the commands refuse until a restart, and the next
  // start finds the old workspace.
  core::backup::set_swap_hooks({.after_step = {}, .rename_fault = [&](const fs::path& to) { return to == live ? EIO : 0; }});
  ASSERT_EQ(stage(archive).rfind("ok:", 0), 0u);
  const std::string lost = "error:Quillmark could not reopen your data. Please restart it.";
  EXPECT_EQ(run("apply_backup", R"({"mode":"replace"})"), lost);
  // With no database open, reads and resets give the same answer as the failed replace.
  EXPECT_EQ(run("read_trades"), lost);
  EXPECT_EQ(run("reset_workspace"), lost);
  // Cleared before the restart, which has to move the old database back to its live name.
  core::backup::set_swap_hooks({});

  // A second App on the same shell plays the part of a restart over the same data folder.
  App again(shell_);
  ASSERT_TRUE(setup_app(again));
  auto guard = again.values().find<AppState>()->lock();
  ASSERT_TRUE(guard);
  EXPECT_EQ(*guard->db().query_row("SELECT COUNT(*) FROM trades",
                                   [](const core::Statement& s) { return s.column_int64(0); }),
            3);
  // Once start-up has recovered the workspace, nothing of the unfinished swap or the staging may
  // remain for a later start to act on.
  EXPECT_FALSE(fs::exists(data() / "workspace-swap"));
  EXPECT_FALSE(staging_left());
}

}  // namespace
}  // namespace quillmark::desktop
