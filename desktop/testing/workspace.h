// A set-up application on a temporary data folder for tests of commands that read and
// write the workspace: the test shell, the app with its state registered, and a
// dispatcher, plus direct access to the database to lay out a case.
#pragma once

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "core/model.h"
#include "core/settings.h"
#include "desktop/app_state.h"
#include "desktop/shell/test_shell.h"
#include "desktop_testing/support.h"

namespace quillmark::desktop::testing {

class WorkspaceTest : public ::testing::Test {
 protected:
  WorkspaceTest() : shell_(dir_.path() / "data", dir_.path() / "Downloads"), app_(shell_), dispatcher_(app_) {}
  void SetUp() override { ASSERT_TRUE(setup_app(app_)); }

  // The command's reply as show() writes it.
  std::string run(const std::string& name, const std::string& args = "{}") {
    return show(call(dispatcher_, name, args));
  }

  // Stores the trade and returns its row index.
  std::int64_t insert(const core::Trade& trade) {
    auto guard = app_.values().find<AppState>()->lock();
    EXPECT_TRUE(core::insert_trade(guard->db(), trade));
    return guard->db().last_insert_rowid();
  }

  void setting(std::string_view key, std::string_view json) {
    auto guard = app_.values().find<AppState>()->lock();
    EXPECT_TRUE(core::save_setting(guard->db(), key, boost::json::parse(json)));
  }

  void execute(std::string_view sql) {
    auto guard = app_.values().find<AppState>()->lock();
    EXPECT_TRUE(guard->db().execute_batch(sql));
  }

  TempDir dir_;
  TestShell shell_;
  App app_;
  Dispatcher dispatcher_;
};

}  // namespace quillmark::desktop::testing
