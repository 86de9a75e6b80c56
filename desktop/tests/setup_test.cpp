// The setup step: the data folder, the guarded open, app-version, demo leftovers,
// screenshots, and the start-failure path that keeps the app running without state.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sqlite3.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "core/model.h"
#include "core/sql.h"
#include "desktop/app_state.h"
#include "testing/db_fixtures.h"
#include "desktop/shell/test_shell.h"
#include "desktop_testing/support.h"

namespace quillmark::desktop {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::call;
using testing::show;

// Reads in binary so comparisons see the exact bytes, a trailing newline included. A file that
// cannot be opened gives an empty string, so a missing file also fails a comparison with non-empty
// text.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Makes a small SQLite file with one unrelated table and the given user_version. That is enough
// for tests whose start stops before a real migration. The ASSERT macros need a void function, and
// a failed one ends just this helper, not the test that called it.
void make_db(const fs::path& p, int version) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(p.c_str(), &db), SQLITE_OK);
  std::string sql = "CREATE TABLE t(x); PRAGMA user_version=" + std::to_string(version) + ";";
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
}

// Members are built in the order declared: the folder, then the shell that takes a path in it,
// then the app that takes the shell. Tests that plant files in the data folder create it
// themselves before calling setup().
class SetupTest : public ::testing::Test {
 protected:
  fs::path data() const { return dir_.path() / "share" / "com.quillmark.journal"; }
  // Runs setup, capturing standard error.
  std::expected<void, std::string> setup(const core::DatabaseOpener& open = core::open_database) {
    ::testing::internal::CaptureStderr();
    // Two outcomes must be told apart: an error in r ends the start, while a database that cannot
    // open gives success here, a line in err_ and no AppState.
    auto r = setup_app(app_, open);
    // The capture has to end before the next one begins, so each call of setup() replaces the text
    // of the call before.
    err_ = ::testing::internal::GetCapturedStderr();
    return r;
  }

  testing::TempDir dir_;
  // The same path as data(); if the two drift apart, the tests look in a folder that setup does
  // not use.
  TestShell shell_{dir_.path() / "share" / "com.quillmark.journal"};
  App app_{shell_};
  std::string err_;
};

TEST_F(SetupTest, FirstStartPreparesTheDataFolder) {
  ASSERT_TRUE(setup().has_value());
  EXPECT_EQ(err_, "");
  EXPECT_TRUE(fs::is_regular_file(data() / "quillmark.sqlite3"));
  EXPECT_EQ(read_file(data() / "app-version"), "0.9.8");
  EXPECT_TRUE(fs::is_directory(data() / "screenshots"));
  // With no older database there is nothing to copy, so the folder is not made yet;
  // show_backup_folder makes it on demand.
  EXPECT_FALSE(fs::exists(data() / "backups"));
  ASSERT_NE(app_.values().find<AppState>(), nullptr);
  auto guard = app_.values().find<AppState>()->lock();
  ASSERT_TRUE(guard.has_value());
  EXPECT_EQ(guard->data_dir(), data());
  EXPECT_FALSE(guard->staged().has_value());
  // 23 is the schema version of a fresh database. Other tests here take 21 as an old file and 24
  // as one too new to open.
  EXPECT_EQ(core::schema_version(guard->db()), 23);
  // An empty list means the start-failure page was not loaded.
  EXPECT_TRUE(shell_.main_window().loads().empty());
}

// A later start of the same release leaves app-version as it is (no write, no flush to
// disk); a file of another release, or of anything else, is replaced.
TEST_F(SetupTest, AppVersionIsRewrittenOnlyWhenItDiffers) {
  ASSERT_TRUE(setup().has_value());
  // The inode number shows whether the file was replaced: a new file moved into place has another
  // number, while an untouched one keeps its own. 0 stands for a missing file.
  auto inode = [&] {
    struct stat st {};
    return ::lstat((data() / "app-version").c_str(), &st) == 0 ? st.st_ino : 0;
  };
  // A second shell and app on the same folder act as the later start, while the fixture's app
  // still holds its own state.
  auto start_again = [&] {
    TestShell shell{data()};
    App app{shell};
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(setup_app(app).has_value());
    ::testing::internal::GetCapturedStderr();
  };
  const auto first = inode();
  // Without this check two failed lookups would both give 0 and pass as an unchanged file.
  ASSERT_NE(first, 0u);
  start_again();
  EXPECT_EQ(inode(), first);
  // Near misses of "0.9.8": an older release, a trailing newline, an empty file and a longer text
  // that starts with the same characters. A prefix or trimmed comparison would let some of them
  // stand.
  for (const char* other : {"0.9.7", "0.9.8\n", "", "0.9.80"}) {
    // Truncating keeps the inode, so the change seen after the start comes from setup and not from
    // this write.
    std::ofstream(data() / "app-version", std::ios::trunc) << other;
    const auto before = inode();
    start_again();
    EXPECT_NE(inode(), before) << other;
    EXPECT_EQ(read_file(data() / "app-version"), "0.9.8") << other;
  }
}

