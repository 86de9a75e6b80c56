// The headless hosts as a user or a test harness runs them: quillmark-cli's output and
// exit status, and the browser host's address line and refusal of requests without its
// token or with a foreign Host or Origin.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "testing/db_fixtures.h"

#include "desktop_testing/support.h"

extern char** environ;

namespace quillmark::desktop {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct CliRun {
  int status;
  std::string out;
  std::string err;
};

// Runs the CLI with `args` (already shell-quoted), capturing both streams.
CliRun cli(const testing::TempDir& dir, const std::string& args) {
  fs::path out = dir.path() / "out.txt", err = dir.path() / "err.txt";
  std::string cmd = std::string(QUILLMARK_CLI) + " " + args + " >" + out.string() + " 2>" + err.string();
  int rc = std::system(cmd.c_str());
  return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, read_file(out), read_file(err)};
}

TEST(Cli, AnswersAVersionOnANewDataFolder) {
  testing::TempDir dir;
  fs::path data = dir.path() / "data";
  CliRun r = cli(dir, "--data " + data.string() + " app_version");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "\"0.9.8\"\n");
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(fs::is_regular_file(data / "quillmark.sqlite3"));
  EXPECT_EQ(read_file(data / "app-version"), "0.9.8");
  EXPECT_TRUE(fs::is_directory(data / "screenshots"));
  EXPECT_FALSE(fs::exists(data / "backups"));
  auto db = fixtures::open_as_is(data / "quillmark.sqlite3");
  ASSERT_TRUE(db.has_value());
  EXPECT_EQ(core::schema_version(*db), 23);
}

TEST(Cli, ErrorsExitWithStatusOne) {
  testing::TempDir dir;
  std::string data = "--data " + (dir.path() / "data").string();
  CliRun unknown = cli(dir, data + " Dashboard");
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.out, "error: Command Dashboard not found\n");
  CliRun bad_json = cli(dir, data + " app_version '{\"a\":'");
  EXPECT_EQ(bad_json.status, 1);
  EXPECT_THAT(bad_json.out, ::testing::StartsWith("error: Invalid data: "));
  CliRun usage = cli(dir, "app_version");
  EXPECT_EQ(usage.status, 2);
  EXPECT_THAT(usage.err, HasSubstr("usage: quillmark-cli --data DIR COMMAND [JSON | -]"));
}

TEST(Cli, ReadsItsArgumentsFromStandardInputForADash) {
  testing::TempDir dir;
  const std::string data = "--data " + (dir.path() / "data").string();
  // Larger than one command-line argument may be.
  const std::string note(200 * 1024, 'n');
  std::ofstream(dir.path() / "args.json") << R"({"key":"note","value":")" << note << R"("})";
  std::ofstream(dir.path() / "bad.json") << R"({"key":)";
  std::ofstream(dir.path() / "empty.json") << "";
  const std::pair<std::string, std::string> cases[] = {
      {"save_user_setting - <" + (dir.path() / "args.json").string(), "{\"success\":true}\n"},
      {"get_user_settings - <" + (dir.path() / "empty.json").string(), "error: Invalid data: EOF while parsing a value at line 1 column 0\n"},
      {"get_user_settings '{}' <" + (dir.path() / "bad.json").string(), R"({"note":")" + note + "\"}\n"},
      {"save_user_setting - <" + (dir.path() / "bad.json").string(), "error: Invalid data: EOF while parsing a value at line 1 column 7\n"},
  };
  for (const auto& [args, out] : cases) {
    CliRun r = cli(dir, data + " " + args);
    EXPECT_EQ(r.out, out) << args;
    EXPECT_EQ(r.status, out.starts_with("error") ? 1 : 0) << args;
  }
}

// The network library and the forty-odd libraries it brings load on the first network
// request: a command that never goes online does not wait for them.
TEST(Cli, StartsWithoutTheNetworkLibraries) {
  testing::TempDir dir;
  fs::path libs = dir.path() / "libs.txt";
  std::string cmd = std::string("ldd ") + QUILLMARK_CLI + " >" + libs.string();
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const std::string linked = read_file(libs);
  EXPECT_THAT(linked, HasSubstr("libsqlite3"));
  for (const char* network : {"libcurl", "libssl", "libnghttp2", "libgssapi"}) EXPECT_THAT(linked, Not(HasSubstr(network)));
}

