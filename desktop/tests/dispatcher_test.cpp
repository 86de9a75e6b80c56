// Every registered command against arguments a hostile or broken page could send: each
// request gets exactly one answer, nothing crashes, and a refused request leaves the
// workspace, the shell and the data folder as they were.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <map>
#include <mutex>

#include "desktop/app_state.h"
#include "desktop/dispatcher.h"
#include "desktop/shell/test_shell.h"
#include "desktop_testing/hostile_args.h"
#include "desktop_testing/support.h"

namespace quillmark::desktop {
namespace {

namespace fs = std::filesystem;

// The workspace as text: every table's rows, and every file of the data folder with its
// size, so any change shows.
std::string snapshot(App& app, const fs::path& data) {
  std::string out;
  {
    auto guard = app.values().find<AppState>()->lock();
    EXPECT_TRUE(guard.has_value());
    if (!guard) return out;
    auto& db = guard->db();
    auto tables = db.prepare("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name");
    std::vector<std::string> names;
    while (tables && tables->step().value_or(false)) names.push_back(std::string(tables->column_text(0)));
    for (const auto& name : names) {
      auto rows = db.prepare("SELECT * FROM \"" + name + "\"");
      out += "[" + name + "]\n";
      while (rows && rows->step().value_or(false)) {
        for (int i = 0; i < rows->column_count(); ++i) out.append(rows->column_text(i)).append("|");
        out += "\n";
      }
    }
  }
  std::vector<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(data)) {
    if (e.path().filename().string().starts_with("quillmark.sqlite3")) continue;  // pages move with checkpoints
    files.push_back(e.path().string() + (e.is_regular_file() ? " " + std::to_string(e.file_size()) : "/"));
  }
  std::sort(files.begin(), files.end());
  for (const auto& f : files) out += f + "\n";
  return out;
}

class HostileArgs : public ::testing::Test {
 protected:
  void SetUp() override {
    // Network commands reach a closed loopback port, never the internet.
    setenv("QUILLMARK_UPDATE_ENDPOINT", "http://127.0.0.1:9/v1/{{target}}-{{arch}}.json", 1);
    setenv("QUILLMARK_API_BASE_URL", "http://127.0.0.1:9", 1);
    setenv("QUILLMARK_UPDATE_EXECUTABLE", (dir_.path() / "program").c_str(), 1);
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(setup_app(app_).has_value());
    ::testing::internal::GetCapturedStderr();
  }
  void TearDown() override {
    unsetenv("QUILLMARK_UPDATE_ENDPOINT");
    unsetenv("QUILLMARK_API_BASE_URL");
    unsetenv("QUILLMARK_UPDATE_EXECUTABLE");
  }
  fs::path data() const { return dir_.path() / "data"; }

  testing::TempDir dir_;
  TestShell shell_{dir_.path() / "data"};
  App app_{shell_};
};

TEST_F(HostileArgs, EveryCommandAnswersOnceAndARefusalChangesNothing) {
  Dispatcher dispatcher(app_);
  for (const CommandRow* row : standard_commands().rows()) {
    for (const auto& payload : testing::hostile_payloads(*row)) {
      std::string before = snapshot(app_, data());
      auto opened = shell_.opened();
      std::mutex m;
      std::vector<ReplyMessage> replies;
      auto sink = [&](ReplyMessage r) {
        std::lock_guard lock(m);
        replies.push_back(std::move(r));
      };
      if (auto request = Request::from_json_text(row->name, payload.json, sink)) dispatcher.handle(std::move(*request));
      dispatcher.wait_for_tasks();
      std::string what = row->name + " " + payload.label;
      ASSERT_EQ(replies.size(), 1u) << what;
      if (replies[0].kind != ReplyMessage::Kind::Error) continue;
      EXPECT_FALSE(replies[0].text.empty()) << what;
      EXPECT_EQ(snapshot(app_, data()), before) << what;
      EXPECT_EQ(shell_.opened(), opened) << what;
    }
  }
  // The state lock was never poisoned: no handler ended abnormally.
  EXPECT_FALSE(app_.values().find<AppState>()->poisoned());
}

}  // namespace
}  // namespace quillmark::desktop