// Gives the permission bits of the path itself, not of a link's target. A missing path gives 0,
// which matches none of the modes expected here.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Nobody else on the machine can read a new workspace.
TEST_F(SetupTest, ANewWorkspaceIsPrivateToTheUser) {
  ASSERT_TRUE(setup().has_value());
  EXPECT_EQ(mode_of(data()), 0700u);
  EXPECT_EQ(mode_of(data() / "screenshots"), 0700u);
  EXPECT_EQ(mode_of(data() / "quillmark.sqlite3"), 0600u);
  EXPECT_EQ(mode_of(data() / "app-version"), 0600u);
  // SQLite keeps these side files just while a connection uses write-ahead logging, so their modes
  // are checked when they are there.
  for (const char* side : {"quillmark.sqlite3-wal", "quillmark.sqlite3-shm"}) {
    if (fs::exists(data() / side)) {
      EXPECT_EQ(mode_of(data() / side), 0600u) << side;
    }
  }
  // Setup leaves backups unmade, so the command has to run before its mode can be checked.
  Dispatcher d(app_, standard_commands());
  EXPECT_EQ(show(call(d, "show_backup_folder")), "ok:null");
  EXPECT_EQ(mode_of(data() / "backups"), 0700u);
}

// A link planted where app-version or backups should be is an error, never a way to
// write elsewhere: its target stays as it was.
TEST_F(SetupTest, LinksPlantedInTheDataFolderAreNotFollowed) {
  fs::create_directories(data());
  fs::create_directories(dir_.path() / "elsewhere");
  std::ofstream(dir_.path() / "elsewhere" / "target.txt") << "someone else's";
  fs::create_symlink(dir_.path() / "elsewhere" / "target.txt", data() / "app-version");
  fs::create_directory_symlink(dir_.path() / "elsewhere", data() / "backups");
  // A refused app-version does not stop the start: the version stays unwritten and the state is
  // still put in place. A link at screenshots, by contrast, makes setup return an error.
  ASSERT_TRUE(setup().has_value());
  ASSERT_NE(app_.values().find<AppState>(), nullptr);
  EXPECT_TRUE(fs::is_symlink(data() / "app-version"));
  EXPECT_EQ(read_file(dir_.path() / "elsewhere" / "target.txt"), "someone else's");
  Dispatcher d(app_, standard_commands());
  // Error 40 is ELOOP on Linux, which an open that refuses links gives when it meets one.
  EXPECT_EQ(show(call(d, "show_backup_folder")), "error:Too many levels of symbolic links (os error 40)");
  // The refusal comes before the opener is asked, so no folder window is requested for the link's
  // target.
  EXPECT_THAT(shell_.opened(), ::testing::IsEmpty());

  // An old file due for a copy: the start fails rather than copy through the link.
  testing::TempDir other;
  TestShell shell{other.path() / "data"};
  App app{shell};
  fs::create_directories(other.path() / "data");
  // 21 is below the current 23, so a copy into backups is due before the file is migrated.
  make_db(other.path() / "data" / "quillmark.sqlite3", 21);
  fs::create_directory_symlink(dir_.path() / "elsewhere", other.path() / "data" / "backups");
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(setup_app(app).has_value());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[startup] File error: Too many levels of symbolic links (os error 40)\n");
  EXPECT_EQ(app.values().find<AppState>(), nullptr);
  // The first entry is target.txt and the next line counts one entry, so together they prove that
  // no copy landed behind the link.
  EXPECT_EQ(fs::directory_iterator(dir_.path() / "elsewhere")->path().filename(), "target.txt");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path() / "elsewhere"), fs::directory_iterator()), 1);
}

// `screenshots` is treated as `backups` is: a link there is refused, never written
// through, and the text names the folder so the trader can find it.
TEST_F(SetupTest, ALinkWhereTheScreenshotsFolderShouldBeIsRefused) {
  fs::create_directories(data());
  fs::create_directories(dir_.path() / "elsewhere");
  fs::create_directory_symlink(dir_.path() / "elsewhere", data() / "screenshots");
  // Unlike a database that cannot open, this failure comes back as the error of setup itself.
  auto r = setup();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), (data() / "screenshots").string() + ": File error: Too many levels of symbolic links (os error 40)");
  EXPECT_EQ(app_.values().find<AppState>(), nullptr);
  EXPECT_TRUE(fs::is_empty(dir_.path() / "elsewhere"));
}

