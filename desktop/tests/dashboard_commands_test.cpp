// The dashboard command through the dispatcher on a real workspace: its two arguments and
// the account selection echoed in the snapshot, and the snapshot's first and last keys.
#include <gtest/gtest.h>

#include "desktop/app_state.h"
#include "desktop/shell/test_shell.h"
#include "desktop_testing/support.h"

namespace quillmark::desktop {
namespace {

using testing::call;
using testing::show;

class DashboardCommandTest : public ::testing::Test {
 protected:
  // Members are built in the order they are declared, and each needs the one before it: the folder
  // for the shell, the shell for the app, the app for the dispatcher.
  DashboardCommandTest() : shell_(dir_.path() / "data", dir_.path() / "Downloads"), app_(shell_), dispatcher_(app_) {
    EXPECT_TRUE(setup_app(app_));
  }
  // An error reply fails the test with its text and gives back an empty object, so the error text
  // is not parsed as JSON. The caller's at() then throws on the missing key.
  boost::json::object snapshot(const std::string& args) {
    auto reply = call(dispatcher_, "dashboard", args);
    EXPECT_EQ(reply.kind, ReplyMessage::Kind::Json) << reply.text;
    return reply.kind == ReplyMessage::Kind::Json ? boost::json::parse(reply.text).as_object() : boost::json::object();
  }

  testing::TempDir dir_;
  TestShell shell_;
  App app_;
  Dispatcher dispatcher_;
};

TEST_F(DashboardCommandTest, SelectionAndFilterArguments) {
  EXPECT_EQ(snapshot("{}").at("selectedAccount"), "all");
  EXPECT_EQ(snapshot(R"({"accountId":null,"filter":null})").at("selectedAccount"), "all");
  EXPECT_EQ(snapshot(R"({"accountId":""})").at("selectedAccount"), "");
  auto s = snapshot(R"({"accountId":"apex","filter":{"range":"threeMonths","start":"not a date"}})");
  EXPECT_EQ(s.at("selectedAccount"), "apex");
  // The long name is echoed in its short form. The unreadable `start` does no harm, because a
  // preset range does not check it.
  EXPECT_EQ(s.at("filter").at("range"), "3m");
  // The value changes daily, so the length alone is checked: 10 characters, as in 2025-03-01.
  EXPECT_EQ(s.at("filter").at("today").as_string().size(), 10u);
  std::vector<std::string> keys;
  for (const auto& kv : s) keys.emplace_back(kv.key());
  // An assertion that stops the test, since the lines below take the first key and step back four
  // from the end.
  ASSERT_EQ(keys.size(), 46u);
  EXPECT_EQ(keys.front(), "locked");
  EXPECT_EQ(std::vector<std::string>(keys.end() - 4, keys.end()),
            (std::vector<std::string>{"filter", "contextTags", "exitReasons", "settings"}));

  // The validation of a custom range is the whole reply.
  EXPECT_EQ(show(call(dispatcher_, "dashboard", R"({"filter":{"range":"custom","start":"2025-03-01"}})")),
            "error:Choose a end date for the custom range");
  // Range names match by exact case, so `Day` is not `day`.
  EXPECT_EQ(show(call(dispatcher_, "dashboard", R"({"filter":{"range":"Day"}})")),
            "error:invalid args `filter` for command `dashboard`: unknown variant `Day`, expected one of `all`, "
            "`day`, `week`, `month`, `3m`, `threeMonths`, `custom`");
  EXPECT_EQ(show(call(dispatcher_, "dashboard", R"({"accountId":3})")),
            "error:invalid args `accountId` for command `dashboard`: invalid type: integer `3`, expected a string");
}

}  // namespace
}  // namespace quillmark::desktop
