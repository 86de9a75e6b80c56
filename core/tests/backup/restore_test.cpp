// Replacing and resetting the workspace: what lands where, the undo of a failed rename, the
// stand-in when nothing can be reopened, and the start-up recovery after a stop at every
// step of the swap.
#include "core/backup/restore.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <stdexcept>
#include <string>

#include "core/backup/staging.h"
#include "core/db.h"
#include "core/model.h"
#include "testing/db_fixtures.h"
#include "testing/temp_dir.h"

namespace quillmark::core::backup {
namespace {

namespace fs = std::filesystem;

// Runs workspace swaps on a real folder in a temporary directory and checks what is on disk
// afterwards. The fixture builds a live workspace with the trade OLD and old.png beside a staged
// one with NEW and new.png, so a single name tells which workspace ended up where. Hooks make a
// chosen rename fail or throw after a chosen step. Where a test goes on to the start-up recovery,
// it first clears the live handle, as a new process would begin without one. Results are flattened
// to short strings for comparison.
std::string symbols(Database& db) {
  auto list = db.query_list("SELECT COALESCE(symbol,'') FROM trades ORDER BY row_index",
                            [](const Statement& st) { return std::string(st.column_text(0)); });
  std::string out;
  // A failed query reads as "?;" and an empty table as "", so an error cannot pass for an empty
  // workspace.
  for (const auto& s : list.value_or(std::vector<std::string>{"?"})) out += s + ";";
  return out;
}

// Keeps three outcomes apart that a plain list would blur: no file is "missing", a file that does
// not open is "unopenable", and a workspace without trades is "".
std::string symbols_of(const fs::path& path) {
  if (!fs::exists(path)) return "missing";
  auto db = fixtures::open_as_is(path);
  return db ? symbols(*db) : "unopenable";
}

// A missing folder gives the same empty set as an empty one; a test that cares about the
// difference has to ask fs::exists as well.
std::set<std::string> files_in(const fs::path& dir) {
  std::set<std::string> out;
  if (!fs::exists(dir)) return out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

// A type of its own, so that EXPECT_THROW tells the simulated stop from an ordinary runtime_error.
struct StopAt : std::runtime_error {
  StopAt() : std::runtime_error("stopped") {}
};

class SwapTest : public ::testing::Test {
 protected:
  fixtures::TempDir dir;
  fs::path data = dir / "data";
  fs::path live_path = data / "quillmark.sqlite3";
  Database live;

  void SetUp() override {
    fs::create_directories(data / "screenshots");
    { std::ofstream(data / "screenshots" / "old.png") << "old"; }
    auto db = open_database(live_path);
    ASSERT_TRUE(db);
    live = std::move(*db);
    ASSERT_TRUE(fixtures::add_trade(live, "OLD", std::nullopt));
    // A staged backup, as staging leaves it: migrated and closed cleanly.
    auto staged = open_database(data / kStagedDatabaseName);
    ASSERT_TRUE(staged);
    ASSERT_TRUE(fixtures::add_trade(*staged, "NEW", std::nullopt));
    ASSERT_TRUE(staged->close());
    fs::create_directories(data / kStagedScreenshotsName);
    { std::ofstream(data / kStagedScreenshotsName / "new.png") << "new"; }
  }
  // The hooks are set through a free function and outlive the fixture. Left in place, they would
  // act on the next test and call lambdas whose captured locals are gone.
  void TearDown() override { set_swap_hooks({}); }

  // Appends " (lost)" when the error says no workspace was reopened, so one string comparison
  // checks both the message and the state of the live handle.
  std::string swap(SwapKind kind, const DatabaseOpener& open = open_database) {
    auto r = swap_workspace(live, data, kind, open);
    if (r) return "ok";
    return describe_error(r.error().error) + (r.error().reopened ? "" : " (lost)");
  }
};

TEST_F(SwapTest, ReplaceMovesTheBackupInAndSetsTheOldWorkspaceAside) {
  { std::ofstream(data / kBeforeRestoreDatabase) << "an older copy"; }
  // Written just before, so still in the log only.
  ASSERT_TRUE(fixtures::add_trade(live, "LAST", std::nullopt));
  EXPECT_EQ(swap(SwapKind::replace), "ok");
  EXPECT_EQ(symbols(live), "NEW;");
  // LAST was only in the log, so finding it here shows the log was folded into the copy. The older
  // file seeded under this name has been replaced.
  EXPECT_EQ(symbols_of(data / kBeforeRestoreDatabase), "OLD;LAST;");
  for (const char* side : {"-wal", "-shm"})
    EXPECT_FALSE(fs::exists(data / (std::string(kBeforeRestoreDatabase) + side))) << side;
  EXPECT_EQ(files_in(data / "screenshots"), std::set<std::string>{"new.png"});
  EXPECT_EQ(files_in(data / kBeforeRestoreScreenshots), std::set<std::string>{"old.png"});
  EXPECT_FALSE(fs::exists(data / kStagedDatabaseName));
  EXPECT_FALSE(fs::exists(data / kStagedScreenshotsName));
  EXPECT_FALSE(fs::exists(data / kSwapMarkerName));
  EXPECT_TRUE(fixtures::add_trade(live, "AFTER", std::nullopt));
}

TEST_F(SwapTest, ResetLeavesANewWorkspaceAndTheOldOneAside) {
  EXPECT_EQ(swap(SwapKind::reset), "ok");
  EXPECT_EQ(*schema_version(live), 23);
  EXPECT_EQ(symbols(live), "");
  // A failed query gives -1, which cannot be mistaken for the five default goals.
  EXPECT_EQ(live.query_row("SELECT COUNT(*) FROM personal_goals", [](const Statement& s) { return s.column_int64(0); })
                .value_or(-1),
            5);
  EXPECT_TRUE(files_in(data / "screenshots").empty());
  EXPECT_EQ(symbols_of(data / kBeforeResetDatabase), "OLD;");
  EXPECT_EQ(files_in(data / kBeforeResetScreenshots), std::set<std::string>{"old.png"});
  // The staged backup is left alone.
  EXPECT_TRUE(fs::exists(data / kStagedDatabaseName));

  ASSERT_TRUE(fixtures::add_trade(live, "SECOND", std::nullopt));
  EXPECT_EQ(swap(SwapKind::reset), "ok");
  // The second reset replaces the first set-aside copy: OLD is gone, and the screenshots beside it
  // are empty because the workspace just reset had none.
  EXPECT_EQ(symbols_of(data / kBeforeResetDatabase), "SECOND;");
  EXPECT_TRUE(files_in(data / kBeforeResetScreenshots).empty());
}

TEST_F(SwapTest, AFailingRenameIsUndoneAndTheOldWorkspaceReopened) {
  // Counts only renames onto the live path, since the comparison short-circuits. The first one
  // fails with EIO and the second, which is the undo moving the old file back, goes through.
  int faults = 0;
  set_swap_hooks({.after_step = {},
                  .rename_fault = [&](const fs::path& to) { return to == live_path && faults++ == 0 ? EIO : 0; }});
  EXPECT_EQ(swap(SwapKind::replace), "File error: Input/output error (os error 5)");
  EXPECT_EQ(symbols(live), "OLD;");
  EXPECT_TRUE(fixtures::add_trade(live, "AFTER", std::nullopt));
  EXPECT_EQ(files_in(data / "screenshots"), std::set<std::string>{"old.png"});
  EXPECT_FALSE(fs::exists(data / kSwapMarkerName));
}

TEST_F(SwapTest, WhenNothingReopensTheStandInTakesNoWritesAndTheNextStartRecovers) {
  // The move-in fails and so does every rename back into the live name.
  set_swap_hooks({.after_step = {}, .rename_fault = [&](const fs::path& to) { return to == live_path ? EIO : 0; }});
  EXPECT_EQ(swap(SwapKind::replace), "File error: Input/output error (os error 5) (lost)");
  EXPECT_FALSE(fixtures::add_trade(live, "LOST", std::nullopt));
  EXPECT_FALSE(fs::exists(live_path));  // never an empty workspace in the trader's place
  // Recovery has to rename onto the live path, so the fault must be lifted first.
  set_swap_hooks({});

  live = Database();
  recover_workspace_swap(data);
  EXPECT_EQ(symbols_of(live_path), "OLD;");
  EXPECT_EQ(files_in(data / "screenshots"), std::set<std::string>{"old.png"});
  EXPECT_FALSE(fs::exists(data / kSwapMarkerName));
  EXPECT_FALSE(fs::exists(data / kStagedDatabaseName));
}

TEST_F(SwapTest, AFailingOpenOfTheNewWorkspaceIsUndone) {
  // The first open fails and later ones are real, so the undo can reopen the old file. The reset
  // further down gets an opener that fails each time and ends as lost.
  int opens = 0;
  auto open_once_failing = [&](const fs::path& p) -> Result<Database> {
    if (opens++ == 0) return fail(CoreError::database("cannot open"));
    return open_database(p);
  };
  EXPECT_EQ(swap(SwapKind::replace, open_once_failing), "Database error: cannot open");
  EXPECT_EQ(symbols(live), "OLD;");
  EXPECT_EQ(files_in(data / "screenshots"), std::set<std::string>{"old.png"});
  auto never = [](const fs::path&) -> Result<Database> { return fail(CoreError::database("cannot open")); };
  EXPECT_EQ(swap(SwapKind::reset, never), "Database error: cannot open (lost)");
  live = Database();
  recover_workspace_swap(data);
  EXPECT_EQ(symbols_of(live_path), "OLD;");
}

// A stop (a kill, a power cut) after any step: the next start finds the old workspace or
// the new one, whole, with its own screenshots, and no marker or staging.
TEST_F(SwapTest, AStopAfterAnyStepLeavesTheOldOrTheNewWorkspace) {
  for (SwapKind kind : {SwapKind::replace, SwapKind::reset}) {
    for (int step = 1; step <= 6; ++step) {
      SCOPED_TRACE(std::string(kind == SwapKind::replace ? "replace" : "reset") + " step " + std::to_string(step));
      // The fixture is rebuilt by hand for each step: hooks cleared first, then the database
      // closed before its folder is deleted, then a new SetUp.
      TearDown();
      live = Database();
      fs::remove_all(data);
      SetUp();
      set_swap_hooks({.after_step = [step](int done) {
                        if (done == step) throw StopAt();
                      },
                      .rename_fault = {}});
      // The throw is required, so a swap that never reports this step number fails the test.
      EXPECT_THROW(swap_workspace(live, data, kind), StopAt);
      set_swap_hooks({});
      live = Database();
      recover_workspace_swap(data);

      const std::string rows = symbols_of(live_path);
      const std::set<std::string> shots = files_in(data / "screenshots");
      const std::string fresh = kind == SwapKind::replace ? "NEW;" : "";
      const std::set<std::string> fresh_shots =
          kind == SwapKind::replace ? std::set<std::string>{"new.png"} : std::set<std::string>{};
      // Stops after steps 1 and 2 must roll back, and stops after 4 to 6 must go forward. After
      // step 3 either outcome is accepted, and the checks below follow the rows found.
      if (step < 3) {
        EXPECT_EQ(rows, "OLD;");
      } else if (step > 3) {
        // A stopped reset may leave no database file at all, since opening the path creates a new
        // workspace.
        EXPECT_TRUE(rows == fresh || (kind == SwapKind::reset && rows == "missing")) << rows;
      }
      if (rows == "OLD;") {
        EXPECT_EQ(shots, std::set<std::string>{"old.png"});
      } else {
        EXPECT_TRUE(shots == fresh_shots || !fs::exists(data / "screenshots"));
        const auto aside = data / (kind == SwapKind::replace ? kBeforeRestoreDatabase : kBeforeResetDatabase);
        EXPECT_EQ(symbols_of(aside), "OLD;");
      }
      EXPECT_FALSE(fs::exists(data / kSwapMarkerName));
      // Recovery clears the staging for a reset too, although a reset that runs to its end leaves
      // it alone.
      EXPECT_FALSE(fs::exists(data / kStagedDatabaseName));
      EXPECT_FALSE(fs::exists(data / kStagedScreenshotsName));
    }
  }
}

}  // namespace
}  // namespace quillmark::core::backup