// A crash between a committed deletion and the removal of its images left them behind:
// the next start removes what the store wrote and no row names, and nothing else.
TEST_F(SetupTest, AStartRemovesOrphanedScreenshotFiles) {
  // The first start makes the tables and the screenshots folder that the row and the files below
  // need.
  ASSERT_TRUE(setup().has_value());
  const std::string kept = "11111111-2222-4333-8444-555555555555";
  const std::string orphan = "66666666-7777-4888-9999-aaaaaaaaaaaa";
  {
    // The block ends the guard's life, so the lock is released before the second start.
    auto guard = app_.values().find<AppState>()->lock();
    core::Trade t;
    t.symbol = "ES";
    ASSERT_TRUE(core::insert_trade(guard->db(), t));
    // The row id is read before the insert runs, so it is still the id of the trade added above.
    // The row names both the image and its thumbnail.
    ASSERT_TRUE(guard->db().execute("INSERT INTO trade_screenshots VALUES (?1,?2,?3,?4,'image/png',4,NULL,NULL,'',"
                                    "'2024-01-05T10:00:00+00:00',0)",
                                    kept, guard->db().last_insert_rowid(), kept + ".png", kept + ".thumb.jpg"));
  }
  const fs::path shots = data() / "screenshots";
  // Of these seven files three go: the orphan's .png, .thumb.jpg and .partial. The row protects
  // the kept pair, "my chart.png" has no id for a name, and .txt is not an ending the store
  // writes.
  for (const std::string& name : {kept + ".png", kept + ".thumb.jpg", orphan + ".png", orphan + ".thumb.jpg",
                                  orphan + ".partial", std::string("my chart.png"), orphan + ".txt"})
    std::ofstream(shots / name) << "x";

  TestShell shell{data()};
  App again{shell};
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(setup_app(again).has_value());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(shots)) left.push_back(e.path().filename().string());
  // Directory order is unspecified, so the names are sorted before the comparison.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{kept + ".png", kept + ".thumb.jpg", orphan + ".txt", "my chart.png"}));
}

TEST_F(SetupTest, RemovesDemoLeftoversAndRewritesTheVersion) {
  // The nested folder shows that the removal goes down through the whole tree.
  fs::create_directories(data() / "demo-screenshots" / "nested");
  for (const char* f : {"demo.sqlite3", "demo.sqlite3-wal", "demo.sqlite3-shm", "demo.sqlite3-journal",
                        "demo-screenshots/nested/a.png"})
    std::ofstream(data() / f) << "x";
  std::ofstream(data() / "app-version") << "0.9.7\n";
  ASSERT_TRUE(setup().has_value());
  for (const char* f : {"demo.sqlite3", "demo.sqlite3-wal", "demo.sqlite3-shm", "demo.sqlite3-journal", "demo-screenshots"})
    EXPECT_FALSE(fs::exists(data() / f)) << f;
  EXPECT_EQ(read_file(data() / "app-version"), "0.9.8");
}

TEST_F(SetupTest, ADatabaseThatCannotOpenShowsTheStartFailurePageWithTheReason) {
  fs::create_directories(data());
  // A version other than 0.9.8 and a demo leftover are planted to show that neither is touched
  // once the open has failed.
  std::ofstream(data() / "app-version") << "1.0.0";
  std::ofstream(data() / "demo.sqlite3") << "x";
  // The opener is passed in, so the refusal can be staged without a database file.
  auto newer = [](const fs::path&) -> core::Result<core::Database> {
    return core::invalid("Database is newer than this application. Please update Quillmark.");
  };
  ASSERT_TRUE(setup(newer).has_value());
  EXPECT_EQ(err_, "[startup] Database is newer than this application. Please update Quillmark.\n");
  EXPECT_EQ(shell_.main_window().loads(),
            std::vector<std::string>{"app://localhost/migration-error.html?reason=Database%20is%20newer%20than%20this"
                                     "%20application.%20Please%20update%20Quillmark."});
  EXPECT_EQ(app_.values().find<AppState>(), nullptr);
  EXPECT_EQ(read_file(data() / "app-version"), "1.0.0");
  EXPECT_TRUE(fs::exists(data() / "demo.sqlite3"));
  EXPECT_FALSE(fs::exists(data() / "screenshots"));

  // Without the state only the commands that never touch it answer.
  CommandTable table;
  table.add(*standard_commands().find("app_version"));
  table.add(*standard_commands().find("show_backup_folder"));
  // The body would answer null, so the error expected below proves that the dispatcher refuses a
  // command that locks the state before running it.
  table.add({.name = "dashboard", .args = {}, .runs = Runs::Main, .state = StateUse::Lock, .owner = Owner::Dashboard,
             .body = [](Call&) { return Answer::null(); }});
  Dispatcher d(app_, table);
  EXPECT_EQ(show(call(d, "app_version")), R"(ok:"0.9.8")");
  EXPECT_EQ(show(call(d, "show_backup_folder")), "ok:null");
  EXPECT_TRUE(fs::is_directory(data() / "backups"));
  EXPECT_EQ(show(call(d, "dashboard")), "error:The application state is not available for command dashboard");
}