TEST(Cli, ASetupErrorEndsWithStatus101) {
  testing::TempDir dir;
  std::ofstream(dir.path() / "plain") << "x";
  CliRun r = cli(dir, "--data " + (dir.path() / "plain" / "data").string() + " app_version");
  EXPECT_EQ(r.status, 101);
  EXPECT_THAT(r.err, HasSubstr("Failed to setup app: error encountered during setup hook: File error: Not a directory"));
}

// A running browser host on a temporary data folder.
class BrowserHost {
 public:
  explicit BrowserHost(const fs::path& data) : out_(data.parent_path() / "host-out.txt") {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::string exe = QUILLMARK_BROWSER_HOST, data_arg = data.string();
    char* argv[] = {exe.data(), const_cast<char*>("--data"), data_arg.data(), nullptr};
    EXPECT_EQ(posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    for (int i = 0; i < 200 && line_.empty(); ++i) {
      std::string text = read_file(out_);
      if (auto nl = text.find('\n'); nl != std::string::npos) line_ = text.substr(0, nl);
      else std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ~BrowserHost() {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  const std::string& line() const { return line_; }
  int port() const { return std::stoi(line_.substr(17, line_.find('/', 17) - 17)); }
  std::string token() const { return line_.substr(line_.find("token=") + 6); }

 private:
  fs::path out_;
  pid_t pid_ = 0;
  std::string line_;
};

TEST(BrowserHost, RefusesCommandsWithoutItsToken) {
  testing::TempDir dir;
  BrowserHost host(dir.path() / "data");
  ASSERT_THAT(host.line(), ::testing::MatchesRegex(R"(http://127\.0\.0\.1:[0-9]+/\?token=[0-9a-f]{64})"));
  httplib::Client client("127.0.0.1", host.port());
  const std::string path = "/__bridge/invoke/app_version";
  const std::string origin = "http://127.0.0.1:" + std::to_string(host.port());

  auto status = [&](httplib::Headers headers) {
    auto res = client.Post(path.c_str(), headers, "{}", "application/json");
    return res ? res->status : -1;
  };
  EXPECT_EQ(status({}), 403);
  EXPECT_EQ(status({{"X-Quillmark-Token", std::string(64, '0')}}), 403);
  EXPECT_EQ(status({{"X-Quillmark-Token", host.token().substr(1)}}), 403);
  EXPECT_EQ(status({{"Cookie", "quillmark_token=" + std::string(64, 'a')}}), 403);
  EXPECT_EQ(status({{"Cookie", "quillmark_token=" + host.token()}, {"Origin", "http://evil.example"}}), 403);
  EXPECT_EQ(status({{"X-Quillmark-Token", host.token()}, {"Host", "evil.example:" + std::to_string(host.port())}}), 403);
  EXPECT_EQ(status({{"X-Quillmark-Token", host.token()}, {"Host", "localhost:" + std::to_string(host.port())}}), 403);
  EXPECT_EQ(client.Get(("/?token=" + std::string(64, 'b')).c_str())->status, 403);

  auto ok = client.Post(path.c_str(), {{"X-Quillmark-Token", host.token()}}, "{}", "application/json");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(ok->get_header_value("X-Quillmark-Reply"), "json");
  EXPECT_EQ(ok->body, "\"0.9.8\"");

  // The printed address sets the cookie and leads to the page; the cookie then serves.
  auto landing = client.Get(("/?token=" + host.token()).c_str());
  ASSERT_TRUE(landing);
  EXPECT_EQ(landing->status, 302);
  EXPECT_EQ(landing->get_header_value("Location"), "/index.html");
  EXPECT_EQ(landing->get_header_value("Set-Cookie"),
            "quillmark_token=" + host.token() + "; Path=/; HttpOnly; SameSite=Strict");
  auto by_cookie = client.Post(path.c_str(), {{"Cookie", "quillmark_token=" + host.token()}, {"Origin", origin}},
                               "{}", "application/json");
  ASSERT_TRUE(by_cookie);
  EXPECT_EQ(by_cookie->body, "\"0.9.8\"");

  // Errors and raw-bytes requests.
  auto unknown = client.Post("/__bridge/invoke/Dashboard", {{"X-Quillmark-Token", host.token()}}, "{}", "application/json");
  EXPECT_EQ(unknown->get_header_value("X-Quillmark-Reply"), "error");
  EXPECT_EQ(unknown->body, "Command Dashboard not found");
  auto raw = client.Post(path.c_str(), {{"X-Quillmark-Token", host.token()}}, std::string("\x00\x01", 2),
                         "application/octet-stream");
  EXPECT_EQ(raw->body, "\"0.9.8\"");

  // The page comes with the policy and the bridge in front of its own scripts.
  auto page = client.Get("/index.html");
  ASSERT_TRUE(page);
  EXPECT_THAT(page->get_header_value("Content-Security-Policy"), HasSubstr("connect-src ipc: " + origin + ";"));
  EXPECT_THAT(page->body, HasSubstr("window.__QUILLMARK_BRIDGE__"));
  EXPECT_EQ(client.Get("/missing.js")->status, 404);
}

}  // namespace
}  // namespace quillmark::desktop

namespace quillmark::desktop {
namespace {

TEST(Cli, CopiesAnOldDatabaseBeforeMigratingAndKeepsThreeCopies) {
  testing::TempDir dir;
  fs::path data = dir.path() / "data";
  fs::create_directories(data / "backups");
  {
    auto old = fixtures::make_database_at_version(data / "quillmark.sqlite3", 20);
    ASSERT_TRUE(old.has_value());
  }
  std::ofstream(data / "app-version") << "0.9.7";
  auto base = fs::file_time_type::clock::now() - std::chrono::hours(48);
  for (int i = 1; i <= 5; ++i) {
    fs::path p = data / "backups" / ("backup-0.9.6-19-2025-01-0" + std::to_string(i) + "-000000.db");
    std::ofstream(p) << "old";
    fs::last_write_time(p, base + std::chrono::hours(i));
  }

  CliRun r = cli(dir, "--data " + data.string() + " app_version");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "\"0.9.8\"\n");
  EXPECT_THAT(r.err, ::testing::MatchesRegex("\\[migration\\] schema 20 -> 23\n"
                                             "\\[migration\\] backed up to .*/backups/backup-0\\.9\\.7-20-[0-9]{4}-[0-9]{2}-[0-9]{2}-[0-9]{6}\\.db\n"
                                             "(\\[migration\\] removed old backup .*\n){3}"
                                             "\\[migration\\] migrations finished\n"));
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(data / "backups")) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[0], "backup-0.9.6-19-2025-01-04-000000.db");
  EXPECT_EQ(names[1], "backup-0.9.6-19-2025-01-05-000000.db");
  EXPECT_THAT(names[2], ::testing::StartsWith("backup-0.9.7-20-"));
  auto migrated = fixtures::open_as_is(data / "quillmark.sqlite3");
  ASSERT_TRUE(migrated.has_value());
  EXPECT_EQ(core::schema_version(*migrated), 23);
  EXPECT_EQ(read_file(data / "app-version"), "0.9.8");
}

TEST(Cli, ANewerDatabaseLeavesOnlyTheStatelessCommands) {
  testing::TempDir dir;
  fs::path data = dir.path() / "data";
  fs::create_directories(data);
  {
    auto newer = fixtures::make_database_at_version(data / "quillmark.sqlite3", 23);
    ASSERT_TRUE(newer.has_value());
    ASSERT_TRUE(fixtures::set_schema_version(*newer, 24).has_value());
  }
  CliRun r = cli(dir, "--data " + data.string() + " app_version");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "\"0.9.8\"\n");
  EXPECT_EQ(r.err, "[startup] Database is newer than this application. Please update Quillmark.\n");
  EXPECT_FALSE(fs::exists(data / "app-version"));
}

}  // namespace
}  // namespace quillmark::desktop
