// The workspace settings: free keys with JSON values, in the order first saved.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "desktop_testing/command_fixture.h"

namespace quillmark::desktop {
namespace {

using UserSettingsTest = testing::CommandTest;

// One workspace serves the whole test, because the last read checks what all the saves before it
// left behind.
TEST_F(UserSettingsTest, RoundTripAndKeyRule) {
  ASSERT_TRUE(setup_app(app_));
  EXPECT_EQ(run("get_user_settings"), "ok:{}");
  EXPECT_EQ(run("save_user_setting", R"({"key":"tradingDayStart","value":"18:00"})"), "ok:{\"success\":true}");
  // Null is a value like any other and is stored. Leaving `value` out is a different case, refused
  // further down.
  EXPECT_EQ(run("save_user_setting", R"({"key":"displayName","value":null})"), "ok:{\"success\":true}");
  EXPECT_EQ(run("save_user_setting", R"({"key":"sessionWindows","value":{"z":1,"a":[true,2.5]}})"),
            "ok:{\"success\":true}");
  // Read by its owner only.
  EXPECT_EQ(run("save_user_setting", R"({"key":"timeShiftUndo","value":{"accountId":"a"}})"), "ok:{\"success\":true}");
  // 200 characters is the longest key accepted; 201 is refused.
  const std::string k200(200, 'k');
  EXPECT_EQ(run("save_user_setting", R"({"key":")" + k200 + R"(","value":1})"), "ok:{\"success\":true}");
  EXPECT_EQ(run("save_user_setting", R"({"key":")" + std::string(201, 'k') + R"(","value":1})"),
            "error:Invalid settings key");
  EXPECT_EQ(run("save_user_setting", R"({"key":"","value":1})"), "error:Invalid settings key");
  EXPECT_EQ(run("save_user_setting", R"({"key":"tradingDayStart"})"),
            "error:invalid args `value` for command `save_user_setting`: command save_user_setting missing required key value");
  EXPECT_EQ(run("save_user_setting", R"({"value":1})"),
            "error:invalid args `key` for command `save_user_setting`: command save_user_setting missing required key key");

  // The general read leaves out `timeShiftUndo` although its save succeeded, and the refused saves
  // left no key. Members inside a value keep their order too: `z` stays before `a`.
  EXPECT_EQ(run("get_user_settings"),
            R"(ok:{"tradingDayStart":"18:00","displayName":null,"sessionWindows":{"z":1,"a":[true,2.5]},")" + k200 +
                R"(":1})");
}

}  // namespace
}  // namespace quillmark::desktop