TEST_F(SetupTest, AFileOfANewerReleaseLeavesTheAppWithoutState) {
  fs::create_directories(data());
  {
    // A real database at 23 is stamped 24, so nothing but the number makes it too new. The block
    // closes it before setup opens the file.
    auto newer = fixtures::make_database_at_version(data() / "quillmark.sqlite3", 23);
    ASSERT_TRUE(newer.has_value());
    ASSERT_TRUE(fixtures::set_schema_version(*newer, 24).has_value());
  }
  ASSERT_TRUE(setup().has_value());
  EXPECT_EQ(err_, "[startup] Database is newer than this application. Please update Quillmark.\n");
  EXPECT_EQ(app_.values().find<AppState>(), nullptr);
  // The refusal comes before any copy is made.
  EXPECT_FALSE(fs::exists(data() / "backups"));
  ASSERT_EQ(shell_.main_window().loads().size(), 1u);
}

TEST_F(SetupTest, AFailedMigrationReportsTheDataUpdateMessage) {
  fs::create_directories(data());
  // The old file has to exist: with version 21 on disk the failed open counts as a failed
  // migration, which gives the log line and the general message below instead of the bare database
  // error.
  make_db(data() / "quillmark.sqlite3", 21);
  auto failing = [](const fs::path&) -> core::Result<core::Database> {
    return core::fail(core::CoreError::database("no such table: goals"));
  };
  ASSERT_TRUE(setup(failing).has_value());
  // The match stops at "restoring " and leaves out the rest of the line.
  EXPECT_THAT(err_, HasSubstr("[migration] failed: Database error: no such table: goals; restoring "));
  EXPECT_THAT(err_, HasSubstr("\n[startup] Something went wrong updating your data. Nothing was lost. Please contact "
                              "support@quillmark.app.\n"));
  ASSERT_EQ(shell_.main_window().loads().size(), 1u);
  EXPECT_THAT(shell_.main_window().loads()[0], HasSubstr("migration-error.html?reason=Something%20went%20wrong"));
}

TEST_F(SetupTest, SetupErrors) {
  auto newer = [](const fs::path&) -> core::Result<core::Database> { return core::invalid("newer"); };

  // The failure page has no window to load in, so what is otherwise a successful return becomes an
  // error.
  shell_.remove_main_window();
  EXPECT_EQ(setup(newer), std::unexpected(std::string("The main window is missing")));

  shell_.set_data_dir(std::nullopt);
  EXPECT_FALSE(setup().has_value());

  // `screenshots` as a plain file: the database was opened and app-version rewritten first.
  shell_.set_data_dir(data());
  fs::create_directories(data());
  std::ofstream(data() / "screenshots") << "x";
  auto r = setup();
  ASSERT_FALSE(r.has_value());
  EXPECT_THAT(r.error(), HasSubstr("Not a directory"));
  EXPECT_EQ(read_file(data() / "app-version"), "0.9.8");
  // The database had opened by then, yet no state is left for commands to find.
  EXPECT_EQ(app_.values().find<AppState>(), nullptr);
}

TEST(StartFailureUrl, ReplacesTheLastSegmentAndEncodesTheReason) {
  // The query and fragment of the old address are dropped. Every reserved character of the reason
  // is escaped, the slash included, and é becomes its two UTF-8 bytes, %C3%A9.
  EXPECT_EQ(start_failure_url("http://127.0.0.1:5000/index.html?x=1#top", "a&b <c>/é"),
            "http://127.0.0.1:5000/migration-error.html?reason=a%26b%20%3Cc%3E%2F%C3%A9");
  // An address that ends in a slash has an empty last segment, so the page name is simply added.
  EXPECT_EQ(start_failure_url("app://localhost/", "x"), "app://localhost/migration-error.html?reason=x");
}

}  // namespace
}  // namespace quillmark::desktop
